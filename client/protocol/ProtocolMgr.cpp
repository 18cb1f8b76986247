// The protocol manager's run: gateway, server list, choice, login.
#include "client/protocol/ProtocolMgr.h"

#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ByteReader.h"
#include "client/protocol/CommandPayloads.h"
#include "client/protocol/DatagramDecoders.h"
#include "client/protocol/ProtocolMessages.h"
#include "platform/MessagePost.h"
#include "platform/SocketIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the connect sequence on a worker: ask the gateway whether this version may run, fetch the
// server list, choose the nodes, then connect the command channel and join the room. ConnectServer
// stores the parameters and starts Run, which reports its end through window messages. A run
// started while the channel is connected only refreshes the list and the choice. m_paramLock
// guards the version, gateway address and server list shared with callers, and the loops poll
// m_stop so that Stop can end them. The Send methods at the end pass straight to the channel.
constexpr int kReResolveFromTry = 5;
// Bounds the server list as well: 24 + 80 * 17 = 1384 bytes fit, while 81 records need 1401. A
// longer datagram is cut by recvfrom, and its header length then no longer matches its size.
constexpr size_t kDatagramBuffer = 1400;
// Upper bound of a single wait, so a stop is noticed within about this time.
constexpr uint32_t kPollSliceMs = 50;

// Takes the address in network byte order, the form in_addr holds, so no bytes are swapped.
std::wstring Dotted(uint32_t ip)
{
    in_addr a{};
    a.s_addr = ip;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return Utf8ToWideString(text);
}

// A zero address or port marks a node as not set; Assign fills such slots from the list.
bool HasAddress(const ServerNodeRecord& n)
{
    return n.m_ip != 0 && n.m_port != 0;
}

} // namespace

CProtocolMgr* CProtocolMgr::GetInstance()
{
    static CProtocolMgr manager;
    return &manager;
}

// A null context is allowed: Context() then falls back to the session singleton.
CProtocolMgr::CProtocolMgr(CSessionContext* context)
    : m_context(context), m_channel(std::make_unique<CCmdProtocol>(context)), m_clock([] { return GetTickCount(); })
{
}

CProtocolMgr::~CProtocolMgr()
{
    // Stop waits only for stopWaitMs, so the run may still be going afterwards. It uses this
    // object's members, hence the second wait without a limit and the release of the channel last.
    Stop();
    if (IsRunning())
        WaitForEnd(platform::Event::kInfinite); // every wait of the run looks at the stop flag
    m_channel.reset();
}

// Hands the probe wait to the prober and the stop wait to the channel. The channel's remaining
// timing values are those of a fresh Timing, not the ones it had before.
void CProtocolMgr::SetTiming(const Timing& timing)
{
    m_timing = timing;
    m_prober.SetWaitMs(timing.probeWaitMs);
    CCmdProtocol::Timing channel;
    channel.stopWaitMs = timing.stopWaitMs;
    m_channel->SetTiming(channel);
}

// The manager, the prober and the channel share one clock. The loops here measure elapsed time
// with it but sleep and poll in real time, so with a clock that stands still they end only by an
// answer or a stop.
void CProtocolMgr::SetClock(std::function<uint32_t()> clock)
{
    m_clock = clock;
    m_prober.SetClock(clock);
    m_channel->SetClock(clock);
}

CSessionContext* CProtocolMgr::Context() const
{
    return m_context ? m_context : CSessionContext::GetInstance();
}

// Meant for plain values: the result of the post is ignored, so a record passed here would not be
// freed when the post fails.
void CProtocolMgr::PostToMain(UINT msg, WPARAM wParam, LPARAM lParam)
{
    CSessionContext* ctx = Context();
    if (ctx)
        PostMessageW(ctx->m_mainWnd, msg, wParam, lParam);
}

// Returns a copy made under the lock, so callers can walk it while a run replaces the list.
std::vector<ServerNodeRecord> CProtocolMgr::GetServerList() const
{
    std::lock_guard guard(m_paramLock);
    return m_serverList;
}

// Zero stands for a failed lookup. ExchangeDatagram reports such an address as kSendFailed, which
// leads to another lookup.
uint32_t CProtocolMgr::Resolve(const std::wstring& host) const
{
    uint32_t ip = 0;
    return platform::ResolveIPv4(WideToUtf8String(host), &ip) ? ip : 0;
}

