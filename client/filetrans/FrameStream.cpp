// Whole frames out of a received byte stream.
#include "client/filetrans/FrameStream.h"

#include "client/filetrans/FileTransFrames.h"

#include <algorithm>
#include <cstring>

// Buffers received bytes and hands out whole frames. The caller receives into Room, reports the
// count with Commit, then calls Next until it stops returning kFrame. Unread bytes lie in
// [m_begin, m_end), and the buffer holds at least maxFrame, so an accepted frame can always be
// completed.
CFrameStream::CFrameStream(size_t maxFrame, size_t capacity)
    : m_maxFrame(maxFrame), m_buf(std::max(maxFrame, capacity))
{
}

CFrameStream::Front CFrameStream::Next(const uint8_t*& frame, size_t& size)
{
    size_t pending = Pending();
    if (pending < FileTransHeader::kSize)
        return Front::kPartialHeader;
    const uint8_t* at = m_buf.data() + m_begin;
    size_t total = FrontSize();
    // Tested before completeness, since such a frame might never fit. Nothing is consumed, so Next
    // keeps returning kTooLong until Clear.
    if (total > m_maxFrame)
        return Front::kTooLong;
    if (pending < total)
        return Front::kPartialPayload;
    frame = at;
    size = total;
    m_begin += total;
    if (m_begin == m_end)
        m_begin = m_end = 0;
    return Front::kFrame;
}

size_t CFrameStream::FrontSize() const
{
    if (Pending() < FileTransHeader::kSize)
        return 0;
    return FileTransHeader::kSize + DecodeHeader(m_buf.data() + m_begin).m_payloadLen;
}

uint8_t* CFrameStream::Room(size_t& room)
{
    if (m_begin > 0) {
        memmove(m_buf.data(), m_buf.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_begin = 0;
    }
    room = m_buf.size() - m_end;
    return m_buf.data() + m_end;
}

void CFrameStream::Commit(size_t n)
{
    m_end += std::min(n, m_buf.size() - m_end);
}
