// Fuzzes the decoder of the gateway's reply datagram (800): any bytes, as a
// datagram of exactly that size.
#include "client/protocol/DatagramDecoders.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the datagram is caught.
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        datagram[i] = data[i];
    const GatewayReply reply = DecodeGatewayReply(datagram.get(), size);
    // Only an update carries a URL, and only a whole datagram is an answer.
    if ((reply.m_verdict != GatewayVerdict::kUpdate && !reply.m_url.empty()) ||
        (reply.m_verdict != GatewayVerdict::kNotAReply && (size < 33 || size != 24u + (data[4] | (data[5] << 8)))))
        __builtin_trap();
    return 0;
}
