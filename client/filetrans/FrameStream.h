// Cuts whole frames out of a received byte stream. A socket is read in large
// pieces, so one receive usually brings many frames with their headers and
// payloads together; a frame is handed on only once all of it is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFrameStream
{
public:
    // Frames of at most maxFrame bytes (header and payload); capacity is the
    // size of one receive and is raised to maxFrame when smaller.
    CFrameStream(size_t maxFrame, size_t capacity);

    // What Next found at the front of the stream.
    enum class Front {
        kFrame,         // a whole frame: `frame` and `size` are set
        kPartialHeader, // fewer than 19 bytes (0 included)
        kPartialPayload,
        kTooLong,       // the header names a frame longer than maxFrame
    };
    // Takes the next whole frame off the front. The frame stays valid until
    // Room or Clear is called.
    Front Next(const uint8_t*& frame, size_t& size);
    // Size of the front frame (header and payload) once its header is
    // there, else 0.
    size_t FrontSize() const;

    // Where to receive into and how much fits; moves a pending part frame
    // to the start first.
    uint8_t* Room(size_t& room);
    // n bytes were received into Room.
    void Commit(size_t n);

    size_t Pending() const { return m_end - m_begin; }
    void Clear() { m_begin = m_end = 0; }

private:
    size_t m_maxFrame;
    std::vector<uint8_t> m_buf;
    size_t m_begin = 0;
    size_t m_end = 0;
};
