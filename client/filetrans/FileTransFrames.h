// The file-transfer wire: the 19-byte frame header, the range and file
// descriptor records, the status record, the frame types and a bounds-checked
// read cursor over one received frame. Integers are little-endian, records
// packed; each codec below writes its layout out beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Frame types.
constexpr uint8_t FILE_FRAME_REQUEST = 1;
constexpr uint8_t FILE_FRAME_OFFER = 2;
constexpr uint8_t FILE_FRAME_DATA = 3;
constexpr uint8_t FILE_FRAME_LOSS = 4;
constexpr uint8_t FILE_FRAME_END = 6;
constexpr uint8_t FILE_FRAME_DONE = 7;
constexpr uint8_t FILE_FRAME_PROGRESS = 9;
constexpr uint8_t FILE_FRAME_ACK = 10;
constexpr uint8_t FILE_FRAME_CANCEL = 11;

// Status states.
constexpr uint16_t FT_STATE_PROGRESS = 1;
constexpr uint16_t FT_STATE_SEND_FAILED = 2;
constexpr uint16_t FT_STATE_RECV_FAILED = 3;
constexpr uint16_t FT_STATE_SEND_DONE = 4;
constexpr uint16_t FT_STATE_RECV_DONE = 5;
constexpr uint16_t FT_STATE_CANCELLED = 6;

// Header, 19 bytes:
//   0 i64 file id, 8 u8 frame type, 9 u16 payload length (header not counted),
//   11 u32 room id, 15 u32 user id.
struct FileTransHeader
{
    int64_t m_fileId = 0;
    uint8_t m_type = 0;
    uint16_t m_payloadLen = 0;
    uint32_t m_roomId = 0;
    uint32_t m_userId = 0;

    static constexpr size_t kSize = 19;
};

// Range, 16 bytes: 0 i64 offset (first byte), 8 i64 length (-1 = rest of file).
struct FileTransRange
{
    int64_t m_offset = 0;
    int64_t m_length = 0;

    static constexpr size_t kSize = 16;
};

// File descriptor, 131 bytes:
//   0 i64 file id (0 = not yet known to the server), 8 char[64] UTF-8 name
//   NUL-terminated, 72 i64 size, 80 u8 transport kind, 81 u8 sub-kind,
//   82 char[33] MD5 hex + NUL, 115 u32 uploader's user id, 119 u32 room id,
//   123 u32 task id, 127 u32 second task id.
struct FileTransDescriptor
{
    int64_t m_fileId = 0;
    char m_name[64] = {};
    int64_t m_size = 0;
    uint8_t m_transKind = 0;
    uint8_t m_subKind = 0;
    char m_md5[33] = {};
    uint32_t m_userId = 0;
    uint32_t m_roomId = 0;
    uint32_t m_taskId = 0;
    uint32_t m_taskId2 = 0;

    static constexpr size_t kSize = 131;
};

// Status record, 24 bytes (also the payload of the UDP progress frame):
//   0 i64 file id, 8 u16 state, 10 u16 percent, 12 i16 error code,
//   14 u16 speed (bytes per ms), 16 u32 task id, 20 u32 second task id.
struct FileTransStatus
{
    int64_t m_fileId = 0;
    uint16_t m_state = 0;
    uint16_t m_percent = 0;
    int16_t m_error = 0;
    uint16_t m_speed = 0;
    uint32_t m_taskId = 0;
    uint32_t m_taskId2 = 0;

    static constexpr size_t kSize = 24;
};

inline void CopyFileTransStatus(FileTransStatus* to, const FileTransStatus* from) { *to = *from; }

// Frame sizes the engines use.
constexpr size_t kUploadFrameMax = 1400;  // every upload frame and the control buffer
constexpr size_t kUploadBlock = 1400 - 19 - 32; // 1349 file bytes per data frame
constexpr size_t kDownloadBuffer = 2800;
constexpr size_t kOfferFrameSize = FileTransHeader::kSize + FileTransRange::kSize + FileTransDescriptor::kSize; // 166

void EncodeHeader(const FileTransHeader& h, uint8_t* out);
FileTransHeader DecodeHeader(const uint8_t* in);
void EncodeRange(const FileTransRange& r, uint8_t* out);
FileTransRange DecodeRange(const uint8_t* in);
void EncodeDescriptor(const FileTransDescriptor& d, uint8_t* out);
FileTransDescriptor DecodeDescriptor(const uint8_t* in); // name and MD5 always end in NUL
void EncodeStatus(const FileTransStatus& s, uint8_t* out);
FileTransStatus DecodeStatus(const uint8_t* in);

// Read cursor over one received frame: every Take is checked against the
// bytes that arrived.
class FileFrameReader
{
public:
    FileFrameReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // The next n bytes and advance, or null (cursor unchanged) when fewer remain.
    const uint8_t* Take(size_t n);
    std::optional<FileTransHeader> TakeHeader();
    std::optional<FileTransRange> TakeRange();
    size_t Remaining() const { return m_size - m_used; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_used = 0;
};

// A data frame cut into its parts; only a range with a non-negative offset
// and a length that the frame actually holds is given back.
struct FileDataBlock
{
    FileTransRange m_range;
    const uint8_t* m_bytes = nullptr;
};
std::optional<FileDataBlock> TakeDataBlock(FileFrameReader& reader);
