// Decoders of the datagrams the client receives over UDP: the gateway reply
// (800), the server-list reply (801) and the stream server's probe echo (802).
// Pure functions over the received bytes, shared by the manager, the prober,
// the tests and the fuzzers.
#pragma once

#include "client/core/ServerNodeRecord.h"
#include "client/protocol/CmdFrameHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The header of a datagram whose size is exactly 24 + its header's length;
// false for anything else (too short, or a length that does not match).
bool DecodeDatagramHeader(const uint8_t* data, size_t size, CmdFrameHeader& out);

// What a gateway reply means for the run.
enum class GatewayVerdict
{
    kNotAReply, // not a whole datagram (24 + its length) of more than 32 bytes
    kRun,       // result 1 or 0xF830: this version may run
    kUpdate,    // any other result with a readable URL (0xF831 in practice)
    kUnusable,  // any other result whose URL cannot be read
};
struct GatewayReply
{
    GatewayVerdict m_verdict = GatewayVerdict::kNotAReply;
    uint16_t m_result = 0;
    std::wstring m_url; // kUpdate: the download URL
};
GatewayReply DecodeGatewayReply(const uint8_t* data, size_t size);

// A server-list reply: false when the datagram is not a whole type-801
// datagram. Otherwise the header's result, and the whole 17-byte records of
// its payload (a rest shorter than a record is ignored).
bool DecodeServerListReply(const uint8_t* data, size_t size, uint16_t& result, std::vector<ServerNodeRecord>& nodes);

// The fields of a probe echo the prober reads.
struct ProbeEcho
{
    uint16_t m_sequence = 0;
    uint8_t m_index = 0;
    uint8_t m_count = 0;
    uint32_t m_sendTime = 0;
    uint32_t m_counterA = 0;
    uint32_t m_counterB = 0;
    uint16_t m_echoValue = 0;
};
// False unless the datagram is of type 802 and reaches offset 38.
bool DecodeProbeEcho(const uint8_t* data, size_t size, ProbeEcho& out);
