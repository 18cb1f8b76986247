// Fuzzes the decoder of every server event type. The first byte picks the type
// (800 + byte % 32), the next two give the header's result, the rest is the
// payload; a posted record is handed to the handlers' free routine.
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ServerEventDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    CmdFrameHeader header;
    header.m_type = static_cast<uint16_t>(800 + data[0] % 32);
    header.m_result = static_cast<uint16_t>(data[1] | (data[2] << 8));
    header.m_senderId = 41;
    header.m_destination = 12;
    // An exact-size copy, so any read past the payload is caught.
    const size_t length = size - 3;
    std::unique_ptr<uint8_t[]> payload(new uint8_t[length ? length : 1]);
    for (size_t i = 0; i < length; ++i)
        payload[i] = data[3 + i];
    ServerEvent ev;
    if (DecodeServerEvent(header, payload.get(), length, ev) == DecodeResult::kPost) {
        const LPARAM lParam = ev.LParam();
        if (ev.m_record) {
            (void)ev.m_record.release();
            FreeProtocolMessageRecord(ev.m_msg, ev.m_wParam, lParam);
        }
    }
    return 0;
}
