// The UDP receiving peer.
#include "client/filetrans/CxUDPP2PFileRcver.h"
#include "platform/SignalStack.h"

#include "client/core/ScopedLock.h"
#include "client/core/TextHelpers.h"
#include "client/filetrans/FileTransPaths.h"

#include <arpa/inet.h>
#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The longest datagram taken whole; recvfrom cuts off the rest of a longer one.
constexpr size_t kRecvBuffer = 51200;

// The sender's name reduced to a base name that is safe in our folder; the
// file id when nothing usable is left.
std::wstring SafeBaseName(const FileTransDescriptor& desc)
{
    // The name must end with a zero byte. Both kinds of slash are cut at, whatever system the
    // sender runs on: "docs\a/b.txt" becomes "b.txt", while "docs/" leaves nothing and falls back
    // to the file id.
    std::wstring name = Utf8ToWideString(std::string(desc.m_name));
    size_t cut = name.find_last_of(L"/\\");
    if (cut != std::wstring::npos)
        name = name.substr(cut + 1);
    if (name.empty() || name == L"." || name == L"..")
        name = FileIdText(desc.m_fileId);
    return name;
}

} // namespace

CxUDPP2PFileRcver::CxUDPP2PFileRcver() = default;

CxUDPP2PFileRcver::~CxUDPP2PFileRcver()
{
    Stop();
}

// Takes the caller's socket, or makes one when given -1; m_ownsSocket records which, so that Stop
// closes only its own. The address is kept in network byte order and the port in host order, as
// SendControl and OnDatagram expect.
int CxUDPP2PFileRcver::InitRecv(int sock, uint32_t ip, uint16_t port, const std::wstring& folder)
{
    if (sock == -1) {
        sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_ownsSocket = sock >= 0;
    }
    if (sock < 0)
        return kFailed;
    m_socket = sock;
    m_peerIp = ip;
    m_peerPort = port;
    m_folder = folder;
    mkdir(PathToUtf8(folder).c_str(), 0755);
    return kDone;
}

// A size of 0 is accepted, unlike in the TCP engine: nothing has to arrive, and the end frame
// completes the file. There is no resume, since the temporary name is new for each call.
int CxUDPP2PFileRcver::RecvFile(const FileTransDescriptor* desc)
{
    if (!desc || m_socket < 0 || m_thread.joinable())
        return kFailed;
    m_desc = *desc;
    SetTaskIds(m_desc.m_taskId, m_desc.m_taskId2);
    if (m_desc.m_size < 0)
        return kErrEmptyFile;
    // Separates downloads of the same name started within one second: time 1000 and counter 3 turn
    // "a.txt" into "a.txt_1000_3_tf".
    static std::atomic<int> counter{0};
    std::wstring tag = FormatWide(L"%I64d_%d", static_cast<int64_t>(time(nullptr)), counter.fetch_add(1));
    std::wstring name = SafeBaseName(m_desc);
    m_dataPath = JoinPath(m_folder, name + L"_" + tag + L"_tf");
    m_targetPath = JoinPath(m_folder, name);
    m_dataFile = open(PathToUtf8(m_dataPath).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_dataFile < 0 || ftruncate(m_dataFile, m_desc.m_size) != 0)
        return kErrFiles;
    // All of this is reset before the thread and the timer start, because both read it. With
    // m_gotDatagram false the silence check stays off until the peer has been heard.
    m_runs.Clear();
    m_highestEnd = 0;
    m_progressStarted = false;
    m_finalPosted = false;
    m_lastRecv = 0;
    m_gotDatagram = false;
    m_buffer.assign(kRecvBuffer, 0);
    m_running = true;
    m_threadEnded.Reset();
    m_thread = platform::SpawnThread(&CxUDPP2PFileRcver::NetworkThread, this);
    StartTimer(m_timings.m_udpSilenceCheckMs, 1000);
    return kDone;
}