void CProtocolMgr::ConnectServer(const std::wstring& host, const std::wstring& version, int port)
{
    // Looked up before the lock is taken, since a lookup can block and the run needs the lock for
    // its requests.
    uint32_t ip = Resolve(host);
    {
        std::lock_guard guard(m_paramLock);
        m_version = version;
        m_host = host;
        m_gatewayIp = ip;
        m_gatewayPort = static_cast<uint16_t>(port);
    }
    // A running query picks the values up by itself: QueryGateway copies the version for each try,
    // and ExchangeDatagram reads the address and port for each send.
    if (IsRunning())
        return; // the run reads the new values
    // The mode and the cleared stop flags must be in place before Start. A flag left from an
    // earlier Stop would end the query loops at once.
    m_mode = m_channel->IsConnected() ? Mode::kRefresh : Mode::kConnect;
    m_stop = false;
    m_channel->ClearStopFlags();
    Start();
}

void CProtocolMgr::Stop()
{
    // Both flags are set before waiting, because the run may be inside the channel or in one of
    // the loops here.
    m_channel->Stop();
    m_stop = true;
    // When called on the run's own thread it must not wait, as it would be waiting for itself. The
    // wait is bounded, so the run can outlive this call.
    if (IsRunning() && !IsCurrentThread())
        WaitForEnd(m_timing.stopWaitMs);
}

void CProtocolMgr::ReResolve()
{
    CSessionContext* ctx = Context();
    std::wstring ip2 = ctx ? ctx->m_gatewayIp2 : std::wstring();
    std::lock_guard guard(m_paramLock);
    // Once a second gateway address has been seen, later lookups stay with it; nothing here
    // switches back to m_host.
    if (!ip2.empty())
        m_usingIp2 = true;
    // A failed lookup stores 0, so the next exchange fails to send and comes back here.
    m_gatewayIp = Resolve(m_usingIp2 ? ip2 : m_host);
}

// Sends one request and waits up to replyWaitMs for one acceptable answer. Retrying is left to the
// callers, and reply is written only when the result is kReply.
CProtocolMgr::Exchange CProtocolMgr::ExchangeDatagram(const std::vector<uint8_t>& request, uint16_t type,
                                                      size_t minLength, std::vector<uint8_t>& reply)
{
    // Opened on first use and kept for the whole run, so an answer that arrives late can still be
    // read by the next try. Run closes it.
    if (m_udp < 0)
        m_udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    {
        std::lock_guard guard(m_paramLock);
        to.sin_addr.s_addr = m_gatewayIp;
        to.sin_port = htons(m_gatewayPort);
    }
    if (m_udp < 0 || to.sin_addr.s_addr == 0 ||
        sendto(m_udp, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) !=
            static_cast<ssize_t>(request.size()))
        return Exchange::kSendFailed;

    const uint32_t start = m_clock();
    uint8_t buffer[kDatagramBuffer];
    for (;;) {
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 gives
        // 32 ms.
        uint32_t spent = m_clock() - start;
        if (spent >= m_timing.replyWaitMs || m_stop)
            return Exchange::kNoReply;
        // Short slices: the stop flag and the clock are looked at between them.
        pollfd p{m_udp, POLLIN, 0};
        // spent is below replyWaitMs here, so the difference is at least 1. With a limit of 3000
        // and 2980 spent, the last slice is 20 ms.
        int ready = poll(&p, 1, static_cast<int>(std::min<uint32_t>(m_timing.replyWaitMs - spent, kPollSliceMs)));
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            return Exchange::kNoReply;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        ssize_t got = recvfrom(m_udp, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0)
            continue; // e.g. an ICMP refusal of the last send
        if (got < static_cast<ssize_t>(CmdFrameHeader::kSize)) {
            CLogFile::GetInstance().Write(L"Err: recv from = %s, port = %d, ecode = %d", Dotted(to.sin_addr.s_addr).c_str(),
                                          ntohs(to.sin_port), errno);
            continue;
        }
        // The gateway may answer from another socket of its host: any port of
        // the address the request went to, never another address.
        CmdFrameHeader header;
        // A datagram that fails one of these checks is skipped, and the wait goes on from the same
        // start, so strays cannot lengthen it.
        if (from.sin_addr.s_addr != to.sin_addr.s_addr ||
            !DecodeDatagramHeader(buffer, static_cast<size_t>(got), header) ||
            (type != kAnyType && header.m_type != type) || static_cast<size_t>(got) < minLength)
            continue;
        if (from.sin_port != to.sin_port) {
            std::lock_guard guard(m_paramLock);
            // Compared again under the lock: ConnectServer may have set another gateway during the
            // wait, and its port must not be replaced by one learned from the old address.
            if (m_gatewayIp == from.sin_addr.s_addr)
                m_gatewayPort = ntohs(from.sin_port); // later requests go where the answer came from
        }
        reply.assign(buffer, buffer + got);
        return Exchange::kReply;
    }
}

