// Fuzzes the decoder of a stream server's probe echo (802): any bytes, as a
// datagram of exactly that size.
#include "client/protocol/DatagramDecoders.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        datagram[i] = data[i];
    ProbeEcho echo;
    if (DecodeProbeEcho(datagram.get(), size, echo) && (size < 38 || echo.m_index != data[10]))
        __builtin_trap();
    return 0;
}
