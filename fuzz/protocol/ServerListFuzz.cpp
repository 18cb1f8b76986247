// Fuzzes the decoder of the server-list reply datagram (801): any bytes, as a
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
    uint16_t result = 0;
    std::vector<ServerNodeRecord> nodes;
    const bool reply = DecodeServerListReply(datagram.get(), size, result, nodes);
    // Every whole 17-byte record of the payload, and nothing for a datagram that is no reply.
    if (reply ? nodes.size() != (size - CmdFrameHeader::kSize) / ServerNodeRecord::kWireSize : !nodes.empty())
        __builtin_trap();
    return 0;
}
