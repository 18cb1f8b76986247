// The UDP sending peer.
#include "client/filetrans/CxUDPP2PFileTrans.h"
#include "platform/SignalStack.h"

#include "client/core/ScopedLock.h"
#include "client/filetrans/FileTransPaths.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sends one file to one peer over UDP with two threads working under m_lock. The network thread
// repeats the offer until a request arrives, then handles loss, progress, ack and done frames. The
// request starts a timer whose tick sends one data frame, an end frame, or refills the queue. A
// range enters m_sendQueue and m_inFlight together; sending removes it from the first, an ack from
// the second, and what stays in flight is queued again. Connect must come before SendFile, and
// Stop before another start.
constexpr size_t kWindow = 200;
constexpr size_t kRecvBuffer = 1400;
constexpr size_t kFrameLead = FileTransHeader::kSize + FileTransRange::kSize;

// Offers and end frames of all UDP senders of the process keep these spacings.
std::mutex g_spacingLock;
bool g_offerSent = false;
uint32_t g_lastOffer = 0;
bool g_endSent = false;
uint32_t g_lastEnd = 0;

// The flag marks the first send, since a tick of 0 is a valid time. Unsigned subtraction keeps the
// spacing right when the tick count wraps. A false answer drops the frame, so callers rely on
// being called again.
bool SpacingPassed(bool& sent, uint32_t& last, uint32_t spacing)
{
    std::lock_guard guard(g_spacingLock);
    uint32_t now = GetTickCount();
    if (sent && now - last < spacing)
        return false;
    sent = true;
    last = now;
    return true;
}

} // namespace

CxUDPP2PFileTrans::CxUDPP2PFileTrans() = default;

// A std::thread destroyed while still joinable ends the process, so Stop has to join it first.
CxUDPP2PFileTrans::~CxUDPP2PFileTrans()
{
    Stop();
}

bool CxUDPP2PFileTrans::IsPrivateIPv4(uint32_t ipNetOrder)
{
    uint32_t ip = ntohl(ipNetOrder);
    return (ip >> 24) == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8 || (ip >> 24) == 127;
}

int CxUDPP2PFileTrans::Connect(int sock, uint32_t ip, uint16_t port)
{
    if (sock == -1) {
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_ownsSocket = sock >= 0;
    }
    if (sock < 0 || ip == 0 || port == 0) {
        // A socket passed in stays the caller's, even on failure; one created here is closed.
        if (m_ownsSocket)
            close(sock);
        m_ownsSocket = false;
        return kFailed;
    }
    // The address is kept in network order and the port in host order; SendFrame converts just the
    // port.
    m_socket = sock;
    m_peerIp = ip;
    m_peerPort = port;
    m_threadEnded.Reset();
    return kDone;
}

int CxUDPP2PFileTrans::SendFile(const std::wstring& path, FileTransDescriptor* desc)
{
    if (!desc)
        return kFailed;
    m_running = true;
    int64_t size = 0;
    if (!OpenFileToSend(path, m_file, size))
        return kFailed;
    std::string name = FileNameForDescriptor(path);
    // Name and size are written into the caller's descriptor, before Start takes its own copy.
    memset(desc->m_name, 0, sizeof(desc->m_name));
    memcpy(desc->m_name, name.data(), name.size());
    desc->m_size = size;
    m_allQueued = false;
    m_resendReserve = 0;
    return Start(path, *desc);
}

int CxUDPP2PFileTrans::Start(const std::wstring& path, const FileTransDescriptor& desc)
{
    // A joinable thread means an earlier run was not stopped yet, even if its loop has already
    // ended.
    if (m_socket < 0 || m_thread.joinable())
        return kNotReady;
    m_path = path;
    m_desc = desc;
    SetTaskIds(m_desc.m_taskId, m_desc.m_taskId2);
    m_thread = platform::SpawnThread(&CxUDPP2PFileTrans::NetworkThread, this);
    return kDone;
}

