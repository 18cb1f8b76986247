// Fuzzes the reading of a stream datagram: any bytes, as a datagram of exactly
// that size, through Sonvia's reader and the relay's own; both must agree on
// what is a media or control datagram and on its room and sender, and a body
// must lie inside the datagram.
#include "sonvia/StreamPacket.h"
#include "testing/streamrelay/RelayWire.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> datagram(new uint8_t[size ? size : 1]);
    for (size_t i = 0; i < size; ++i)
        datagram[i] = data[i];
    sonvia::StreamHeader header;
    const uint8_t* body = nullptr;
    size_t bodySize = 0;
    bool sonviaReads = sonvia::ReadStreamPacket(datagram.get(), size, &header, &body, &bodySize);
    streamrelay::RelayHeader relay;
    bool relayReads = size <= sonvia::kMaxStreamDatagram && streamrelay::ReadRelayHeader(datagram.get(), size, &relay);
    if (sonviaReads != relayReads)
        __builtin_trap();
    if (sonviaReads) {
        if (relay.roomId != header.roomId || relay.senderId != header.senderId ||
            relay.kind != static_cast<uint8_t>(header.kind))
            __builtin_trap();
        if (bodySize && (body < datagram.get() || body + bodySize != datagram.get() + size))
            __builtin_trap();
    }
    return 0;
}
