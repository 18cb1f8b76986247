// A client driver process for the tests that run real clients against the
// in-process test peer: the client with a command reader on its stdin, one
// answer line per command on its stdout, its stderr in a log file.
#pragma once

#include "platform/ui/WindowApi.h"
#include "testing/clientdriver/DriverSpawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace windowstest {

constexpr int kDriverStepMs = 10000;

// One client driver process: commands on its stdin, one answer line each on its stdout.
class CDriverProcess
{
public:
    // The driver's stderr goes to `logPath`.
    CDriverProcess(const std::string& name, const std::string& config, const std::string& dataRoot,
                   const std::string& launchUrl, const std::string& logPath)
        : m_name(name)
    {
        const clientdriver::DriverPipes p =
            clientdriver::SpawnDriver(KIRAVO_CLIENT_DRIVER, config, dataRoot, launchUrl, logPath);
        m_pid = p.pid;
        m_in = p.in;
        m_out = p.out;
    }
    ~CDriverProcess()
    {
        if (m_in >= 0)
            close(m_in); // the driver takes the end of its input as "quit"
        if (m_pid > 0 && !WaitExit(10000)) {
            ADD_FAILURE() << m_name << ": the client did not end after its input closed";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    CDriverProcess(const CDriverProcess&) = delete;
    CDriverProcess& operator=(const CDriverProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // The driver's whole answer line ("ok ..." or "err ..."), or "lost ..." when none came in time.
    std::string Ask(const std::string& command, int timeoutMs = kDriverStepMs)
    {
        std::string line = command + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "lost: cannot write " + command;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (size_t eol = m_buffer.find('\n'); eol != std::string::npos) {
                std::string answer = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "lost: no answer to " + command;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[512];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return "lost: the client ended before answering " + command;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // The answer's text after "ok"; a failure is recorded with the command.
    std::string Ok(const std::string& command, int timeoutMs = kDriverStepMs)
    {
        std::string answer = Ask(command, timeoutMs);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << m_name << ": " << command << " -> " << answer;
        return answer.size() > 3 ? answer.substr(3) : std::string();
    }
    // Waits in the client until the query's answer matches.
    bool WaitFor(const std::string& query, const std::string& op, const std::string& value, int ms = kDriverStepMs)
    {
        std::string command = "wait " + std::to_string(ms) + " " + query + " " + op + " " + value;
        std::string answer = Ask(command, ms + 5000);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << m_name << ": " << command << " -> " << answer;
        return answer.rfind("ok", 0) == 0;
    }
    RECT Rect(const std::string& path)
    {
        std::istringstream in(Ok("rect " + path));
        RECT rc{};
        in >> rc.left >> rc.top >> rc.right >> rc.bottom;
        return rc;
    }
    // Ends the client through its main window and waits for the process.
    bool Quit()
    {
        Ok("quit");
        close(m_in);
        m_in = -1;
        return WaitExit(10000);
    }

private:
    bool WaitExit(int ms)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid || r < 0) {
                EXPECT_TRUE(r == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << m_name << ": the client ended with status " << status;
                m_pid = -1;
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    std::string m_name;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

} // namespace windowstest
