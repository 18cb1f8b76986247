// The response header of the updater's HTTP download: collected byte by byte
// up to the blank line (and no further than kMaxHeaderBytes), then read for
// its status code and "Content-Length:".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CHttpHeaderReader
{
public:
    // A header longer than this is refused; no real server sends one.
    static constexpr size_t kMaxHeaderBytes = 64 * 1024;

    enum class Result
    {
        kMore,    // the header goes on
        kDone,    // the byte ended the header (CR LF CR LF)
        kTooLong, // the header passed kMaxHeaderBytes
    };
    // Takes the next byte of the response.
    Result Feed(char byte);
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

struct HttpResponseHeader
{
    int m_status = 0;             // the status line's code; 0 when it is malformed
    int64_t m_contentLength = -1; // -1 when there is no "Content-Length:"
};

// Reads the status line ("HTTP/1.x NNN ...") and the first "Content-Length:"
// (exact case; the value up to the line's end: blanks, a sign and decimal
// digits, clamped to 64 bits). Returns the status code (0: not a status line).
HttpResponseHeader ParseHttpResponseHeader(const std::string& text);
