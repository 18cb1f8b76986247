// Throughput of the TCP engines over loopback against the test file server,
// each beside a raw socket copy of the same bytes in the same 1,384-byte frames.
#include "client/core/TextHelpers.h"
#include "client/filetrans/CxTCPFileRcver.h"
#include "client/filetrans/CxTCPFileSender.h"
#include "platform/MessagePost.h"
#include "testing/fileserver/TestFileServer.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Measures four transfers of one 256 MiB file: download and upload through the engines, and the
// same two done by hand on a blocking socket. A single Fixture, built on first use, holds the
// temporary folder, the source file and the running server, and every benchmark borrows it through
// Shared(). The engine benchmarks poll for completion from the main thread, while the raw ones
// build and parse the frames themselves with the client's own encoders. The engine download also
// runs a raw copy in each iteration, with timing paused, to get its ratio.
constexpr int64_t kFileSize = 256LL << 20;
constexpr int64_t kFileId = 4242;
constexpr size_t kBlock = 1349;
// The bytes ahead of the file data in a data frame: a 19-byte header, then a 16-byte range. With a
// full block that makes 19 + 16 + 1349 = 1384 bytes, of which the header's payload length covers
// 16 + 1349 = 1365.
constexpr size_t kLead = 19 + 16;

// Counts final records; the engines' tokens are simply dropped.
class CFinalCounter : public platform::IMessageTarget
{
public:
    // The handle exists as long as this object does. The benchmarks declare the counter before the
    // engine, so the engine is destroyed first and does not outlive the handle it was given.
    CFinalCounter() { m_hwnd = platform::RegisterMessageTarget(this); }
    ~CFinalCounter() override { platform::UnregisterMessageTarget(m_hwnd); }
    bool Post(HWND, UINT, WPARAM, LPARAM) override
    {
        ++m_posts;
        return true;
    }
    HWND m_hwnd;
    std::atomic<int> m_posts{0};
};

// Declared ahead because the Fixture constructor calls it before its definition further down.
int64_t RawDownloadBytes(uint16_t port, const std::string& path);

