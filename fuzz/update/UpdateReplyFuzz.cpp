// Fuzzes the updater's reader of the gateway's reply: any bytes, as a
// datagram of exactly that size.
#include "Update/UpdateReply.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the datagram is caught.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        datagram[i] = data[i];
    std::wstring url;
    bool ok = ReadUpdateReply(datagram.get(), size, url);
    // A URL only from a whole reply, never longer than the bytes it came in.
    if ((!ok && !url.empty()) || (ok && (size < 32 || url.size() > size - 26)))
        __builtin_trap();
    return 0;
}
