// Bounded header collection and the two fields the download reads.
#include "Update/HttpResponseHeader.h"

#include <limits>

CHttpHeaderReader::Result CHttpHeaderReader::Feed(char byte)
{
    if (m_text.size() >= kMaxHeaderBytes)
        return Result::kTooLong;
    m_text.push_back(byte);
    size_t n = m_text.size();
    if (n >= 4 && m_text.compare(n - 4, 4, "\r\n\r\n") == 0)
        return Result::kDone;
    return Result::kMore;
}

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// As _wtol reads a number: leading blanks, an optional sign, digits up to the
// first other character; 0 without digits; clamped instead of overflowing.
int64_t ReadNumber(const std::string& text, size_t at, size_t end)
{
    while (at < end && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < end && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; at < end && IsDigit(text[at]); ++at) {
        int digit = text[at] - '0';
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

HttpResponseHeader ParseHttpResponseHeader(const std::string& text)
{
    HttpResponseHeader header;
    // "HTTP/1.x" then one blank and three digits.
    if (text.size() >= 12 && text.compare(0, 7, "HTTP/1.") == 0 && text[8] == ' ' && IsDigit(text[9]) &&
        IsDigit(text[10]) && IsDigit(text[11]) && (text.size() == 12 || !IsDigit(text[12])))
        header.m_status = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');

    static const std::string kKey = "Content-Length:";
    size_t key = text.find(kKey);
    if (key != std::string::npos) {
        size_t start = key + kKey.size();
        size_t end = text.find("\r\n", start);
        header.m_contentLength = ReadNumber(text, start, end == std::string::npos ? text.size() : end);
    }
    return header;
}