struct Fixture
{
    Fixture()
    {
        // mkdtemp replaces the six X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/kiravo_ftbench_XXXXXX";
        m_folder = mkdtemp(tmpl);
        // The data root lies inside the temporary folder, so removing that folder at the end also
        // clears whatever is stored there.
        setenv("KIRAVO_DATA_ROOT", (m_folder + "/data").c_str(), 1);
        std::vector<uint8_t> content(static_cast<size_t>(kFileSize));
        // A fixed seed gives the same file on every run. Each byte comes from bits 16 to 23 of the
        // state, because the low bits of such a generator repeat after short periods. The first
        // state is 3554416254, which yields the byte 220.
        uint32_t x = 12345;
        for (auto& b : content) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        m_source = m_folder + "/source.bin";
        int fd = open(m_source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!write(fd, content.data(), content.size());
        close(fd);
        // The move empties the vector, so the copy on disk must be written before this call. The
        // upload benchmarks read that copy; the downloads get their bytes from the server.
        m_server.AddFile(kFileId, std::move(content));
        m_server.SetStoreUploads(false);
        m_server.Start();
        // One untimed pass so that no benchmark pays for cold buffers and pages.
        RawDownloadBytes(m_server.GetPort(), m_folder + "/raw_download");
    }
    ~Fixture()
    {
        // The server is stopped first, so that it is no longer running when the folder is deleted.
        m_server.Stop();
        std::filesystem::remove_all(m_folder);
    }
    std::string m_folder;
    std::string m_source;
    CTestFileServer m_server;
};

Fixture& Shared()
{
    // Built on the first call and destroyed at program exit. The benchmarks call Shared() ahead of
    // their timed loops, so filling 256 MiB and the warm-up pass are not timed.
    static Fixture fixture;
    return fixture;
}

int ConnectRaw(uint16_t port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address is stored as it comes, so LoopbackIp() has to deliver network byte order; only
    // the port is converted here.
    a.sin_addr.s_addr = CTestFileServer::LoopbackIp();
    connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    return s;
}

// Reads exactly n bytes, since one recv on a stream may return fewer. If 1365 are wanted and 1000
// arrive, the next call asks for 365. A closed connection or an error gives false; n of 0 gives
// true without touching the socket, so a frame without payload passes.
bool RecvAll(int s, uint8_t* p, size_t n)
{
    while (n > 0) {
        ssize_t r = recv(s, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Each timed download is followed by an untimed raw copy of the same frames,
// so the "x_raw_copy" counter compares the two under the same load.
void BM_DownloadThroughRcver(benchmark::State& state)
{
    Fixture& f = Shared();
    std::string into = f.m_folder + "/rcver";
    double engineSeconds = 0;
    double rawSeconds = 0;
    for (auto _ : state) {
        // This clock starts before the engine is built, so engineSeconds covers the same work as
        // the benchmark's own timer: set-up, transfer and Stop().
        auto started = std::chrono::steady_clock::now();
        CFinalCounter wnd;
        CxTCPFileRcver engine;
        engine.SetNotify(wnd.m_hwnd, WM_USER + 132);
        engine.InitRecv(-1, CTestFileServer::LoopbackIp(), f.m_server.GetPort(), Utf8ToWideString(into));
        FileTransDescriptor desc;
        desc.m_fileId = kFileId;
        desc.m_size = kFileSize;
        if (engine.RecvFile(&desc) != 1) {
            state.SkipWithError("download did not start");
            break;
        }
        // Polling once per millisecond keeps the main thread from competing with the engine for
        // CPU, at the price of about a millisecond of extra time per run.
        while (engine.IsRunning())
            usleep(1000);
        engine.Stop();
        state.PauseTiming();
        engineSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The received file is named after its id, 4242. The loop above only shows that the engine
        // ended, so the size on disk decides whether the download was complete.
        if (std::filesystem::file_size(into + "/4242") != static_cast<uintmax_t>(kFileSize))
            state.SkipWithError("download incomplete");
        // Removed so that the next iteration again starts without the file.
        std::filesystem::remove(into + "/4242");
        started = std::chrono::steady_clock::now();
        if (RawDownloadBytes(f.m_server.GetPort(), f.m_folder + "/raw_download") != kFileSize)
            state.SkipWithError("raw copy incomplete");
        rawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
    // Raw time divided by engine time, summed over the iterations: 0.4 s raw against 0.5 s in the
    // engine gives 0.8, so values below 1 mean the engine is the slower. The test avoids a
    // division by zero when the first download did not start.
    if (engineSeconds > 0)
        state.counters["x_raw_copy"] = rawSeconds / engineSeconds;
}

// The same frames read straight off a socket and written to a file; the
// number of file bytes that arrived.
int64_t RawDownloadBytes(uint16_t port, const std::string& path)
{
    std::vector<uint8_t> buf(2800);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int s = ConnectRaw(port);
    uint8_t req[35] = {};
    EncodeHeader(FileTransHeader{kFileId, FILE_FRAME_REQUEST, 16, 0, 0}, req);
    EncodeRange(FileTransRange{0, -1}, req + 19);
    // MSG_NOSIGNAL turns a send on a closed connection into an error return; without it SIGPIPE
    // would end the whole benchmark process.
    send(s, req, sizeof(req), MSG_NOSIGNAL);
    int64_t got = 0;
    // The loop ends once the data ranges add up to the file size, not at a particular closing
    // frame. A connection that breaks earlier leaves the total short, which the callers report as
    // incomplete.
    while (got < kFileSize && RecvAll(s, buf.data(), 19)) {
        FileTransHeader h = DecodeHeader(buf.data());
        if (!RecvAll(s, buf.data() + 19, h.m_payloadLen))
            break;
        if (h.m_type == FILE_FRAME_DATA) {
            // Each block is written at the offset its own range names, so the file position plays
            // no part.
            FileTransRange r = DecodeRange(buf.data() + 19);
            (void)!pwrite(fd, buf.data() + kLead, static_cast<size_t>(r.m_length), r.m_offset);
            got += r.m_length;
        }
    }
    close(s);
    close(fd);
    return got;
}

void BM_DownloadRawCopy(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        if (RawDownloadBytes(f.m_server.GetPort(), f.m_folder + "/raw_download") != kFileSize)
            state.SkipWithError("raw copy incomplete");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BM_UploadThroughSender(benchmark::State& state)
{
    Fixture& f = Shared();
    for (auto _ : state) {
        CFinalCounter wnd;
        CxTCPFileSender engine;
        engine.SetNotify(wnd.m_hwnd, WM_USER + 131);
        if (engine.Connect(-1, CTestFileServer::LoopbackIp(), f.m_server.GetPort()) != 1) {
            state.SkipWithError("no connection");
            break;
        }
        FileTransDescriptor desc;
        engine.SendFile(Utf8ToWideString(f.m_source), &desc);
        // Both end states must be watched, or a failed upload would keep this loop running for
        // good. The state is read again afterwards to tell which of the two it was.
        while (engine.GetCurrentStatus().m_state != FT_STATE_SEND_DONE && engine.GetCurrentStatus().m_state != FT_STATE_SEND_FAILED)
            usleep(1000);
        if (engine.GetCurrentStatus().m_state != FT_STATE_SEND_DONE)
            state.SkipWithError("upload failed");
        engine.Stop();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Offer, request, then the same data frames read from the file and sent
// straight onto the socket, end, done.
void BM_UploadRawCopy(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<uint8_t> buf(1400);
    for (auto _ : state) {
        int fd = open(f.m_source.c_str(), O_RDONLY);
        int s = ConnectRaw(f.m_server.GetPort());
        // 166 bytes: the 19-byte header, then a payload of 147 made of the 16-byte range and a
        // 131-byte descriptor starting at offset 35.
        uint8_t offer[166] = {};
        EncodeHeader(FileTransHeader{0, FILE_FRAME_OFFER, 147, 0, 0}, offer);
        EncodeRange(FileTransRange{0, kFileSize}, offer + 19);
        FileTransDescriptor desc;
        desc.m_size = kFileSize;
        EncodeDescriptor(desc, offer + 35);
        send(s, offer, sizeof(offer), MSG_NOSIGNAL);
        uint8_t req[35];
        bool ok = RecvAll(s, req, sizeof(req));
        // The offer goes out with file id 0. The id found in the server's request is the one that
        // all later frames of this upload carry.
        int64_t id = DecodeHeader(req).m_fileId;
        for (int64_t pos = 0; ok && pos < kFileSize;) {
            size_t n = static_cast<size_t>(std::min<int64_t>(kBlock, kFileSize - pos));
            // Reading straight behind the space kept for header and range lets the whole frame
            // leave in one send without another copy. The last of the 198,989 blocks holds only
            // 644 bytes.
            ssize_t got = pread(fd, buf.data() + kLead, n, pos);
            EncodeHeader(FileTransHeader{id, FILE_FRAME_DATA, static_cast<uint16_t>(16 + got), 0, 0}, buf.data());
            EncodeRange(FileTransRange{pos, got}, buf.data() + 19);
            ok = send(s, buf.data(), kLead + static_cast<size_t>(got), MSG_NOSIGNAL) == static_cast<ssize_t>(kLead + got);
            pos += got;
        }
        uint8_t end[19];
        EncodeHeader(FileTransHeader{id, FILE_FRAME_END, 0, 0, 0}, end);
        send(s, end, sizeof(end), MSG_NOSIGNAL);
        uint8_t done[19];
        // Byte 8, right after the 8-byte file id, is the frame's type. Waiting for this answer
        // keeps the server's handling of the last blocks inside the measured time.
        ok = ok && RecvAll(s, done, sizeof(done)) && done[8] == FILE_FRAME_DONE;
        close(s);
        close(fd);
        if (!ok)
            state.SkipWithError("raw upload failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// One or two runs of 256 MiB each keep every benchmark within a few seconds.
BENCHMARK(BM_DownloadThroughRcver)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
// Real time is used throughout, because socket waits and the work of other threads do not show in
// the main thread's CPU time.
BENCHMARK(BM_DownloadRawCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UploadThroughSender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_UploadRawCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