// Sleeps away what is left of a try that was answered early. With a limit of 3000 ms and an answer
// after 200, it waits about 2800 more, which keeps the retry rate the same as without an answer.
void CProtocolMgr::WaitOutTry(uint32_t tryStart)
{
    for (;;) {
        const uint32_t spent = m_clock() - tryStart;
        if (spent >= m_timing.replyWaitMs || m_stop)
            return;
        const uint32_t slice = std::min<uint32_t>(m_timing.replyWaitMs - spent, kPollSliceMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
}

// Repeats the version request until a verdict, a stop or gatewayLimitMs. A failed send re-resolves
// at once, while unanswered tries keep the address until the fifth.
CProtocolMgr::Outcome CProtocolMgr::QueryGateway()
{
    const uint32_t start = m_clock();
    int unanswered = 0;
    std::vector<uint8_t> reply;
    while (!m_stop) {
        std::wstring version;
        {
            std::lock_guard guard(m_paramLock);
            version = m_version;
        }
        const uint32_t tryStart = m_clock();
        // The gateway's answer is known by its length and result; its type field is not looked at.
        Exchange got = ExchangeDatagram(BuildGatewayRequest(version), kAnyType, 33, reply);
        if (got == Exchange::kSendFailed) {
            ReResolve();
            // An address that never resolves must not spin: the try waits and the limit holds.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(m_timing.replyWaitMs, 100)));
        } else if (got == Exchange::kReply) {
            GatewayReply answer = DecodeGatewayReply(reply.data(), reply.size());
            if (answer.m_verdict == GatewayVerdict::kRun)
                return Outcome::kOk;
            if (answer.m_verdict == GatewayVerdict::kUpdate) {
                auto notice = std::make_unique<UpdateNoticeRecord>();
                notice->m_url = std::move(answer.m_url);
                CSessionContext* ctx = Context();
                // Ownership passes to the window's handler only if the post succeeded; otherwise
                // the unique_ptr still frees the record.
                if (ctx &&
                    PostMessageW(ctx->m_mainWnd, WM_CLASSROOM_UPDATE_APP, 0, reinterpret_cast<LPARAM>(notice.get())))
                    (void)notice.release();
                // Run posts no connect result for this outcome, so the update notice is the only
                // message the window gets.
                return Outcome::kUpdate;
            }
            CLogFile::GetInstance().Write(L"Error : gateway update reply (result %d) without a readable URL",
                                          answer.m_result);
            // An answer that lets the run neither go on nor update is an unanswered try.
            WaitOutTry(tryStart);
        } else {
            std::lock_guard guard(m_paramLock);
            CLogFile::GetInstance().Write(L"Err: cannot recv from gateway, ip = %s, port = %d, ecode = %d",
                                          Dotted(m_gatewayIp).c_str(), m_gatewayPort, errno);
        }
        // The count is not reset, so tries 1 to 4 keep the address and from the fifth on each
        // unanswered try looks it up again. Failed sends are left out because they have just done
        // so.
        if (got != Exchange::kSendFailed && ++unanswered >= kReResolveFromTry)
            ReResolve();
        // Tested after the try, so one try is made even with a tiny limit, and the total can pass
        // the limit by the length of a try.
        if (m_clock() - start > m_timing.gatewayLimitMs)
            return Outcome::kFailed;
    }
    // A stop counts as a failure, which Run reports as kNoGateway.
    return Outcome::kFailed;
}

// Asks the same gateway address for the node list, with the room id and m_maxAud in the request.
// On false, m_resultCode tells a refusal (kListRefused) from a stop (kNoGateway).
bool CProtocolMgr::QueryServerList()
{
    CSessionContext* ctx = Context();
    const uint32_t roomId = ctx ? ctx->m_room.m_roomId : 0;
    const uint16_t maxAud = ctx ? ctx->m_room.m_maxAud : 0;
    int unanswered = 0;
    std::vector<uint8_t> reply;
    // Asked again and again until the list comes or the run is stopped: there is no time limit.
    while (!m_stop) {
        Exchange got = ExchangeDatagram(BuildServerListRequest(roomId, maxAud), eType_ServerList_Request, 0, reply);
        if (got == Exchange::kReply) {
            uint16_t result = 0;
            std::vector<ServerNodeRecord> nodes;
            DecodeServerListReply(reply.data(), reply.size(), result, nodes);
            std::lock_guard guard(m_paramLock);
            // Cleared before the result is looked at, so a refusal leaves an empty list rather
            // than the nodes of an earlier run.
            m_serverList.clear();
            if (result != 1) {
                m_resultCode = kListRefused;
                return false;
            }
            m_serverList = std::move(nodes);
            return true;
        }
        if (got == Exchange::kSendFailed) {
            ReResolve();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint32_t>(m_timing.replyWaitMs, 100)));
        } else if (++unanswered >= kReResolveFromTry) {
            ReResolve();
        }
    }
    // Reached only through the stop flag, as an answer returns from inside the loop.
    m_resultCode = kNoGateway;
    return false;
}

