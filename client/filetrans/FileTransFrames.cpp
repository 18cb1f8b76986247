// Codecs of the file-transfer records and the frame read cursor.
#include "client/filetrans/FileTransFrames.h"

#include <cstring>
#include <type_traits>

namespace {

// Converts the transfer records to and from fixed byte layouts and reads received frames piece by
// piece. Put and Get move integers lowest byte first, so the format depends on neither host byte
// order nor struct padding. The encoders and decoders do no length checks and need a full-sized
// buffer; FileFrameReader checks the length before it decodes.
template <typename T>
void Put(uint8_t* out, size_t at, T value)
{
    using U = std::make_unsigned_t<T>;
    U v = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T); ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <typename T>
T Get(const uint8_t* in, size_t at)
{
    using U = std::make_unsigned_t<T>;
    U v = 0;
    // Each byte is widened to the unsigned type before the shift, so high bytes of a 64-bit value
    // are not lost. The last cast restores the sign: FE FF read as int16_t is 0xFFFE, thus -2.
    for (size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<U>(static_cast<U>(in[at + i]) << (8 * i));
    return static_cast<T>(v);
}

} // namespace

void EncodeHeader(const FileTransHeader& h, uint8_t* out)
{
    Put<int64_t>(out, 0, h.m_fileId);
    out[8] = h.m_type;
    Put<uint16_t>(out, 9, h.m_payloadLen);
    Put<uint32_t>(out, 11, h.m_roomId);
    Put<uint32_t>(out, 15, h.m_userId);
}

FileTransHeader DecodeHeader(const uint8_t* in)
{
    FileTransHeader h;
    h.m_fileId = Get<int64_t>(in, 0);
    h.m_type = in[8];
    h.m_payloadLen = Get<uint16_t>(in, 9);
    h.m_roomId = Get<uint32_t>(in, 11);
    h.m_userId = Get<uint32_t>(in, 15);
    return h;
}

void EncodeRange(const FileTransRange& r, uint8_t* out)
{
    Put<int64_t>(out, 0, r.m_offset);
    Put<int64_t>(out, 8, r.m_length);
}

FileTransRange DecodeRange(const uint8_t* in)
{
    return FileTransRange{Get<int64_t>(in, 0), Get<int64_t>(in, 8)};
}

void EncodeDescriptor(const FileTransDescriptor& d, uint8_t* out)
{
    Put<int64_t>(out, 0, d.m_fileId);
    memcpy(out + 8, d.m_name, 64);
    // The last byte is forced to zero, so a name filling all 64 bytes loses its last one but stays
    // terminated.
    out[8 + 63] = 0;
    Put<int64_t>(out, 72, d.m_size);
    out[80] = d.m_transKind;
    out[81] = d.m_subKind;
    memcpy(out + 82, d.m_md5, 33);
    out[82 + 32] = 0;
    Put<uint32_t>(out, 115, d.m_userId);
    Put<uint32_t>(out, 119, d.m_roomId);
    Put<uint32_t>(out, 123, d.m_taskId);
    Put<uint32_t>(out, 127, d.m_taskId2);
}

FileTransDescriptor DecodeDescriptor(const uint8_t* in)
{
    FileTransDescriptor d;
    d.m_fileId = Get<int64_t>(in, 0);
    // Terminators are set here rather than taken from the input, so an unterminated name or digest
    // cannot run on into the next field.
    memcpy(d.m_name, in + 8, 63);
    d.m_name[63] = 0;
    d.m_size = Get<int64_t>(in, 72);
    d.m_transKind = in[80];
    d.m_subKind = in[81];
    memcpy(d.m_md5, in + 82, 32);
    d.m_md5[32] = 0;
    d.m_userId = Get<uint32_t>(in, 115);
    d.m_roomId = Get<uint32_t>(in, 119);
    d.m_taskId = Get<uint32_t>(in, 123);
    d.m_taskId2 = Get<uint32_t>(in, 127);
    return d;
}

void EncodeStatus(const FileTransStatus& s, uint8_t* out)
{
    Put<int64_t>(out, 0, s.m_fileId);
    Put<uint16_t>(out, 8, s.m_state);
    Put<uint16_t>(out, 10, s.m_percent);
    // Signed, as error codes are negative: -100 travels as 9C FF.
    Put<int16_t>(out, 12, s.m_error);
    Put<uint16_t>(out, 14, s.m_speed);
    Put<uint32_t>(out, 16, s.m_taskId);
    Put<uint32_t>(out, 20, s.m_taskId2);
}

FileTransStatus DecodeStatus(const uint8_t* in)
{
    FileTransStatus s;
    s.m_fileId = Get<int64_t>(in, 0);
    s.m_state = Get<uint16_t>(in, 8);
    s.m_percent = Get<uint16_t>(in, 10);
    s.m_error = Get<int16_t>(in, 12);
    s.m_speed = Get<uint16_t>(in, 14);
    s.m_taskId = Get<uint32_t>(in, 16);
    s.m_taskId2 = Get<uint32_t>(in, 20);
    return s;
}

const uint8_t* FileFrameReader::Take(size_t n)
{
    // Compared by subtraction because m_used + n could wrap for a huge n. A failed take leaves the
    // cursor where it was.
    if (n > m_size - m_used)
        return nullptr;
    const uint8_t* at = m_data + m_used;
    m_used += n;
    return at;
}

std::optional<FileTransHeader> FileFrameReader::TakeHeader()
{
    const uint8_t* p = Take(FileTransHeader::kSize);
    if (!p)
        return std::nullopt;
    return DecodeHeader(p);
}

std::optional<FileTransRange> FileFrameReader::TakeRange()
{
    const uint8_t* p = Take(FileTransRange::kSize);
    if (!p)
        return std::nullopt;
    return DecodeRange(p);
}

// Signs are checked before the cast, which would turn a negative length into a huge one. A length
// of 1400 with 1399 bytes left is refused, while a length of 0 gives an empty block. m_bytes
// points into the reader's buffer, so the block is valid only as long as that buffer.
std::optional<FileDataBlock> TakeDataBlock(FileFrameReader& reader)
{
    std::optional<FileTransRange> range = reader.TakeRange();
    if (!range || range->m_offset < 0 || range->m_length < 0
        || static_cast<uint64_t>(range->m_length) > reader.Remaining())
        return std::nullopt;
    FileDataBlock block;
    block.m_range = *range;
    block.m_bytes = reader.Take(static_cast<size_t>(range->m_length));
    return block;
}
