// Fuzzes the updater's response header reader: the bytes are fed one at a
// time as they would arrive, and a completed header is parsed.
#include "Update/HttpResponseHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CHttpHeaderReader reader;
    for (size_t i = 0; i < size; ++i) {
        CHttpHeaderReader::Result r = reader.Feed(static_cast<char>(data[i]));
        if (r == CHttpHeaderReader::Result::kTooLong) {
            if (reader.Text().size() != CHttpHeaderReader::kMaxHeaderBytes)
                abort();
            return 0;
        }
        if (r == CHttpHeaderReader::Result::kDone)
            break;
    }
    HttpResponseHeader header = ParseHttpResponseHeader(reader.Text());
    if (header.m_status < 0 || header.m_status > 999)
        abort();
    return 0;
}
