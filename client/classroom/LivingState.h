// LivingState: what is live in the class and where it is shown, in the 17
// bytes the room exchanges (command 828, the join reply). The live commands'
// partial records have exactly the layout of its stretches, so a partial
// record is applied by copying it over its stretch.
//
// Live/position byte: bit 6 (or 7) live; bits 0..5 the position as a signed
// 6-bit number: 1 main screen, 2 vice screen, 0 or negative none.
#pragma once

#include "client/protocol/ProtocolRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
class LivingState
{
public:
    static constexpr size_t kSize = 17;
    static constexpr uint8_t kFlagDocument = 0x01;
    static constexpr uint8_t kFlagWhiteboard = 0x02;
    static constexpr uint8_t kFlagScreenShare = 0x04;
    static constexpr uint8_t kFlagCamera = 0x08;
    static constexpr uint8_t kLive = 0x40;

    LivingState() = default; // all zero

    // Whichever was set last keeps its position; a camera on the same screen
    // moves to the other one (and the board away from the camera).
    void SetDocument(const LiveDocRecord& record);
    void SetWhiteboard(const LiveWBRecord& record);
    void SetCamera(const LiveCameraRecord& record);
    // Exchanges the board's and the camera's positions; live bits stay.
    void SwapPositions();

    // False for everything while a screen share is on.
    bool IsDocumentLive() const;
    bool IsWhiteboardLive() const;
    bool IsCameraLive() const;
    bool IsScreenShareOn() const { return (m_flags & kFlagScreenShare) != 0; }
    void SetScreenShare(bool on);

    // Bytes 1..11, 12..14 and 15..16 as the live commands carry them.
    LiveDocRecord DocumentStretch() const;
    LiveWBRecord WhiteboardStretch() const;
    LiveCameraRecord CameraStretch() const;

    // The 17 bytes as held (little-endian, packed) and a whole record replacing them.
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    void Assign(const uint8_t* bytes) { std::memcpy(this, bytes, kSize); } // kSize bytes

    // Document position when document and whiteboard positions agree, else
    // the live one's (document first), else -1.
    int BoardPosition() const;

    static bool IsLiveByte(uint8_t b) { return b >= 64; }
    // Bits 0..5 as a signed 6-bit number.
    static int PositionOf(uint8_t b);
    // Replaces bits 0..5 with the position; bits 6 and 7 stay.
    static uint8_t WithPosition(uint8_t b, int position);
    // 2 for 1, else 1.
    static int OtherPosition(int position) { return position == 1 ? 2 : 1; }

    uint8_t m_flags = 0;
    uint16_t m_docPage = 0; // 1-based
    uint64_t m_docId = 0;
    uint8_t m_docLive = 0;
    uint16_t m_wbPage = 0; // board 1..4
    uint8_t m_wbLive = 0;
    uint8_t m_camera = 0;
    uint8_t m_cameraLive = 0;
};
#pragma pack(pop)
static_assert(sizeof(LivingState) == LivingState::kSize);
