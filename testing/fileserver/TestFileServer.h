// The file server of the loopback test peer: takes uploads (stores each file
// under the id it gives it and answers done), serves downloads by id over the
// requested range, and can be scripted to misbehave during a download.
// One thread accepts, one thread serves each connection; all stop in Stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CTestFileServer
{
public:
    // What a download connection does once it has served atBytes data bytes.
    enum class Fault {
        kNone,
        kClose,         // closes the connection
        kSilent,        // sends nothing more and keeps the connection open
        kOversizeFrame, // a data frame whose payload length exceeds 2781 bytes
        kRangeOutside,  // data frames with ranges outside the file, then goes on
        kCancel,        // a cancel frame, then closes (held open: nothing more)
        kEndEarly,      // an end frame, then nothing more
        kCutHeader,     // the first 10 bytes of the next data frame's header
        kCutPayload,    // the next data frame's header and half its payload
    };
    struct DownloadScript
    {
        Fault m_fault = Fault::kNone;
        int64_t m_atBytes = 0;
        // After a cut frame or a cancel: keep the connection open and silent
        // instead of closing it.
        bool m_holdOpen = false;
    };
    // Where an upload connection stops talking (and stays open).
    enum class UploadStall {
        kNone,
        kBeforeRequest, // takes the offer, never asks for data
        kBeforeDone,    // takes every frame, never answers the end
    };

    // One frame as it arrived from a client.
    struct Frame
    {
        int64_t m_fileId = 0;
        uint8_t m_type = 0;
        uint32_t m_roomId = 0;
        uint32_t m_userId = 0;
        std::vector<uint8_t> m_raw; // header and payload
    };

    CTestFileServer();
    ~CTestFileServer();
    CTestFileServer(const CTestFileServer&) = delete;
    CTestFileServer& operator=(const CTestFileServer&) = delete;

    // Listens on the IPv4 address (network order; 127.0.0.1 by default) at
    // the given port (0: any free one).
    bool Start(uint16_t port = 0, uint32_t ip = LoopbackIp());
    void Stop();
    uint16_t GetPort() const { return m_port; }
    // 127.0.0.1 in network order.
    static uint32_t LoopbackIp();

    void AddFile(int64_t id, std::vector<uint8_t> bytes);
    std::optional<std::vector<uint8_t>> GetFile(int64_t id);

    // Scripts are used by the download connections in order, one each; a
    // connection without one serves normally.
    void PushDownloadScript(DownloadScript script);
    // File bytes per data frame of a download (1349 by default).
    void SetDownloadBlock(size_t bytes) { m_downloadBlock = bytes; }

    // Upload handling: the range asked of the uploader (length -1: up to
    // the offered size), the id given to the next upload (counting up from
    // there), and whether done is answered after the end frame.
    void SetUploadRequest(int64_t offset, int64_t length);
    void SetNextUploadId(int64_t id) { m_nextUploadId = id; }
    void SetAnswerDone(bool answer) { m_answerDone = answer; }
    // Whether uploads are kept, the file and its data frames in the received
    // frames (benchmarks drop them to save memory).
    void SetStoreUploads(bool store) { m_storeUploads = store; }
    // Closes an upload connection once this many data bytes arrived (-1: never).
    void SetUploadCloseAfter(int64_t bytes) { m_uploadCloseAfter = bytes; }
    void SetUploadStall(UploadStall stall) { m_uploadStall = stall; }
    // A stored upload, as its offer described it.
    struct Upload
    {
        int64_t m_id = 0;      // the id this server gave it
        int64_t m_size = 0;
        std::string m_name;    // UTF-8, as offered
        std::string m_md5;     // the offer's digest text, as offered
        uint32_t m_userId = 0; // the uploader
        uint32_t m_roomId = 0;
    };
    // Called on the upload's connection thread once a stored upload has been
    // answered with done (or would have been); Stop waits for it to return.
    void SetUploadHandler(std::function<void(const Upload&)> handler);
    // Connections accepted and not yet closed by the server.
    int GetOpenConnectionCount();

    std::vector<Frame> GetReceivedFrames();
    int GetConnectionCount() const { return m_connections.load(); }

private:
    struct Connection;
    void AcceptThread();
    void Serve(int sock);
    void ServeDownload(int sock, int64_t id, int64_t offset, int64_t length);
    void ServeUpload(int sock, const Frame& offer);
    bool ReadFrame(int sock, Frame& frame);
    bool SendAll(int sock, const uint8_t* data, size_t len);
    // Reads and drops whatever arrives until the peer closes or Stop.
    void WaitForClose(int sock);
    void Record(const Frame& frame);
    void OnUploadStored(int64_t id, int64_t size, const uint8_t* desc);

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_running{false};
    std::thread m_acceptThread;
    std::mutex m_lock; // files, scripts, frames, workers
    std::map<int64_t, std::shared_ptr<const std::vector<uint8_t>>> m_files;
    std::deque<DownloadScript> m_scripts;
    std::vector<Frame> m_frames;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openSockets;
    std::function<void(const Upload&)> m_uploadHandler;
    size_t m_downloadBlock = 1349;
    int64_t m_uploadOffset = 0;
    int64_t m_uploadLength = -1;
    std::atomic<int64_t> m_nextUploadId{1000};
    std::atomic<bool> m_answerDone{true};
    std::atomic<bool> m_storeUploads{true};
    std::atomic<int64_t> m_uploadCloseAfter{-1};
    std::atomic<UploadStall> m_uploadStall{UploadStall::kNone};
    std::atomic<int> m_connections{0};
};
