// CTestHttpServer: a scripted HTTP/1.1 server on 127.0.0.1 for tests. Each
// path (without its query) answers with a response given byte for byte, which
// may stop early and close, or stop early and hold the connection open; a
// long body can be made as it is sent.
// One connection at a time; every request's text is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhttp {

struct Response
{
    std::string head;           // status line and header lines, ending in the blank line
    std::string body;
    size_t sendBytes = SIZE_MAX; // of the body; the rest is never sent
    uint64_t padBytes = 0;       // after the whole body, this many bytes of PadByte, made as they go
    bool holdOpen = false;       // after that, keep the connection until the client leaves

    // 200 with Content-Length and the body.
    static Response Ok(const std::string& body);
    // The status line and an empty body with its length.
    static Response Status(int code, const std::string& reason);
    // Byte `index` of the padding.
    static char PadByte(uint64_t index) { return static_cast<char>((index * 131 + index / 65536) & 0xFF); }
};

class CTestHttpServer
{
public:
    CTestHttpServer();
    ~CTestHttpServer();
    CTestHttpServer(const CTestHttpServer&) = delete;
    CTestHttpServer& operator=(const CTestHttpServer&) = delete;

    uint16_t Port() const { return m_port; }
    // Paths without a script answer 404.
    void Serve(const std::string& path, Response response);
    std::vector<std::string> Requests() const;

private:
    void Loop();
    void Handle(int fd);

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    std::map<std::string, Response> m_scripts;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace testhttp