void CxUDPP2PFileTrans::SendFrame(uint8_t* frame, size_t len)
{
    // The file id is the descriptor's at the moment of sending.
    FileTransHeader h = DecodeHeader(frame);
    h.m_fileId = m_desc.m_fileId;
    EncodeHeader(h, frame);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_peerIp;
    to.sin_port = htons(m_peerPort);
    // The send result is not checked: a data range stays in m_inFlight until its ack, so a lost
    // frame is sent again.
    sendto(m_socket, frame, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void CxUDPP2PFileTrans::SendOffer()
{
    if (!SpacingPassed(g_offerSent, g_lastOffer, m_timings.m_offerSpacingMs))
        return;
    uint8_t frame[kOfferFrameSize];
    FileTransHeader h;
    h.m_type = FILE_FRAME_OFFER;
    h.m_payloadLen = FileTransRange::kSize + FileTransDescriptor::kSize;
    h.m_roomId = m_desc.m_roomId;
    h.m_userId = m_desc.m_userId;
    EncodeHeader(h, frame);
    EncodeRange(FileTransRange{0, m_desc.m_size}, frame + FileTransHeader::kSize);
    EncodeDescriptor(m_desc, frame + kFrameLead);
    SendFrame(frame, sizeof(frame));
}

void CxUDPP2PFileTrans::SendEnd()
{
    // The tick comes here at every period once all ranges are acknowledged; the spacing thins that
    // to one end frame per 300 ms until the done frame arrives.
    if (!SpacingPassed(g_endSent, g_lastEnd, 300))
        return;
    uint8_t frame[FileTransHeader::kSize];
    FileTransHeader h;
    h.m_type = FILE_FRAME_END;
    h.m_roomId = m_desc.m_roomId;
    h.m_userId = m_desc.m_userId;
    EncodeHeader(h, frame);
    SendFrame(frame, sizeof(frame));
}

void CxUDPP2PFileTrans::NetworkThread()
{
    std::vector<uint8_t> buf(kRecvBuffer);
    SendOffer();
    while (m_running) {
        pollfd p{m_socket, POLLIN, 0};
        // The 30 ms timeout paces the repeated offers and bounds how long the loop takes to see
        // m_running go false.
        int ready = poll(&p, 1, 30);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            CScopedLock guard(&m_lock);
            if (m_mode == 0 && m_running)
                SendOffer();
            continue;
        }
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        // A failed poll is folded into -1 so that its errno goes through the same checks as one
        // from recvfrom. MSG_DONTWAIT keeps the thread from blocking when poll reported a datagram
        // that is no longer there.
        ssize_t n = ready < 0 ? -1
                              : recvfrom(m_socket, buf.data(), buf.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0 || !m_running) {
            // Errors that follow a wanted stop are not reported as a failed upload.
            if (m_running) {
                m_error = errno;
                FileTransStatus rec = GetCurrentStatus();
                rec.m_fileId = m_desc.m_fileId;
                rec.m_state = FT_STATE_SEND_FAILED;
                PostRecord(rec);
            }
            break;
        }
        OnDatagram(buf.data(), static_cast<size_t>(n), from);
    }
    m_threadEnded.Set();
}

void CxUDPP2PFileTrans::OnDatagram(const uint8_t* data, size_t size, const sockaddr_in& from)
{
    if (from.sin_addr.s_addr != m_peerIp || ntohs(from.sin_port) != m_peerPort)
        return;
    // Stamped before parsing, so even a malformed datagram from the peer counts as a sign of life.
    m_lastRecv = GetTickCount();
    m_gotDatagram = true;
    FileFrameReader reader(data, size);
    std::optional<FileTransHeader> h = reader.TakeHeader();
    if (!h)
        return;
    CScopedLock guard(&m_lock);
    if (!m_running)
        return;
    switch (h->m_type) {
    case FILE_FRAME_REQUEST:
        // Repeated requests are ignored once sending has begun; otherwise each would restart the
        // file from the beginning.
        if (m_mode == 0 && reader.TakeRange())
            OnRequest();
        break;
    case FILE_FRAME_LOSS:
        if (const uint8_t* p = reader.Take(2))
            OnLoss(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        break;
    case FILE_FRAME_DONE:
        if (!m_doneReported) {
            m_doneReported = true;
            m_running = false;
            // Just a stop request, because m_lock is held here and the tick needs it; waiting for
            // the timer is left to Stop.
            m_timer.RequestStop();
            shutdown(m_socket, SHUT_RDWR);
            FileTransStatus rec = GetCurrentStatus();
            rec.m_fileId = m_desc.m_fileId;
            rec.m_state = FT_STATE_SEND_DONE;
            PostRecord(rec);
        }
        break;
    case FILE_FRAME_PROGRESS:
        // A frame shorter than a record is dropped.
        if (const uint8_t* p = reader.Take(FileTransStatus::kSize)) {
            FileTransStatus rec = DecodeStatus(p);
            // The state is derived from the percentage, whatever the peer put there: 99 gives
            // progress, 100 gives done. The transfer itself goes on until a done frame.
            rec.m_state = rec.m_percent >= 100 ? FT_STATE_SEND_DONE : FT_STATE_PROGRESS;
            PostRecord(rec);
        }
        break;
    case FILE_FRAME_ACK: {
        // The reserve is the number of window places already sent when the first ack arrives, at
        // least 1: a window of 200 with 133 still queued gives 67. Requeue uses it to hold back
        // recent ranges.
        if (m_resendReserve <= 0)
            m_resendReserve = std::max<int64_t>(1, static_cast<int64_t>(m_windowSize) - static_cast<int64_t>(m_sendQueue.size()));
        while (std::optional<FileTransRange> r = reader.TakeRange()) {
            // An ack has to match a range exactly at both ends; duplicates and partial ranges
            // change nothing.
            auto it = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const Range& f) {
                return f.m_start == r->m_offset && f.m_end == r->m_offset + r->m_length;
            });
            if (it != m_inFlight.end())
                m_inFlight.erase(it);
        }
        break;
    }
    default:
        break;
    }
}

