// The loopback test peer's file server.
#include "testing/fileserver/TestFileServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Speaks a framed binary protocol over TCP: a 19-byte header, then up to 65535 payload bytes. The
// accept thread gives each connection its own thread, whose first frame decides whether it becomes
// a download, an upload or is closed. Downloads and uploads meet in the file map, so a stored
// upload can be fetched by its new id. One mutex guards the maps, lists and upload handler, and is
// released before network waits. Socket waits run in short polls that recheck the running flag,
// which is how Stop ends them.
constexpr size_t kHeader = 19;
constexpr uint8_t kRequest = 1, kOffer = 2, kData = 3, kEnd = 6, kDone = 7, kCancel = 11;

// Writes the low byte first, so 0x0102 goes out as 02 01 and six zero bytes. The shift works on
// the unsigned value, and -1 becomes eight FF bytes that Get64 turns back into -1.
void Put64(uint8_t* p, int64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
int64_t Get64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}
uint32_t Get32(const uint8_t* p)
{
    // The top byte is widened to unsigned before its shift, because a value of 0x80 or more
    // shifted by 24 would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Header: 0 i64 file id, 8 u8 type, 9 u16 payload length, 11 u32 room, 15 u32 user.
void PutHeader(uint8_t* p, int64_t id, uint8_t type, uint16_t payload)
{
    Put64(p, id);
    p[8] = type;
    p[9] = static_cast<uint8_t>(payload);
    p[10] = static_cast<uint8_t>(payload >> 8);
    // Room and user, four bytes each, go out as zero in each frame this server builds.
    memset(p + 11, 0, 8);
}

} // namespace

CTestFileServer::CTestFileServer() = default;

CTestFileServer::~CTestFileServer()
{
    Stop();
}

uint32_t CTestFileServer::LoopbackIp()
{
    return htonl(INADDR_LOOPBACK);
}

// Takes the port in host order but the address in network order. It returns false if the server
// already runs or a socket call fails, and leaves no descriptor open then. After Stop it can be
// called again, with the files and recorded frames still there.
bool CTestFileServer::Start(uint16_t port, uint32_t ip)
{
    if (m_running)
        return false;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return false;
    int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = ip;
    socklen_t len = sizeof(addr);
    // The address is read back after the bind because port 0 lets the system choose, and m_port
    // must hold the real number.
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_listen, 16) != 0
        || getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_port = ntohs(addr.sin_port);
    // Set before the thread starts, since AcceptThread leaves its loop as soon as it sees false.
    m_running = true;
    m_acceptThread = std::thread(&CTestFileServer::AcceptThread, this);
    return true;
}

// Can be called repeatedly, and the destructor relies on that. The accept thread is joined first,
// so no worker or socket can be added while the lists are being emptied.
void CTestFileServer::Stop()
{
    m_running = false;
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(m_lock);
        // Wakes workers blocked on their peer. The descriptors are only shut down here; each
        // worker closes its own in Serve.
        for (int s : m_openSockets)
            shutdown(s, SHUT_RDWR);
        // The threads are moved out so that the joins happen without the lock. Serve needs the
        // lock to finish, so joining while holding it would deadlock.
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        t.join();
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
    }
}

// Replaces a file already stored under the id. A download in progress holds its own shared pointer
// and goes on serving the old bytes.
void CTestFileServer::AddFile(int64_t id, std::vector<uint8_t> bytes)
{
    std::lock_guard guard(m_lock);
    m_files[id] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

std::optional<std::vector<uint8_t>> CTestFileServer::GetFile(int64_t id)
{
    std::lock_guard guard(m_lock);
    auto it = m_files.find(id);
    if (it == m_files.end())
        return std::nullopt;
    return *it->second;
}

void CTestFileServer::PushDownloadScript(DownloadScript script)
{
    std::lock_guard guard(m_lock);
    m_scripts.push_back(script);
}

void CTestFileServer::SetUploadRequest(int64_t offset, int64_t length)
{
    std::lock_guard guard(m_lock);
    m_uploadOffset = offset;
    m_uploadLength = length;
}

void CTestFileServer::SetUploadHandler(std::function<void(const Upload&)> handler)
{
    std::lock_guard guard(m_lock);
    m_uploadHandler = std::move(handler);
}

std::vector<CTestFileServer::Frame> CTestFileServer::GetReceivedFrames()
{
    std::lock_guard guard(m_lock);
    return m_frames;
}

// Takes m_lock itself, so callers must not hold it. Frames of parallel connections are kept in the
// order in which they get the lock.
void CTestFileServer::Record(const Frame& frame)
{
    std::lock_guard guard(m_lock);
    m_frames.push_back(frame);
}

void CTestFileServer::AcceptThread()
{
    while (m_running) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        int sock = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (sock < 0)
            continue;
        int one = 1;
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        ++m_connections;
        // Held while both lists grow, so a worker that finishes at once still waits here and finds
        // its socket in m_openSockets when it removes it.
        std::lock_guard guard(m_lock);
        m_openSockets.push_back(sock);
        m_workers.emplace_back(&CTestFileServer::Serve, this, sock);
    }
}

