// The gateway, server-list and probe-echo datagrams, each read through one ByteReader.
#include "client/protocol/DatagramDecoders.h"

#include "client/protocol/ByteReader.h"
#include "client/protocol/WireString.h"

namespace {

constexpr uint16_t kGatewayRunOld = 1;
constexpr uint16_t kGatewayRun = 0xF830;
// A gateway reply is longer than a header and the 8 payload bytes of the updater's request.
constexpr size_t kGatewayReplyMin = 33;
constexpr size_t kProbeEchoMin = 38;

} // namespace

bool DecodeDatagramHeader(const uint8_t* data, size_t size, CmdFrameHeader& out)
{
    return CmdFrameHeader::Decode(data, size, out) && size == CmdFrameHeader::kSize + out.m_length;
}

// Gateway reply: header {type (not read), result, length}. Result 1 or 0xF830 lets this
// version run; with any other result (0xF831 in practice) the payload starts
// with a wire string holding the download URL.
GatewayReply DecodeGatewayReply(const uint8_t* data, size_t size)
{
    GatewayReply reply;
    CmdFrameHeader header;
    if (!DecodeDatagramHeader(data, size, header) || size < kGatewayReplyMin)
        return reply;
    reply.m_result = header.m_result;
    if (header.m_result == kGatewayRunOld || header.m_result == kGatewayRun) {
        reply.m_verdict = GatewayVerdict::kRun;
    } else if (ReadWireString(data + CmdFrameHeader::kSize, header.m_length, reply.m_url) != 0) {
        reply.m_verdict = GatewayVerdict::kUpdate;
    } else {
        reply.m_verdict = GatewayVerdict::kUnusable;
        reply.m_url.clear();
    }
    return reply;
}

// Server-list reply: header {801, result, length}, then 17-byte records:
//   0 u16 id, 2 u8 kind, 3 u32 IPv4 (network order), 7 u16 port, 9 u16 group,
//  11 u16 rank, 13 u16 network class, 15 u16 unused.
bool DecodeServerListReply(const uint8_t* data, size_t size, uint16_t& result, std::vector<ServerNodeRecord>& nodes)
{
    nodes.clear();
    CmdFrameHeader header;
    if (!DecodeDatagramHeader(data, size, header) || header.m_type != eType_ServerList_Request)
        return false;
    result = header.m_result;
    ByteReader r(data + CmdFrameHeader::kSize, header.m_length);
    while (r.Remaining() >= ServerNodeRecord::kWireSize) {
        ServerNodeRecord n;
        n.m_id = r.U16();
        n.m_kind = r.U8();
        r.Bytes(&n.m_ip, 4); // network order as it travels
        n.m_port = r.U16();
        n.m_group = r.U16();
        n.m_rank = r.U16();
        n.m_netClass = r.U16();
        n.m_reserved = r.U16();
        nodes.push_back(n);
    }
    return true;
}

// Probe echo: the probe datagram as sent (0 u16 802, 8 u16 burst sequence,
// 10 u8 index, 11 u8 count, 24 u32 send time) with the server's values at
// 28 u32 counter A, 32 u32 counter B, 36 u16 echo value.
bool DecodeProbeEcho(const uint8_t* data, size_t size, ProbeEcho& out)
{
    if (size < kProbeEchoMin)
        return false;
    ByteReader r(data, size);
    const uint16_t type = r.U16();
    r.Seek(8);
    out.m_sequence = r.U16();
    out.m_index = r.U8();
    out.m_count = r.U8();
    r.Seek(24);
    out.m_sendTime = r.U32();
    out.m_counterA = r.U32();
    out.m_counterB = r.U32();
    out.m_echoValue = r.U16();
    return r.Ok() && type == eType_Probe_Echo;
}