// Maps the kinds present in the list to a result code. A kind other than registration or stream
// counts as "other", so kConnected does not yet prove a file server: a list with registration,
// stream and some further kind passes here and ends as kNoFileServer in Assign.
CProtocolMgr::ConnectResult CProtocolMgr::Validate() const
{
    bool reg = false, stream = false, other = false;
    std::lock_guard guard(m_paramLock);
    for (const auto& n : m_serverList) {
        if (n.m_kind == ServerNodeRecord::kRegistration)
            reg = true;
        else if (n.m_kind == ServerNodeRecord::kStream)
            stream = true;
        else
            other = true;
    }
    if (m_serverList.empty())
        return kEmptyList;
    // The order matters: the pair tests below name the missing third kind correctly only because
    // the full set has already returned.
    if (reg && stream && other)
        return kConnected;
    if (reg && stream)
        return kNoFileServer;
    if (reg && other)
        return kNoStreamServer;
    if (stream && other)
        return kNoRegistrationServer;
    if (other)
        return kOnlyOtherKinds;
    // Exactly one of reg and stream is true at this point.
    return stream ? kOnlyStreamServers : kOnlyRegistrationServers;
}

// Fills the three node slots of the context. Stream and file nodes that already have an address
// are kept, even if the list does not name them, and a registration node must also still be
// listed. An empty slot gets the first node of its kind.
bool CProtocolMgr::Assign()
{
    CSessionContext* ctx = Context();
    if (!ctx) {
        m_resultCode = kNoRegistrationServer;
        return false;
    }
    std::vector<ServerNodeRecord> list = GetServerList();
    auto firstOf = [&](uint8_t kind) {
        for (const auto& n : list)
            if (n.m_kind == kind)
                return n;
        return ServerNodeRecord();
    };
    ServerNodeRecord reg = ctx->m_regNode;
    // A registration node that the fresh list no longer names is chosen again.
    bool regListed = false;
    for (const auto& n : list)
        regListed = regListed || (n.m_kind == ServerNodeRecord::kRegistration && n.m_id == reg.m_id &&
                                  n.m_ip == reg.m_ip && n.m_port == reg.m_port);
    if (!HasAddress(reg) || !regListed)
        reg = firstOf(ServerNodeRecord::kRegistration);
    ServerNodeRecord stream = ctx->GetStreamServerNode();
    if (!HasAddress(stream)) {
        stream = firstOf(ServerNodeRecord::kStream);
        CLogFile::GetInstance().Write(L"connect stream server id=%u, ip=%u, port =%d", stream.m_id, stream.m_ip,
                                      stream.m_port);
    }
    ServerNodeRecord file = ctx->m_fileNode;
    if (!HasAddress(file))
        file = firstOf(ServerNodeRecord::kFile);
    // Stored before the checks, so after a failure the context still holds whichever nodes were
    // found.
    ctx->m_regNode = reg;
    ctx->m_streamNode = stream;
    ctx->m_fileNode = file;
    if (!HasAddress(reg)) {
        m_resultCode = kNoRegistrationServer;
        return false;
    }
    if (!HasAddress(stream)) {
        m_resultCode = kNoStreamServer;
        return false;
    }
    if (!HasAddress(file)) {
        m_resultCode = kNoFileServer;
        return false;
    }
    CLogFile::GetInstance().Write(L"Infor : Result\r\n{\r\nstreamserver id=%u, ip=%s, port =%d, regserver id=%u port = "
                                  L"%d,ip = %s, fileserver id=%u, ip=%s, port =%d\r\n}\r\n",
                                  stream.m_id, Dotted(stream.m_ip).c_str(), stream.m_port, reg.m_id, reg.m_port,
                                  Dotted(reg.m_ip).c_str(), file.m_id, Dotted(file.m_ip).c_str(), file.m_port);
    return true;
}