void CxUDPP2PFileTrans::OnRequest()
{
    // The whole file is sent from offset 0 whatever range was asked for.
    m_mode = 1;
    m_private = IsPrivateIPv4(m_peerIp);
    // A 49152-byte block plus its 16-byte range still fits the 16-bit payload length. A 1400-byte
    // block leaves room for the headers in a usual 1500-byte Ethernet packet.
    m_blockSize = m_private ? 49152 : 1400;
    m_period = m_private ? 5 : 20;
    m_sendBuf.assign(m_blockSize + 67, 0);
    m_queuedTotal = 0;
    m_sendQueue.clear();
    m_inFlight.clear();
    // The window is what was really cut: 10000 bytes in 1400-byte blocks give 8 ranges, the last
    // of 200 bytes. Threshold has to follow, since it reads the queue and m_allQueued set here.
    m_windowSize = FillWindow(kWindow);
    m_threshold = Threshold();
    ResetProgressClock();
    StartTimer(m_period, 1);
}

size_t CxUDPP2PFileTrans::Threshold() const
{
    // With 200 queued the mark is 133, so 67 frames go out before Requeue looks for missing acks.
    // Once the whole file has been cut the mark is 0 and the queue drains fully.
    return m_allQueued ? 0 : m_sendQueue.size() * 2 / 3;
}

// Cuts up to n new blocks from m_queuedTotal on. Ranges count as in flight from here, before they
// are sent, and both lists receive them in file order. A smaller m_blockSize affects new ranges
// only, so resent ones keep the bounds their acks must match.
size_t CxUDPP2PFileTrans::FillWindow(size_t n)
{
    size_t cut = 0;
    while (cut < n && m_queuedTotal < m_desc.m_size) {
        int64_t len = std::min<int64_t>(static_cast<int64_t>(m_blockSize.load()), m_desc.m_size - m_queuedTotal);
        Range r{m_queuedTotal, m_queuedTotal + len};
        m_sendQueue.push_back(r);
        m_inFlight.push_back(r);
        m_queuedTotal += len;
        ++cut;
    }
    if (m_queuedTotal >= m_desc.m_size)
        m_allQueued = true;
    return cut;
}

void CxUDPP2PFileTrans::Requeue()
{
    if (m_inFlight.empty() && m_allQueued) {
        SendEnd();
        return;
    }
    // In this phase the threshold is 0 and the queue has run empty, so each range in flight has
    // been sent at least once and goes out again.
    if (m_allQueued) {
        for (const Range& r : m_inFlight)
            m_sendQueue.push_back(r);
        m_threshold = 0;
        return;
    }
    // Ranges ending at or before the front of the queue have been sent; later ones may still be
    // waiting in it.
    int64_t boundary = m_sendQueue.empty() ? m_queuedTotal : m_sendQueue.front().m_start;
    std::vector<Range> older;
    for (const Range& r : m_inFlight) {
        if (r.m_end <= boundary)
            older.push_back(r);
    }
    int64_t i = static_cast<int64_t>(older.size());
    // The newest ranges are held back, as their acks may still be on the way. With a reserve of
    // 67, 30 unacknowledged ranges keep 15 and resend the oldest 15; 80 keep 67 and resend 13.
    int64_t keep = i < m_resendReserve ? i / 2 : m_resendReserve;
    int64_t resend = std::max<int64_t>(0, i - keep);
    m_sendQueue.insert(m_sendQueue.begin(), older.begin(), older.begin() + resend);
    if (m_sendQueue.size() < m_windowSize) {
        FillWindow(m_windowSize - m_sendQueue.size());
        m_threshold = Threshold();
    }
}

