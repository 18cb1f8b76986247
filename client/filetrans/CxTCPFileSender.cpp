// The TCP upload engine: a control thread reads the server's frames, a data
// thread sends the requested range.
#include "client/filetrans/CxTCPFileSender.h"
#include "platform/SignalStack.h"

#include "client/filetrans/FileTransPaths.h"
#include "client/filetrans/FrameStream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Offers of all senders of the process keep this spacing.
std::mutex g_offerLock;
// Marks that g_lastOfferTime is real; without it, a first offer made while the tick count is still
// small would be held back for no reason.
bool g_offerSent = false;
uint32_t g_lastOfferTime = 0;

} // namespace

CxTCPFileSender::CxTCPFileSender() = default;

CxTCPFileSender::~CxTCPFileSender()
{
    Stop();
}

// Makes the connection but starts no thread, so nothing is read or sent until SendFile. On failure
// m_socket keeps its previous value.
int CxTCPFileSender::Connect(int, uint32_t ip, uint16_t port)
{
    m_ip = ip;
    m_port = port;
    int sock = ConnectTimed(ip, port, m_timings.m_connectMs);
    if (sock < 0)
        return kFailed;
    m_socket = sock;
    m_controlEnded.Reset();
    return kDone;
}

// Fills in the descriptor before it checks the connection, so the caller has the size and name
// even when kNotReady is returned. A control thread that has ended but was not joined by Stop also
// gives kNotReady.
int CxTCPFileSender::SendFile(const std::wstring& path, FileTransDescriptor* desc)
{
    if (!desc)
        return kFailed;
    SetTaskIds(desc->m_taskId, desc->m_taskId2);
    m_running = true;
    if (!OpenFileToSend(path, m_file, desc->m_size))
        return kFailed;
    if (desc->m_name[0] == 0) {
        std::string name = FileNameForDescriptor(path);
        memcpy(desc->m_name, name.data(), name.size());
        desc->m_name[name.size()] = 0;
    }
    if (m_socket < 0 || m_controlThread.joinable())
        return kNotReady;
    m_path = path;
    // Copied after size and name were filled in, because the offer and the data thread work from
    // this copy. The caller's file id is used until a frame from the server brings another.
    m_desc = *desc;
    m_fileId = m_desc.m_fileId;
    ResetProgressClock();
    m_controlThread = platform::SpawnThread(&CxTCPFileSender::ControlThread, this);
    return kDone;
}

// Both threads build frames with this, which is why the id is atomic: it takes the server's value
// as soon as OnRequest has stored it.
FileTransHeader CxTCPFileSender::MakeHeader(uint8_t type, uint16_t payloadLen) const
{
    FileTransHeader h;
    h.m_fileId = m_fileId;
    h.m_type = type;
    h.m_payloadLen = payloadLen;
    h.m_roomId = m_desc.m_roomId;
    h.m_userId = m_desc.m_userId;
    return h;
}

FileTransStatus CxTCPFileSender::BaseRecord() const
{
    FileTransStatus rec;
    rec.m_fileId = m_fileId;
    rec.m_taskId = m_desc.m_taskId;
    rec.m_taskId2 = m_desc.m_taskId2;
    return rec;
}

// Offers the file, then serves the server's frames until the connection fails, the server is
// silent too long or Stop is called. A done frame does not end the loop; it sets m_doneReceived,
// which keeps the failure record below from being posted.
void CxTCPFileSender::ControlThread()
{
    CFrameStream stream(kUploadFrameMax, kUploadFrameMax);
    // May sleep for the offer spacing. The silence clock is started after it, so that wait is not
    // held against the server.
    SendOffer();
    // A server that stays silent while nothing is being sent (no request
    // after the offer, no done after the end) fails the upload after the
    // download's silence limit instead of holding it open for good.
    auto lastHeard = std::chrono::steady_clock::now();
    const auto silenceLimit = std::chrono::milliseconds(m_timings.m_silenceLimitMs);
    while (m_running) {
        const uint8_t* frame = nullptr;
        int r = ReadFrame(m_socket, stream, frame, 30, m_timings.m_senderFrameBudgetMs);
        if (r == kFrameNone) {
            auto now = std::chrono::steady_clock::now();
            // The server has nothing to say while data is flowing, so the clock is pushed forward
            // meanwhile. However long the sending took, the server then has the full limit to
            // answer.
            if (m_dataActive)
                lastHeard = now;
            else if (now - lastHeard > silenceLimit)
                m_running = false;
            continue;
        }
        if (r < 0) {
            m_running = false;
            break;
        }
        // Frames that OnFrame ignores count as a sign of life too.
        lastHeard = std::chrono::steady_clock::now();
        OnFrame(frame, static_cast<size_t>(r));
    }
    // Joined before the final record, so the data thread is no longer using the socket or posting
    // progress when the upload is declared failed.
    if (m_dataThread.joinable())
        m_dataThread.join();
    // Without the server's done frame the upload is not complete, also when
    // every byte went out.
    if (!m_doneReceived) {
        FileTransStatus rec = BaseRecord();
        rec.m_state = FT_STATE_SEND_FAILED;
        PostRecord(rec);
    }
    m_controlEnded.Set();
}