// Probes the nodes one after another, as they share m_prober, and appends them best first. Entry i
// of rankedNodes belongs to entry i of rankedStats. A stop cuts the round short, so the results
// may cover fewer nodes than were given, or none.
void CProtocolMgr::ProbeNodes(const std::vector<ServerNodeRecord>& nodes, uint8_t n,
                              std::vector<ServerNodeRecord>& rankedNodes, std::vector<ProbeStats>& rankedStats)
{
    struct Measured
    {
        ServerNodeRecord node;
        ProbeStats stats;
    };
    std::vector<Measured> measured;
    for (const auto& node : nodes) {
        if (m_stop)
            break;
        Measured m{node, {}};
        m_prober.StartProbe(node.m_ip, node.m_port, n);
        m_prober.WaitResult(m.stats);
        measured.push_back(m);
    }
    StableMergeSort(measured, [](const Measured& x, const Measured& y) { return ProbeRanksBefore(x.stats, y.stats); });
    for (const auto& m : measured) {
        CLogFile::GetInstance().Write(L"ServerNode[%dx%d], mean = %d, packlost = %d, minxmax = %dx%d,jitter = %d\r\n",
                                      m.node.m_id, m.node.m_group, m.stats.m_mean, m.stats.m_lost, m.stats.m_min,
                                      m.stats.m_max, m.stats.m_jitter);
        rankedNodes.push_back(m.node);
        rankedStats.push_back(m.stats);
    }
}