// Sends one small frame to the peer. The payload may be null when len is 0 and must not exceed the
// 64 bytes reserved for it. The sendto result is ignored, as a datagram can be lost on the way in
// any case.
void CxUDPP2PFileRcver::SendControl(uint8_t type, const uint8_t* payload, uint16_t len)
{
    uint8_t frame[FileTransHeader::kSize + 64];
    FileTransHeader h;
    h.m_fileId = m_desc.m_fileId;
    h.m_type = type;
    h.m_payloadLen = len;
    EncodeHeader(h, frame);
    if (len > 0)
        memcpy(frame + FileTransHeader::kSize, payload, len);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_peerIp;
    to.sin_port = htons(m_peerPort);
    sendto(m_socket, frame, FileTransHeader::kSize + len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void CxUDPP2PFileRcver::NetworkThread()
{
    uint8_t request[FileTransRange::kSize];
    EncodeRange(FileTransRange{0, -1}, request);
    // Sent twice because either datagram may be lost. If both are, a further offer from the peer
    // is answered with a new request in OnDatagram.
    SendControl(FILE_FRAME_REQUEST, request, sizeof(request));
    SendControl(FILE_FRAME_REQUEST, request, sizeof(request));
    while (m_running) {
        pollfd p{m_socket, POLLIN, 0};
        // The timeout lets the loop look at m_running regularly even when nothing arrives.
        int ready = poll(&p, 1, 30);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        // A failed poll is turned into n = -1, so its errno goes through the same handling as a
        // receive error. MSG_DONTWAIT keeps the thread from blocking when poll reported a datagram
        // that can no longer be read; that gives EAGAIN and another round.
        ssize_t n = ready < 0 ? -1
                              : recvfrom(m_socket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n < 0 || !m_running) {
            // An error seen after m_running was cleared comes from the shutdown in Stop and is not
            // reported as a failure.
            if (m_running) {
                m_error = errno;
                Fail(errno);
            }
            break;
        }
        OnDatagram(m_buffer.data(), static_cast<size_t>(n), from);
    }
    m_threadEnded.Set();
}

void CxUDPP2PFileRcver::OnDatagram(const uint8_t* data, size_t size, const sockaddr_in& from)
{
    // The socket is not connected, so datagrams from other addresses can arrive; they are dropped
    // before they can touch the silence clock or the file.
    if (from.sin_addr.s_addr != m_peerIp || ntohs(from.sin_port) != m_peerPort)
        return;
    // Whatever the peer sends counts as a sign of life, even a frame that is not understood.
    m_lastRecv = GetTickCount();
    m_gotDatagram = true;
    FileFrameReader reader(data, size);
    std::optional<FileTransHeader> h = reader.TakeHeader();
    if (!h)
        return;
    switch (h->m_type) {
    // A repeated offer suggests that the request was lost, so the whole file is requested again.
    case FILE_FRAME_OFFER: {
        uint8_t request[FileTransRange::kSize];
        EncodeRange(FileTransRange{0, -1}, request);
        SendControl(FILE_FRAME_REQUEST, request, sizeof(request));
        break;
    }
    case FILE_FRAME_DATA:
        if (std::optional<FileDataBlock> block = TakeDataBlock(reader))
            WriteBlock(block->m_range, block->m_bytes);
        break;
    case FILE_FRAME_END:
        Complete();
        break;
    default:
        break;
    }
}

// Stores a block and confirms its exact range. The ack follows the write, so a block that failed
// to reach the file is not confirmed. A duplicate is written and acknowledged again, since the
// first ack may have been lost, but m_runs does not count it twice.
void CxUDPP2PFileRcver::WriteBlock(const FileTransRange& range, const uint8_t* bytes)
{
    if (m_dataFile < 0 || range.m_offset < 0 || range.m_length <= 0 || range.m_offset > m_desc.m_size
        || range.m_length > m_desc.m_size - range.m_offset)
        return;
    if (!WriteAllAt(m_dataFile, bytes, static_cast<size_t>(range.m_length), range.m_offset)) {
        Fail(kErrWrite);
        return;
    }
    m_runs.Add(range.m_offset, range.m_offset + range.m_length);
    // Tracks how far the sender has got, including gaps; ProgressStep compares it with the bytes
    // received to estimate loss.
    m_highestEnd = std::max(m_highestEnd, range.m_offset + range.m_length);
    uint8_t ack[FileTransRange::kSize];
    EncodeRange(range, ack);
    SendControl(FILE_FRAME_ACK, ack, sizeof(ack));
    ProgressStep();
}

// Called after each stored block, so there are no reports while nothing arrives. Progress and loss
// run on separate clocks, both started by the first block, which keeps the wait for that block out
// of the speed.
void CxUDPP2PFileRcver::ProgressStep()
{
    uint32_t now = Now();
    // Limited to 99 % of the size: for 1000000 bytes all received this is 990000, which is then
    // shown as 98.
    int64_t received = std::min(m_runs.Total(), m_desc.m_size * 99 / 100);
    if (!m_progressStarted) {
        m_progressStarted = true;
        m_startTime = m_lastProgress = m_lastLossReport = now;
        m_lossHighAt = 0;
        m_lossRecvAt = 0;
    }
    // One more than now, so the time since m_startTime is 1 and not 0 on the first call.
    uint32_t t = now + 1;
    if (t - m_lastProgress > 200) {
        FileTransStatus rec;
        rec.m_fileId = m_desc.m_fileId;
        rec.m_taskId = m_desc.m_taskId;
        rec.m_taskId2 = m_desc.m_taskId2;
        uint64_t percent = m_desc.m_size > 0 ? static_cast<uint64_t>(received) * 100 / static_cast<uint64_t>(m_desc.m_size) : 0;
        // The cap lets received bytes reach 99 %; the bar still stops at 98 until the end frame.
        rec.m_percent = static_cast<uint16_t>(percent >= 99 ? 98 : percent);
        rec.m_speed = Speed(received, t - m_startTime);
        rec.m_state = FT_STATE_PROGRESS;
        uint8_t payload[FileTransStatus::kSize];
        EncodeStatus(rec, payload);
        SendControl(FILE_FRAME_PROGRESS, payload, sizeof(payload));
        PostRecord(rec);
        m_lastProgress = t;
    }
    if (t - m_lastLossReport > 10000) {
        // Loss is the share of new ground covered since the last report that did not arrive:
        // 100000 bytes further with 95000 received gives 5. Blocks sent again fill older gaps and
        // can push the value below 0, hence the clamp. Without new ground it is 0, which also
        // avoids dividing by zero.
        int64_t highGrowth = m_highestEnd - m_lossHighAt;
        int64_t recvGrowth = m_runs.Total() - m_lossRecvAt;
        int64_t loss = highGrowth > 0 ? (highGrowth - recvGrowth) * 100 / highGrowth : 0;
        loss = std::clamp<int64_t>(loss, 0, 100);
        uint8_t payload[2] = {static_cast<uint8_t>(loss), 0};
        SendControl(FILE_FRAME_LOSS, payload, sizeof(payload));
        m_lossHighAt = m_highestEnd;
        m_lossRecvAt = m_runs.Total();
        m_lastLossReport = t;
    }
}

void CxUDPP2PFileRcver::Complete()
{
    // Shared with Fail and Stop, which can run on other threads. With m_finalPosted checked under
    // it, a download gets one final record, be it success or failure.
    CScopedLock guard(&m_lock);
    // Only a file with every byte is complete; a lost block is sent again.
    if (m_finalPosted || m_runs.Total() != m_desc.m_size)
        return;
    // Sent before the shutdown below, after which the socket could not send them, and twice in
    // case one is lost.
    SendControl(FILE_FRAME_DONE, nullptr, 0);
    SendControl(FILE_FRAME_DONE, nullptr, 0);
    m_running = false;
    // Only requested here: m_lock is held, and a silence check already running may be waiting for
    // it in Fail. Stop does the full m_timer.Stop later without the lock.
    m_timer.RequestStop();
    shutdown(m_socket, SHUT_RDWR);
    if (m_dataFile >= 0) {
        close(m_dataFile);
        m_dataFile = -1;
    }
    m_finalPosted = true;
    FileTransStatus rec = GetCurrentStatus();
    rec.m_fileId = m_desc.m_fileId;
    // Replaces an existing file of that name. If it fails, the received data stays under its
    // temporary name.
    if (rename(PathToUtf8(m_dataPath).c_str(), PathToUtf8(m_targetPath).c_str()) != 0) {
        m_error = kErrWrite;
        rec.m_state = FT_STATE_RECV_FAILED;
    } else {
        rec.m_state = FT_STATE_RECV_DONE;
    }
    PostRecord(rec);
}

// Reached from the network thread on socket or write errors and from the timer on silence; the
// first caller wins and later ones return. Clearing m_running ends the network thread at its next
// check, while socket and file stay open until Stop.
void CxUDPP2PFileRcver::Fail(int code)
{
    CScopedLock guard(&m_lock);
    if (m_finalPosted)
        return;
    m_finalPosted = true;
    m_running = false;
    m_error = code;
    FileTransStatus rec = GetCurrentStatus();
    rec.m_fileId = m_desc.m_fileId;
    rec.m_state = FT_STATE_RECV_FAILED;
    PostRecord(rec);
}

void CxUDPP2PFileRcver::SilenceCheck()
{
    // Signed: the network thread may stamp a datagram just after "now" was read.
    int32_t silent = static_cast<int32_t>(GetTickCount() - m_lastRecv.load());
    // With now at 5000 and a datagram stamped 5003 the difference is -3, below the limit; unsigned
    // it would be over four billion and fail a live download.
    if (m_gotDatagram && silent >= static_cast<int32_t>(m_timings.m_udpSilenceMs))
        Fail(kErrFiles);
}

// Returns 1 or 0. The resolution is only checked for its range and does not affect the timer. An
// earlier timer is stopped first, so two silence checks do not run side by side.
int CxUDPP2PFileRcver::StartTimer(uint32_t periodMs, uint32_t resolutionMs)
{
    if (resolutionMs < 1 || resolutionMs > 1000)
        return 0;
    m_timer.Stop();
    return m_timer.Start(periodMs, [this] { SilenceCheck(); }) ? 1 : 0;
}

void CxUDPP2PFileRcver::StopTimer()
{
    m_timer.Stop();
}

void CxUDPP2PFileRcver::Stop()
{
    {
        // Held only for this block. The timer stop and the join below wait for threads that may
        // need the lock in Fail or Complete, so keeping it would deadlock.
        CScopedLock guard(&m_lock);
        m_running = false;
        m_timer.RequestStop();
        if (m_socket >= 0)
            shutdown(m_socket, SHUT_RDWR);
    }
    m_timer.Stop();
    if (m_thread.joinable())
        m_thread.join();
    // A socket passed in by the caller is shut down above but left for the caller to close. With
    // m_socket back at -1, RecvFile refuses until InitRecv is called again.
    if (m_socket >= 0 && m_ownsSocket)
        close(m_socket);
    m_socket = -1;
    m_ownsSocket = false;
    m_buffer.clear();
    if (m_dataFile >= 0) {
        close(m_dataFile);
        m_dataFile = -1;
    }
    m_runs.Clear();
    m_highestEnd = 0;
    m_lastRecv = 0;
    m_gotDatagram = false;
}
