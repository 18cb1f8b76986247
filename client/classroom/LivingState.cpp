// The live state record's set operations, position rules and live tests.
#include "client/classroom/LivingState.h"

namespace {

// Keeps the live record consistent as partial updates arrive. Document and whiteboard count as one
// board: setting either clears the other's flag and gives both the same position, and a camera on
// that screen is moved away. SetCamera works the other way round and moves the board. The live
// tests combine these bytes with the screen share flag, which leaves the live bits themselves
// untouched.
constexpr uint8_t kPositionMask = 0x3F;
constexpr uint8_t kLiveBits = 0xC0;

} // namespace

int LivingState::PositionOf(uint8_t b)
{
    const int v = b & kPositionMask;
    // Sign extension of six bits: 31 stays 31, 32 becomes -32 and 63 becomes -1.
    return v >= 32 ? v - 64 : v;
}

uint8_t LivingState::WithPosition(uint8_t b, int position)
{
    // The mask also wraps negatives: position -1 on byte 0x41 gives 0x7F, still live but without a
    // screen.
    return static_cast<uint8_t>((b & kLiveBits) | (static_cast<unsigned>(position) & kPositionMask));
}

int LivingState::BoardPosition() const
{
    const int doc = PositionOf(m_docLive);
    const int wb = PositionOf(m_wbLive);
    if (doc == wb)
        return doc;
    if (IsLiveByte(m_docLive))
        return doc;
    if (IsLiveByte(m_wbLive))
        return wb;
    // The setters leave both boards on one position, so this needs differing bytes from elsewhere,
    // such as Assign.
    return -1;
}

void LivingState::SetDocument(const LiveDocRecord& record)
{
    m_flags = static_cast<uint8_t>((m_flags | kFlagDocument) & ~kFlagWhiteboard);
    m_docPage = record.m_page;
    m_docId = record.m_docId;
    m_docLive = record.m_livePosition;
    // Only one board is on a screen at a time: it shares the document's place.
    if (IsLiveByte(m_docLive))
        m_wbLive &= kPositionMask;
    const int position = PositionOf(m_docLive);
    m_wbLive = WithPosition(m_wbLive, position);
    // A document arriving as 0x41 while the camera holds 0x41 turns the camera into 0x42.
    // Positions of 0 or below push nothing away.
    if (position > 0 && PositionOf(m_cameraLive) == position)
        m_cameraLive = WithPosition(m_cameraLive, OtherPosition(position));
}

void LivingState::SetWhiteboard(const LiveWBRecord& record)
{
    m_flags = static_cast<uint8_t>((m_flags | kFlagWhiteboard) & ~kFlagDocument);
    m_wbPage = record.m_board;
    m_wbLive = record.m_livePosition;
    if (IsLiveByte(m_wbLive))
        m_docLive &= kPositionMask;
    const int position = PositionOf(m_wbLive);
    m_docLive = WithPosition(m_docLive, position);
    if (position > 0 && PositionOf(m_cameraLive) == position)
        m_cameraLive = WithPosition(m_cameraLive, OtherPosition(position));
}

void LivingState::SetCamera(const LiveCameraRecord& record)
{
    m_flags |= kFlagCamera;
    m_camera = record.m_camera;
    m_cameraLive = record.m_livePosition;
    const int board = BoardPosition();
    const int camera = PositionOf(m_cameraLive);
    // Compared after the camera byte is stored, so the newcomer keeps its screen and both board
    // bytes move together.
    if (board > 0 && camera == board) {
        const int other = OtherPosition(camera);
        m_docLive = WithPosition(m_docLive, other);
        m_wbLive = WithPosition(m_wbLive, other);
    }
}

void LivingState::SwapPositions()
{
    int board = BoardPosition();
    int camera = PositionOf(m_cameraLive);
    // A side without a screen takes the one the other side leaves; with
    // neither placed, all three end up without a position (-1).
    if (board <= 0)
        board = -1;
    if (camera <= 0)
        camera = -1;
    if (board <= 0 && camera > 0)
        board = camera == 2 ? 1 : 2;
    // A board alone on 1 gives the camera 2 here, so after the exchange the board is on 2 and the
    // camera on 1.
    if (camera <= 0 && board > 0)
        camera = board == 2 ? 1 : 2;
    m_docLive = WithPosition(m_docLive, camera);
    m_wbLive = WithPosition(m_wbLive, camera);
    m_cameraLive = WithPosition(m_cameraLive, board);
}

bool LivingState::IsDocumentLive() const
{
    return !IsScreenShareOn() && IsLiveByte(m_docLive);
}

bool LivingState::IsWhiteboardLive() const
{
    return !IsScreenShareOn() && IsLiveByte(m_wbLive);
}

bool LivingState::IsCameraLive() const
{
    return !IsScreenShareOn() && IsLiveByte(m_cameraLive);
}

void LivingState::SetScreenShare(bool on)
{
    if (on)
        m_flags |= kFlagScreenShare;
    else
        m_flags = static_cast<uint8_t>(m_flags & ~kFlagScreenShare);
}

LiveDocRecord LivingState::DocumentStretch() const
{
    LiveDocRecord r;
    // Offset 1 skips the flags byte. The copy relies on the packed layout, so reordering or
    // resizing fields breaks all three stretches.
    std::memcpy(&r, Bytes() + 1, sizeof(r));
    return r;
}

LiveWBRecord LivingState::WhiteboardStretch() const
{
    LiveWBRecord r;
    // 12 is the flags byte plus the 11 document bytes (2 + 8 + 1).
    std::memcpy(&r, Bytes() + 12, sizeof(r));
    return r;
}

LiveCameraRecord LivingState::CameraStretch() const
{
    LiveCameraRecord r;
    std::memcpy(&r, Bytes() + 15, sizeof(r));
    return r;
}