// Chooses in two rounds: one candidate from each group is probed to find the group, then that
// group's members are probed to find the node. Assign then fills the other slots.
bool CProtocolMgr::SelectStreamServer()
{
    const ConnectResult code = Validate();
    // Written on success too, where it is kConnected; Assign may still replace it with the kind it
    // misses.
    m_resultCode = code;
    if (code != kConnected)
        return false;
    CSessionContext* ctx = Context();
    if (!ctx)
        return false;
    std::vector<ServerNodeRecord> list = GetServerList();

    // One candidate per group: the highest rank, the later node on a tie; ascending groups.
    std::vector<ServerNodeRecord> candidates;
    for (const auto& n : list) {
        if (n.m_kind != ServerNodeRecord::kStream)
            continue;
        auto it = std::find_if(candidates.begin(), candidates.end(),
                               [&](const ServerNodeRecord& c) { return c.m_group == n.m_group; });
        if (it == candidates.end())
            candidates.push_back(n);
        else if (n.m_rank >= it->m_rank)
            *it = n;
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ServerNodeRecord& a, const ServerNodeRecord& b) { return a.m_group < b.m_group; });

    ServerNodeRecord chosen;
    // A single group needs no comparison, so its candidate is taken without probing. The list
    // cannot be without a candidate here: Validate has found a stream node, and the list is
    // replaced only in QueryServerList, earlier in the run.
    if (candidates.size() == 1) {
        chosen = candidates[0];
    } else {
        std::vector<ServerNodeRecord> ranked;
        std::vector<ProbeStats> stats;
        ProbeNodes(candidates, 8, ranked, stats);
        // A node that never echoed does not carry the session while another
        // one answers. When none answers (UDP blocked on the way), only audio
        // and video suffer: the group rule then runs on the ranking as it is.
        const bool anyAnswered =
            std::any_of(stats.begin(), stats.end(), [](const ProbeStats& s) { return s.m_received > 0; });
        // Indexes of the best-ranked usable candidate with net class 0 and with another net class;
        // -1 means there is none. The ranking is best first, so the first hit counts.
        int g0 = -1, g1 = -1;
        for (size_t i = 0; i < ranked.size(); ++i) {
            if (anyAnswered && stats[i].m_received == 0)
                continue;
            if (ranked[i].m_netClass == 0 && g0 < 0)
                g0 = static_cast<int>(i);
            if (ranked[i].m_netClass != 0 && g1 < 0)
                g1 = static_cast<int>(i);
        }
        int groupOf = -1;
        if (g1 >= 0) {
            const ProbeStats& s1 = stats[g1];
            // A non-zero net class wins unless it is much worse on all three tests. With means of
            // 210 against 40 and 2 lost, 210 > 200 and 210 > 150 hold, so g0 is taken. With a mean
            // of 190 the first test fails and g1 stays.
            bool preferG0 = g0 >= 0 && s1.m_mean > 5 * stats[g0].m_mean && s1.m_mean > 150 && s1.m_lost >= 2;
            groupOf = preferG0 ? g0 : g1;
        } else {
            groupOf = g0;
        }
        if (groupOf < 0) { // stopped before any node was probed
            chosen = candidates[0];
        } else if (!anyAnswered) {
            CLogFile::GetInstance().Write(L"Warn: no stream server answered the probes, taking node %d of group %d",
                                          ranked[groupOf].m_id, ranked[groupOf].m_group);
            chosen = ranked[groupOf]; // the group's candidate: probing its members again would only wait
        } else {
            const uint16_t group = ranked[groupOf].m_group;
            std::vector<ServerNodeRecord> members;
            for (const auto& n : list)
                if (n.m_kind == ServerNodeRecord::kStream && n.m_group == group)
                    members.push_back(n);
            std::vector<ServerNodeRecord> rankedMembers;
            std::vector<ProbeStats> memberStats;
            ProbeNodes(members, 5, rankedMembers, memberStats);
            // The group's candidate is the fallback when none of the members echoes in the second
            // round, or when a stop cuts it short.
            chosen = ranked[groupOf];
            bool found = false;
            for (size_t i = 0; i < rankedMembers.size() && !found; ++i)
                if (memberStats[i].m_received > 0) {
                    chosen = rankedMembers[i];
                    found = true;
                }
            if (!found)
                CLogFile::GetInstance().Write(
                    L"Warn: no stream server of group %d answered the probes, taking node %d", group, chosen.m_id);
        }
    }
    // Must be stored before Assign, which keeps a stream node that has an address and would
    // otherwise settle on an earlier one or the first in the list.
    ctx->m_streamNode = chosen;
    return Assign();
}

// Looks for a replacement of the current stream node, first in another group with a non-zero net
// class, else in the current group. With node 7 in use in group 1, node 8 also there and node 9 of
// net class 1 in group 2, node 9 is returned; without node 9 it is node 8. The choice follows list
// order, with no probing.
int CProtocolMgr::GetOtherStreamServer(ServerNodeRecord& out)
{
    CSessionContext* ctx = Context();
    if (!ctx)
        return 0;
    const ServerNodeRecord current = ctx->GetStreamServerNode();
    std::vector<ServerNodeRecord> list = GetServerList();
    uint16_t group = current.m_group;
    for (const auto& n : list)
        if (n.m_kind == ServerNodeRecord::kStream && n.m_netClass != 0 && n.m_group != current.m_group) {
            group = n.m_group;
            break;
        }
    for (const auto& n : list)
        if (n.m_kind == ServerNodeRecord::kStream && n.m_group == group && n.m_id != current.m_id) {
            out = n;
            break;
        }
    return HasAddress(out) && out.m_id != current.m_id ? 1 : 0;
}