// The lock is held through the sleep, so senders offering at the same moment queue up and are
// spaced one after the other. Stop joins the control thread and thus waits for this sleep as well.
void CxTCPFileSender::SendOffer()
{
    {
        std::lock_guard guard(g_offerLock);
        // Unsigned, so it survives a wrap of the tick count. With a spacing of 1000, a last offer
        // at 5000 and now 5300, since is 300 and the thread sleeps 700.
        uint32_t since = GetTickCount() - g_lastOfferTime;
        if (g_offerSent && since < m_timings.m_offerSpacingMs) {
            // Held back by the spacing: offer once it has passed rather than
            // waiting for a request that would never come.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_timings.m_offerSpacingMs - since));
        }
        g_offerSent = true;
        // Read again after the sleep, since the next sender has to measure from the moment this
        // offer really goes out.
        g_lastOfferTime = GetTickCount();
    }
    uint8_t frame[kOfferFrameSize];
    EncodeHeader(MakeHeader(FILE_FRAME_OFFER, FileTransRange::kSize + FileTransDescriptor::kSize), frame);
    EncodeRange(FileTransRange{0, m_desc.m_size}, frame + FileTransHeader::kSize);
    EncodeDescriptor(m_desc, frame + FileTransHeader::kSize + FileTransRange::kSize);
    SendTimed(m_socket, frame, sizeof(frame), 2000);
}

void CxTCPFileSender::OnFrame(const uint8_t* frame, size_t size)
{
    FileFrameReader reader(frame, size);
    std::optional<FileTransHeader> h = reader.TakeHeader();
    if (!h)
        return;
    if (h->m_type == FILE_FRAME_REQUEST) {
        // Gets the whole frame and parses the header again, because it needs both the id and the
        // range.
        OnRequest(frame, size);
    } else if (h->m_type == FILE_FRAME_DONE) {
        // The id in the done frame replaces the earlier one before BaseRecord is called, so the
        // completion record carries it.
        m_fileId = h->m_fileId;
        m_desc.m_fileId = h->m_fileId;
        FileTransStatus rec = BaseRecord();
        rec.m_percent = 100;
        rec.m_state = FT_STATE_SEND_DONE;
        uint32_t elapsed = Now() - m_startTime;
        rec.m_speed = Speed(m_bytesSent, elapsed == 0 ? 5 : elapsed);
        m_doneReceived = true;
        PostRecord(rec);
    }
}

// Starts sending from the requested offset to the end of the file; the length in the request is
// not looked at. Runs on the control thread, which alone starts the data thread.
void CxTCPFileSender::OnRequest(const uint8_t* frame, size_t size)
{
    FileFrameReader reader(frame, size);
    std::optional<FileTransHeader> h = reader.TakeHeader();
    std::optional<FileTransRange> range = reader.TakeRange();
    if (!h || !range)
        return;
    // A second request while a range is still being sent is not served: the
    // data thread owns the buffer and the position until it ends.
    if (m_dataActive)
        return;
    // An earlier range has been sent but its thread is still joinable, and assigning to a joinable
    // std::thread would terminate the process.
    if (m_dataThread.joinable())
        m_dataThread.join();
    m_fileId = h->m_fileId;
    m_desc.m_fileId = h->m_fileId;
    // An offset equal to the size is allowed: the data thread then has nothing left and sends the
    // end frame straight away.
    if (range->m_offset < 0 || range->m_offset > m_desc.m_size) {
        // Outside the file: the upload fails (the control thread reports it).
        m_running = false;
        ShutdownSocket(m_socket);
        return;
    }
    m_pos = range->m_offset;
    m_end = m_desc.m_size;
    m_blockSize = kUploadBlock;
    // Holds header, range and block in one piece, so kUploadBlock plus those two must fit into
    // kUploadFrameMax.
    m_dataBuf.assign(kUploadFrameMax, 0);
    m_running = true;
    // Set before the thread starts. If the thread set it itself, a second request could slip past
    // the check above in the meantime.
    m_dataActive = true;
    m_dataThread = platform::SpawnThread(&CxTCPFileSender::DataThread, this);
}

