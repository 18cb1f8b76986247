// CTestHttpServer on POSIX sockets, with its own request reading.
#include "testing/httpserver/TestHttpServer.h"

#include "platform/SocketIo.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testhttp {
namespace {

// Answers HTTP requests from a table of prepared responses, on one background thread that takes a
// connection, reads its header, replies and closes it. Tests fill the table and read the request
// log from their own threads, so both are guarded by a mutex. Waits for a connection or for
// incoming bytes last at most this many milliseconds before the stop flag is checked again.
constexpr int kSliceMs = 50;

} // namespace

// The length counts only the body. Setting sendBytes or padBytes afterwards does not change the
// head.
Response Response::Ok(const std::string& body)
{
    Response r;
    r.head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    r.body = body;
    return r;
}

Response Response::Status(int code, const std::string& reason)
{
    Response r;
    r.head = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: 0\r\n\r\n";
    return r;
}

// The port is left zero, so the system picks a free one. The socket already listens when the
// constructor returns, so a client can connect at once. If the set-up fails, Port() stays 0.
CTestHttpServer::CTestHttpServer()
{
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_listen >= 0 && bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(m_listen, 8) == 0 && getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        m_port = ntohs(addr.sin_port);
    m_thread = std::thread(&CTestHttpServer::Loop, this);
}

// The thread is joined before the socket is closed, because Loop still polls it until then.
CTestHttpServer::~CTestHttpServer()
{
    m_stop = true;
    m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
}

// Replaces the path's earlier response and stays in force for repeated requests. Handle works on a
// copy, so an answer under way does not change.
void CTestHttpServer::Serve(const std::string& path, Response response)
{
    std::lock_guard guard(m_lock);
    m_scripts[path] = std::move(response);
}

std::vector<std::string> CTestHttpServer::Requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void CTestHttpServer::Loop()
{
    while (!m_stop && m_listen >= 0) {
        pollfd pfd{m_listen, POLLIN, 0};
        if (poll(&pfd, 1, kSliceMs) <= 0)
            continue;
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Handle(fd);
        close(fd);
    }
}

void CTestHttpServer::Handle(int fd)
{
    // The request: bytes up to the blank line.
    std::string request;
    // Stops at the blank line or once 64 KiB have arrived. A client that leaves earlier is neither
    // logged nor answered.
    while (!m_stop && request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, kSliceMs) <= 0)
            continue;
        char buf[1024];
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0)
            return;
        request.append(buf, static_cast<size_t>(got));
    }
    Response response = Response::Status(404, "Not Found");
    {
        std::lock_guard guard(m_lock);
        // Logged before the answer goes out, so a test that has its response also finds the
        // request in Requests().
        m_requests.push_back(request);
        // "GET <path>[?query] HTTP/1.1"
        size_t start = request.find(' ');
        size_t end = start == std::string::npos ? start : request.find(' ', start + 1);
        if (end != std::string::npos) {
            std::string target = request.substr(start + 1, end - start - 1);
            // "/a?x=1" is looked up as "/a". Without a question mark, find gives npos and substr
            // keeps the whole target.
            auto it = m_scripts.find(target.substr(0, target.find('?')));
            if (it != m_scripts.end())
                response = it->second;
        }
    }
    // Ok("hello") with sendBytes 2 announces five bytes but sends "he", which gives the client a
    // short body.
    size_t bodyBytes = std::min(response.sendBytes, response.body.size());
    if (!platform::SendAll(fd, reinterpret_cast<const uint8_t*>(response.head.data()), response.head.size())
        || !platform::SendAll(fd, reinterpret_cast<const uint8_t*>(response.body.data()), bodyBytes))
        return;
    if (bodyBytes == response.body.size()) {
        std::string chunk;
        // Made in pieces to keep memory small: 100000 bytes go out as 65536 and 34464.
        for (uint64_t sent = 0; sent < response.padBytes && !m_stop;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(65536, response.padBytes - sent));
            chunk.resize(n);
            // Uses the position in the whole padding, not in the piece, so the bytes don't depend
            // on how it is split.
            for (size_t i = 0; i < n; ++i)
                chunk[i] = Response::PadByte(sent + i);
            if (!platform::SendAll(fd, reinterpret_cast<const uint8_t*>(chunk.data()), n))
                return;
            sent += n;
        }
    }
    // While this lasts, further clients wait in the listen queue, as the same thread accepts them.
    while (response.holdOpen && !m_stop) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, kSliceMs) > 0) {
            char buf[256];
            if (recv(fd, buf, sizeof buf, 0) <= 0)
                return; // the client left
        }
    }
}

} // namespace testhttp