// In connect mode each step runs only if the one before succeeded. A refresh skips the gateway
// question, leaves the channel alone and answers with its own message.
void CProtocolMgr::Run()
{
    m_resultCode = kConnected;
    if (m_mode == Mode::kConnect) {
        Outcome gateway = QueryGateway();
        if (gateway == Outcome::kFailed) {
            m_resultCode = kNoGateway;
            PostToMain(WM_CLASSROOM_CONNECT_RESULT, 0, kNoGateway);
        } else if (gateway == Outcome::kOk) {
            if (!QueryServerList() || !SelectStreamServer()) {
                PostToMain(WM_CLASSROOM_CONNECT_RESULT, 0, m_resultCode);
            } else if (m_stop) {
                // A stop during the choice is caught here, before the channel is connected.
                PostToMain(WM_CLASSROOM_CONNECT_RESULT, 0, kNoGateway);
            } else {
                CSessionContext* ctx = Context();
                m_channel->SetRegNode(ctx ? ctx->m_regNode : ServerNodeRecord());
                if (!m_channel->ConnectRegServer()) {
                    // A connect cut off by a stop is reported as kNoGateway, so that it does not
                    // look like a failing registration server.
                    m_resultCode = m_stop ? kNoGateway : kNoRegistrationServer;
                    PostToMain(WM_CLASSROOM_CONNECT_RESULT, 0, m_resultCode);
                } else {
                    m_channel->Start();
                    if (!m_channel->SendJoinRoom())
                        PostToMain(WM_CLASSROOM_CONNECT_RESULT, 0, m_resultCode);
                    else
                        PostToMain(WM_CLASSROOM_CONNECT_RESULT, 1, 0);
                }
            }
        }
    } else {
        // The short circuit keeps the old node choice in the context when the list does not come
        // or is refused.
        bool ok = QueryServerList() && SelectStreamServer();
        PostToMain(WM_CLASSROOM_SERVER_REFRESH, ok ? 1 : 0, static_cast<LPARAM>(Mode::kRefresh));
    }
    if (m_udp >= 0)
        close(m_udp);
    // Resetting to -1 makes the first exchange of the next run open a new socket instead of using
    // a closed descriptor.
    m_udp = -1;
}

// The room id travels in the payload and the user id is the last argument of SendCommand. The live
// notices below pass the room id in that place instead.
bool CProtocolMgr::SendChangeRole(uint32_t userId, uint8_t role)
{
    CSessionContext* ctx = Context();
    std::vector<uint8_t> payload = BuildRoleChange(ctx ? ctx->m_room.m_roomId : 0, role);
    return m_channel->SendCommand(eType_ChangeRole_Notify, payload.data(), payload.size(), userId);
}

// The payload is just the room id in 4 bytes, 0 without a context; the user is named by the last
// argument.
bool CProtocolMgr::SendKickOff(uint32_t userId)
{
    CSessionContext* ctx = Context();
    uint8_t payload[4];
    PutU32(payload, ctx ? ctx->m_room.m_roomId : 0);
    return m_channel->SendCommand(eType_KickOff_Notify, payload, sizeof(payload), userId);
}

bool CProtocolMgr::SendLiveWB(const LiveWBRecord& record)
{
    CSessionContext* ctx = Context();
    // The record's bytes are sent as they lie in memory, so its layout is the wire format. Adding,
    // reordering or resizing a field changes what the receivers read.
    return m_channel->SendCommand(eType_LiveWB_Notify, &record, sizeof(record), ctx ? ctx->m_room.m_roomId : 0);
}

bool CProtocolMgr::SendLiveCamera(const LiveCameraRecord& record)
{
    CSessionContext* ctx = Context();
    // Sent as raw memory like the record above, so the same rule holds for the layout of
    // LiveCameraRecord.
    return m_channel->SendCommand(eType_LiveCamera_Notify, &record, sizeof(record), ctx ? ctx->m_room.m_roomId : 0);
}

bool CProtocolMgr::SendLiveScreenShare(uint8_t on)
{
    CSessionContext* ctx = Context();
    // Reduced to 1 or 0, so a value such as 5 goes out as 1.
    uint8_t flag = on ? 1 : 0;
    return m_channel->SendCommand(eType_LiveScreenShare_Notify, &flag, 1, ctx ? ctx->m_room.m_roomId : 0);
}

// No length comes with head24, so the caller must supply as many bytes as the channel reads. The
// same goes for the command below.
bool CProtocolMgr::SendPaintObject(const uint8_t* head24, const std::vector<PaintPoint>& points)
{
    return m_channel->SendPaintObject(head24, points);
}

bool CProtocolMgr::SendPaintCommand(const uint8_t* command19)
{
    return m_channel->SendPaintCommand(command19);
}