void CxTCPFileSender::DataThread()
{
    ResetProgressClock();
    // Starts at the offset, not at 0, so an upload continued at 600000 of 1000000 bytes shows its
    // progress from there.
    m_bytesSent = m_pos;
    constexpr size_t kLead = FileTransHeader::kSize + FileTransRange::kSize;
    while (m_running) {
        int64_t remaining = m_end - m_pos;
        if (remaining == 0) {
            m_bytesSent = m_desc.m_size;
            SendEnd();
            break;
        }
        size_t n = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(m_blockSize)));
        // Reads straight in behind the space left for header and range, so the frame goes out from
        // one buffer without copying the data.
        ssize_t got = pread(m_file, m_dataBuf.data() + kLead, n, m_pos);
        if (got <= 0) {
            // The file ended (or failed) before the size it was offered with.
            break;
        }
        // Built from got, not n, as pread may return less than asked; the next round goes on from
        // the new position. The payload length is 16 bits, so block plus range must stay within
        // 65535.
        EncodeHeader(MakeHeader(FILE_FRAME_DATA, static_cast<uint16_t>(got + FileTransRange::kSize)), m_dataBuf.data());
        EncodeRange(FileTransRange{m_pos, got}, m_dataBuf.data() + FileTransHeader::kSize);
        size_t frameLen = kLead + static_cast<size_t>(got);
        // A frame sent in part leaves the server in the middle of it, and nothing sent afterwards
        // could be read correctly, so the upload ends.
        if (SendTimed(m_socket, m_dataBuf.data(), frameLen, m_timings.m_senderDataBudgetMs) < static_cast<int>(frameLen)) {
            m_running = false;
            break;
        }
        m_bytesSent += got;
        m_pos += got;
        ReportProgress(m_bytesSent, m_desc.m_size, true, false, BaseRecord());
    }
    // Reached with bytes left after a read error, a failed send or Stop. The shutdown wakes the
    // control thread, which would otherwise wait for its read to time out.
    if (m_pos != m_end) {
        FileTransStatus rec = GetCurrentStatus();
        rec.m_fileId = m_fileId;
        rec.m_state = FT_STATE_SEND_FAILED;
        m_running = false;
        ShutdownSocket(m_socket);
        PostRecord(rec);
    }
    // Must stay last: once it is false, OnRequest may join this thread and reuse the buffer and
    // position.
    m_dataActive = false;
}

void CxTCPFileSender::SendEnd()
{
    uint8_t frame[FileTransHeader::kSize];
    EncodeHeader(MakeHeader(FILE_FRAME_END, 0), frame);
    SendTimed(m_socket, frame, sizeof(frame), 5000);
}

// The control thread is joined first because it can still start or join the data thread; after
// that m_dataThread belongs to the caller. Socket and file are closed after both joins, so neither
// thread works on a reused descriptor. Must not be called from either thread.
void CxTCPFileSender::Stop()
{
    m_running = false;
    int sock = m_socket;
    ShutdownSocket(sock);
    if (m_controlThread.joinable())
        m_controlThread.join();
    if (m_dataThread.joinable())
        m_dataThread.join();
    if (sock >= 0) {
        close(sock);
        m_socket = -1;
    }
    if (m_file >= 0) {
        close(m_file);
        m_file = -1;
    }
    m_dataBuf.clear();
    m_dataBuf.shrink_to_fit();
    ResetProgressClock();
    m_bytesSent = 0;
}