void CxUDPP2PFileTrans::OnTimer()
{
    CScopedLock guard(&m_lock);
    // Stop or a done frame may have ended the run while this tick waited for the lock.
    if (!m_running)
        return;
    if (m_sendQueue.size() > m_threshold) {
        Range r = m_sendQueue.front();
        m_sendQueue.pop_front();
        size_t len = static_cast<size_t>(r.m_end - r.m_start);
        if (m_sendBuf.size() < kFrameLead + len)
            m_sendBuf.resize(kFrameLead + len);
        ssize_t got = pread(m_file, m_sendBuf.data() + kFrameLead, len, r.m_start);
        // After a short or failed read nothing is sent, but the range is still in m_inFlight and
        // comes back through Requeue.
        if (got == static_cast<ssize_t>(len)) {
            FileTransHeader h;
            h.m_type = FILE_FRAME_DATA;
            h.m_payloadLen = static_cast<uint16_t>(FileTransRange::kSize + len);
            h.m_roomId = m_desc.m_roomId;
            h.m_userId = m_desc.m_userId;
            EncodeHeader(h, m_sendBuf.data());
            EncodeRange(FileTransRange{r.m_start, static_cast<int64_t>(len)}, m_sendBuf.data() + FileTransHeader::kSize);
            SendFrame(m_sendBuf.data(), kFrameLead + len);
        }
    } else if (m_inFlight.empty() && m_allQueued) {
        SendEnd();
    } else {
        Requeue();
    }
    // A silent peer fails the upload once.
    // Signed: the network thread may stamp a datagram just after "now" was read.
    int32_t silent = static_cast<int32_t>(GetTickCount() - m_lastRecv.load());
    // This posts the failure without ending the run; that is left to Stop or a done frame.
    if (m_gotDatagram && !m_silenceReported && silent >= static_cast<int32_t>(m_timings.m_udpSilenceMs)) {
        m_silenceReported = true;
        m_error = -100;
        FileTransStatus rec = GetCurrentStatus();
        rec.m_fileId = m_desc.m_fileId;
        rec.m_state = FT_STATE_SEND_FAILED;
        PostRecord(rec);
    }
}

void CxUDPP2PFileTrans::OnLoss(uint16_t wireLoss)
{
    // The wire value is clamped: 100 or more would divide by zero or turn
    // the period negative.
    uint32_t loss = std::min<uint32_t>(wireLoss, 99);
    uint32_t period = m_period;
    if (loss >= 10) {
        // Stretches the period by the share lost: 20 ms at 20 percent becomes 25, then 30 with the
        // extra step. On a private network 5 ms at 60 percent becomes 12, then 22, and the block
        // is halved, down to 4096.
        period = period * 100 / (100 - loss);
        if (period > 10) {
            if (m_private) {
                period += 10;
                m_blockSize = std::max<size_t>(4096, m_blockSize / 2);
            } else {
                period += 5;
            }
        }
    } else if (loss <= 4 && !m_private && period > 10) {
        // Public peers speed up in 5 ms steps to 10 ms. Loss of 5 to 9 percent leaves the pace
        // alone.
        period = std::max<uint32_t>(10, period - 5);
    } else {
        return;
    }
    m_period = period;
    m_timer.SetPeriod(period);
}

int CxUDPP2PFileTrans::StartTimer(uint32_t periodMs, uint32_t resolutionMs)
{
    if (resolutionMs < 1 || resolutionMs > 1000)
        return 0;
    m_resolution = resolutionMs;
    m_timer.SetPeriod(periodMs);
    if (!m_timer.IsRunning())
        m_timer.Start(periodMs, [this] { OnTimer(); });
    return 1;
}

void CxUDPP2PFileTrans::StopTimer()
{
    m_timer.Stop();
    m_period = 500;
    m_resolution = 50;
}

// The order matters: the tick reads m_file and both threads use m_socket, so timer and thread must
// have ended before either is closed or the queues are cleared. It must not run on the network
// thread, which it joins. A second call finds nothing left to close.
void CxUDPP2PFileTrans::Stop()
{
    {
        CScopedLock guard(&m_lock);
        m_timer.RequestStop();
        m_running = false;
        if (m_socket >= 0)
            shutdown(m_socket, SHUT_RDWR);
    }
    // Joined outside the lock: the tick takes it.
    m_timer.Stop();
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0 && m_ownsSocket)
        close(m_socket);
    m_socket = -1;
    m_ownsSocket = false;
    m_sendQueue.clear();
    m_inFlight.clear();
    m_sendBuf.clear();
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
    m_mode = 0;
    m_queuedTotal = 0;
    m_allQueued = false;
    m_windowSize = 0;
    m_threshold = 0;
    m_resendReserve = 0;
    m_lastRecv = 0;
    m_gotDatagram = false;
    m_period = 500;
    m_resolution = 50;
}
