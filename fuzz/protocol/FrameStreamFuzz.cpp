// Fuzzes the command channel's receive path: the byte stream is read frame by
// frame, multi-frame commands go through reassembly, and every complete
// command through the event decoder.
#include "client/protocol/CmdFrameHeader.h"
#include "client/protocol/FrameReassembler.h"
#include "client/protocol/ServerEventDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void Decode(const CmdFrameHeader& header, const uint8_t* payload, size_t length)
{
    ServerEvent ev;
    DecodeServerEvent(header, payload, length, ev);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFrameReassembler::Limits limits;
    limits.maxEntries = 8;
    limits.maxBytes = 16 * kMaxFramePayload;
    limits.expireMs = 50;
    CFrameReassembler reassembler(limits);
    size_t at = 0;
    auto readExact = [&](uint8_t* out, size_t n) {
        if (n > size - at)
            return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    };
    uint8_t payload[kMaxFramePayload];
    uint32_t now = 0;
    for (;;) {
        CmdFrameHeader header;
        if (ReadCommandFrame(readExact, header, payload) != FrameReadResult::kFrame)
            break;
        now += 10;
        if (header.m_fragmentCount == 1)
            Decode(header, payload, header.m_length);
        else
            reassembler.Add(header, payload, header.m_length, now, Decode);
    }
    return 0;
}