// Sends everything or returns false, either on a socket error or when Stop comes with bytes left.
// Partial sends move the pointer on and continue. An empty buffer counts as success.
bool CTestFileServer::SendAll(int sock, const uint8_t* data, size_t len)
{
    while (len > 0 && m_running) {
        pollfd p{sock, POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = send(sock, data, len, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= static_cast<size_t>(n);
    }
    return len == 0;
}

// Blocks until a whole frame has arrived. It returns false if the peer closes, the read fails or
// the server stops, even halfway through a frame, and the frame's contents are then incomplete.
bool CTestFileServer::ReadFrame(int sock, Frame& frame)
{
    auto readExact = [&](uint8_t* to, size_t len) {
        while (len > 0) {
            if (!m_running)
                return false;
            pollfd p{sock, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(sock, to, len, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            to += n;
            len -= static_cast<size_t>(n);
        }
        return true;
    };
    frame.m_raw.assign(kHeader, 0);
    if (!readExact(frame.m_raw.data(), kHeader))
        return false;
    const uint8_t* h = frame.m_raw.data();
    frame.m_fileId = Get64(h);
    frame.m_type = h[8];
    uint16_t payload = static_cast<uint16_t>(h[9] | (h[10] << 8));
    frame.m_roomId = Get32(h + 11);
    frame.m_userId = Get32(h + 15);
    // The resize may move the buffer, so h must not be used after it. The payload length is 16
    // bits wide, which limits a frame to 65554 bytes.
    frame.m_raw.resize(kHeader + payload);
    return readExact(frame.m_raw.data() + kHeader, payload);
}

void CTestFileServer::Serve(int sock)
{
    Frame first;
    if (ReadFrame(sock, first)) {
        Record(first);
        // The size checks guard the fixed offsets read later: 35 bytes for a request's range, 166
        // for an offer with its range and descriptor. Shorter frames and other types are recorded,
        // then the connection closes.
        if (first.m_type == kRequest && first.m_raw.size() >= kHeader + 16)
            ServeDownload(sock, first.m_fileId, Get64(first.m_raw.data() + kHeader),
                          Get64(first.m_raw.data() + kHeader + 8));
        else if (first.m_type == kOffer && first.m_raw.size() >= kHeader + 16 + 131)
            ServeUpload(sock, first);
    }
    std::lock_guard guard(m_lock);
    // Removed under the same lock as the close. Otherwise Stop could shut down a descriptor number
    // that the system had already given to something else.
    m_openSockets.erase(std::find(m_openSockets.begin(), m_openSockets.end(), sock));
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

void CTestFileServer::ServeDownload(int sock, int64_t id, int64_t offset, int64_t length)
{
    std::shared_ptr<const std::vector<uint8_t>> file;
    DownloadScript script;
    {
        std::lock_guard guard(m_lock);
        auto it = m_files.find(id);
        // An unknown id gets no answer, only the close, and uses up no script. A bad range,
        // checked further down, has already used one.
        if (it == m_files.end())
            return;
        file = it->second;
        if (!m_scripts.empty()) {
            script = m_scripts.front();
            m_scripts.pop_front();
        }
    }
    const int64_t fileSize = static_cast<int64_t>(file->size());
    if (offset < 0 || offset > fileSize || length < -1)
        return;
    // Length -1 asks for the rest of the file.
    const int64_t size = (length == -1 || length > fileSize - offset) ? fileSize : offset + length;

    // Frames are batched into larger sends; the client sees the same bytes.
    std::vector<uint8_t> batch;
    batch.reserve(64 * 1024);
    auto flush = [&] {
        bool ok = SendAll(sock, batch.data(), batch.size());
        batch.clear();
        return ok;
    };
    // Appends one data frame: header, then start and length of the range, then the bytes.
    // Positions are kept as offsets because the resize can move the batch. The 16-bit payload
    // length limits n to 65519.
    auto addData = [&](int64_t at, int64_t n, const uint8_t* bytes) {
        size_t base = batch.size();
        batch.resize(base + kHeader + 16 + static_cast<size_t>(n));
        PutHeader(batch.data() + base, id, kData, static_cast<uint16_t>(16 + n));
        Put64(batch.data() + base + kHeader, at);
        Put64(batch.data() + base + kHeader + 8, n);
        if (n > 0)
            memcpy(batch.data() + base + kHeader + 16, bytes, static_cast<size_t>(n));
    };
    auto addControl = [&](uint8_t type) {
        size_t base = batch.size();
        batch.resize(base + kHeader);
        PutHeader(batch.data() + base, id, type, 0);
    };
    auto waitForClose = [&] { WaitForClose(sock); };

    bool faultPending = script.m_fault != Fault::kNone;
    int64_t pos = offset;
    while (m_running) {
        int64_t served = pos - offset;
        // Tested before the end-of-range check, so a fault placed exactly at the end still
        // happens. One placed beyond the range never does, and m_atBytes 0 acts before any data.
        if (faultPending && served >= script.m_atBytes) {
            faultPending = false;
            switch (script.m_fault) {
            case Fault::kClose:
                flush();
                return;
            case Fault::kSilent:
                flush();
                waitForClose();
                return;
            case Fault::kOversizeFrame: {
                size_t base = batch.size();
                // The filler covers header and payload, then the header and a matching range of
                // 2984 bytes are written over it. Only the frame's size is out of the ordinary.
                batch.resize(base + kHeader + 3000, 0xAB);
                PutHeader(batch.data() + base, id, kData, 3000);
                Put64(batch.data() + base + kHeader, 0);
                Put64(batch.data() + base + kHeader + 8, 3000 - 16);
                flush();
                waitForClose();
                return;
            }
            case Fault::kRangeOutside: {
                static const uint8_t junk[64] = {0xEE};
                addData(fileSize, 16, junk);     // starts at the end
                addData(fileSize - 8, 16, junk); // runs past the end
                addData(-16, 16, junk);        // negative offset
                size_t base = batch.size();    // negative length
                batch.resize(base + kHeader + 16);
                PutHeader(batch.data() + base, id, kData, 16);
                Put64(batch.data() + base + kHeader, 0);
                Put64(batch.data() + base + kHeader + 8, -1);
                // Leaves only the switch, so the proper data follows in the same batch. pos has
                // not moved, so these frames don't count as served.
                break;
            }
            case Fault::kCancel:
                // As a server does: the cancel, then its close (or, held
                // open, silence).
                addControl(kCancel);
                flush();
                if (script.m_holdOpen)
                    waitForClose();
                return;
            case Fault::kEndEarly:
                addControl(kEnd);
                flush();
                waitForClose();
                return;
            case Fault::kCutHeader:
            case Fault::kCutPayload: {
                // The next data frame is built whole (at the end of the range:
                // the file's first block again), then only its start goes out.
                int64_t at = pos < size ? pos : 0;
                int64_t n = std::min<int64_t>(static_cast<int64_t>(m_downloadBlock), (pos < size ? size : fileSize) - at);
                size_t base = batch.size();
                addData(at, n, file->data() + at);
                // Ten bytes carry the id, the type and the low length byte. For a payload cut with
                // 1349 file bytes, 19 + (16 + 1349) / 2 = 701 bytes go out. Whole frames already
                // in the batch stay ahead of it.
                size_t cut = script.m_fault == Fault::kCutHeader ? 10 : kHeader + (16 + static_cast<size_t>(n)) / 2;
                batch.resize(base + cut);
                flush();
                if (script.m_holdOpen)
                    waitForClose();
                return;
            }
            case Fault::kNone:
                break;
            }
        }
        if (pos >= size)
            break;
        int64_t n = std::min<int64_t>(static_cast<int64_t>(m_downloadBlock), size - pos);
        // Shortens the frame so that the fault comes at the exact byte. With m_atBytes 2000 and
        // blocks of 1349, the frames carry 1349 and 651 bytes.
        if (faultPending && script.m_atBytes > served)
            n = std::min(n, script.m_atBytes - served);
        addData(pos, n, file->data() + pos);
        pos += n;
        // A default frame is 1384 bytes, so the batch goes out after 45 of them, at 62280 bytes,
        // still within the reserved space.
        if (batch.size() >= 60 * 1024 && !flush())
            return;
    }
    addControl(kEnd);
    if (!flush())
        return;
    // After the end frame the client is left to close first.
    waitForClose();
}

// Descriptor: 0 i64 id, 8 name (64, NUL-terminated), 72 i64 size, 80 u8 kind,
// 81 u8 sub-kind, 82 MD5 text (33, NUL-terminated), 115 u32 user, 119 u32 room,
// 123 u32 task id, 127 u32 second task id.
void CTestFileServer::OnUploadStored(int64_t id, int64_t size, const uint8_t* desc)
{
    std::function<void(const Upload&)> handler;
    {
        std::lock_guard guard(m_lock);
        // Copied so that the handler runs without the lock and may itself call methods such as
        // GetFile.
        handler = m_uploadHandler;
    }
    if (!handler)
        return;
    auto text = [](const uint8_t* p, size_t max) {
        size_t n = 0;
        // The limit keeps a field without a NUL from running into the next one.
        while (n < max && p[n] != 0)
            ++n;
        return std::string(reinterpret_cast<const char*>(p), n);
    };
    Upload upload;
    upload.m_id = id;
    upload.m_size = size;
    upload.m_name = text(desc + 8, 64);
    upload.m_md5 = text(desc + 82, 33);
    upload.m_userId = Get32(desc + 115);
    upload.m_roomId = Get32(desc + 119);
    handler(upload);
}

void CTestFileServer::WaitForClose(int sock)
{
    uint8_t sink[4096];
    while (m_running) {
        pollfd p{sock, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        // Zero means the peer closed or Stop shut the socket down; both end the wait.
        if (recv(sock, sink, sizeof(sink), 0) <= 0)
            return;
    }
}

int CTestFileServer::GetOpenConnectionCount()
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_openSockets.size());
}

void CTestFileServer::ServeUpload(int sock, const Frame& offer)
{
    // Offer payload: range {0, size}, then the 131-byte descriptor (size at 72).
    const uint8_t* desc = offer.m_raw.data() + kHeader + 16;
    int64_t size = Get64(desc + 72);
    // The offered size decides an allocation below, so negative sizes and those above 1 GiB end
    // the connection unanswered.
    if (size < 0 || size > (int64_t{1} << 30))
        return;
    // Atomic, so parallel uploads get different ids. A stalled upload uses one up too.
    int64_t id = m_nextUploadId++;
    if (m_uploadStall == UploadStall::kBeforeRequest) {
        WaitForClose(sock);
        return;
    }
    int64_t reqOffset, reqLength;
    {
        std::lock_guard guard(m_lock);
        reqOffset = m_uploadOffset;
        reqLength = m_uploadLength < 0 ? size - reqOffset : m_uploadLength;
    }
    uint8_t req[kHeader + 16];
    PutHeader(req, id, kRequest, 16);
    Put64(req + kHeader, reqOffset);
    Put64(req + kHeader + 8, reqLength);
    if (!SendAll(sock, req, sizeof(req)))
        return;

    // Read once, so a change of the setting midway cannot separate the buffer's size from the
    // later decisions to write into it.
    const bool store = m_storeUploads;
    std::vector<uint8_t> content(store ? static_cast<size_t>(size) : 0);
    int64_t got = 0;
    Frame frame;
    while (m_running && ReadFrame(sock, frame)) {
        if (frame.m_type == kData) {
            Frame head = frame;
            if (frame.m_raw.size() < kHeader + 16)
                continue;
            int64_t at = Get64(frame.m_raw.data() + kHeader);
            int64_t n = Get64(frame.m_raw.data() + kHeader + 8);
            // The range must lie inside the offered size and match the payload exactly: at 900 of
            // 1000, n may be at most 100. Frames that fail are dropped without being recorded or
            // counted.
            if (at < 0 || n < 0 || at > size || n > size - at
                || static_cast<size_t>(n) != frame.m_raw.size() - kHeader - 16)
                continue;
            if (store && n > 0)
                memcpy(content.data() + at, frame.m_raw.data() + kHeader + 16, static_cast<size_t>(n));
            // Counts bytes received, so a range sent twice counts twice towards the close limit.
            got += n;
            head.m_raw.resize(kHeader + 16); // the frame's header and range only
            if (store)
                Record(head);
            int64_t closeAfter = m_uploadCloseAfter;
            if (closeAfter >= 0 && got >= closeAfter)
                return;
        } else {
            Record(frame);
            if (frame.m_type == kEnd) {
                // Stored before done is sent, so a client that has seen done can fetch the file at
                // once. Parts that were never sent stay zero, since got is not compared with size.
                if (store)
                    AddFile(id, std::move(content));
                if (m_uploadStall == UploadStall::kBeforeDone) {
                    WaitForClose(sock);
                    return;
                }
                if (m_answerDone) {
                    uint8_t done[kHeader];
                    PutHeader(done, id, kDone, 0);
                    SendAll(sock, done, sizeof(done));
                }
                // Runs even if done was switched off or could not be sent. desc points into the
                // offer, which Serve keeps alive, not into the reused frame.
                if (store)
                    OnUploadStored(id, size, desc);
                return;
            }
        }
    }
}
