// Echo bursts to stream servers and their statistics.
#include "client/protocol/UdpProber.h"

#include "client/core/LogFile.h"
#include "client/protocol/CommandPayloads.h"
#include "client/protocol/DatagramDecoders.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Measures stream servers by sending a numbered burst of datagrams to one address and timing the
// echoes, then ranks the results, a lower score being better. The constructor starts a thread that
// receives echoes; a caller uses StartProbe and then WaitResult for one target at a time. Both
// sides share the burst's state under m_lock, and m_done wakes the waiter when the last expected
// echo is in. Stop must end the thread before the socket and the pipe are closed.
uint32_t ProbeScore(const ProbeStats& s)
{
    uint32_t lost = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s.m_lost)));
    uint32_t jitter = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s.m_jitter)));
    // Loss dominates: one lost echo weighs as much as 10000 ms of mean. With 1 lost, jitter 5,
    // mean 40 and counters A 200 and B 50, the score is 10045 * 100 + 25 = 1004525.
    uint32_t score = (lost * 10000u + jitter + s.m_mean) * 100u;
    if (s.m_counterA != 0)
        score += s.m_counterB * 100u / s.m_counterA;
    return score;
}

bool ProbeRanksBefore(const ProbeStats& x, const ProbeStats& y)
{
    // The counters are copied from echoes, so a zero counter A stands for a server that gave no
    // answer. Such a server ranks behind one that did, whatever the scores.
    const bool xAnswered = x.m_counterA != 0;
    const bool yAnswered = y.m_counterA != 0;
    if (xAnswered != yAnswered)
        return xAnswered;
    // A server whose counters are equal does not go before one whose B is below its A, even with
    // the lower score.
    return (x.m_counterB != x.m_counterA || y.m_counterB >= y.m_counterA) && ProbeScore(x) < ProbeScore(y);
}

UdpProber::UdpProber() : m_clock([] { return GetTickCount(); })
{
    // Without a socket the object still works in form: Run returns at once, StartProbe sends
    // nothing and WaitResult reports 0 echoes after its full wait.
    m_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_sock < 0)
        CLogFile::GetInstance().Write(L"Error : cannot create the probe socket, errno=%d", errno);
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wake[0] = m_wake[1] = -1;
    Start();
}

UdpProber::~UdpProber()
{
    Stop();
    if (m_sock >= 0)
        close(m_sock);
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
}

void UdpProber::SetClock(std::function<uint32_t()> clock)
{
    // Run calls the clock under the same lock. Changing it during a burst would mix two time bases
    // in the round trips.
    std::lock_guard guard(m_lock);
    m_clock = std::move(clock);
}

void UdpProber::Stop()
{
    // The flag is set before the byte is written, so the woken thread sees it. The byte is not
    // read back, which keeps the pipe readable and poll from sleeping again.
    m_quit = true;
    if (m_wake[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t put = write(m_wake[1], &byte, 1);
    }
    if (IsRunning())
        WaitForEnd(platform::Event::kInfinite);
}

void UdpProber::StartProbe(uint32_t ip, uint16_t port, uint8_t n)
{
    uint16_t sequence;
    uint32_t now;
    {
        // The state is complete before the first datagram leaves, so a fast echo finds its burst.
        // The new sequence number makes late echoes of the previous burst fail the test in Run.
        std::lock_guard guard(m_lock);
        m_done.Reset();
        m_active = true;
        m_expected = n;
        m_stats = ProbeStats();
        m_roundTrips.clear();
        m_seen.reset();
        m_targetIp = ip;
        m_targetPort = port;
        sequence = ++m_sequence;
        now = m_clock();
    }
    if (m_sock < 0)
        return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip;
    uint8_t datagram[kProbeDatagramSize];
    // The test for zero ends the loop for n = 255, where i wraps from 255 to 0 and would stay
    // within the limit. A datagram that could not be sent simply counts as lost.
    for (uint8_t i = 1; i <= n && i != 0; ++i) {
        BuildProbeDatagram(datagram, sequence, i, n, now);
        sendto(m_sock, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
}

void UdpProber::Run()
{
    uint8_t buffer[1500];
    // Asleep between bursts: the thread wakes for an echo or for Stop only
    // (without the wake pipe it looks at the flag every 50 ms instead).
    const int timeoutMs = m_wake[0] >= 0 ? -1 : 50;
    while (!m_quit && m_sock >= 0) {
        pollfd p[2] = {{m_sock, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        int ready = poll(p, m_wake[0] >= 0 ? 2 : 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        if (ready == 0 || p[0].revents == 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        ssize_t got = recvfrom(m_sock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == ECONNREFUSED))
            continue;
        if (got < 0)
            break;
        ProbeEcho echo;
        if (!DecodeProbeEcho(buffer, static_cast<size_t>(got), echo))
            continue;
        const uint16_t sequence = echo.m_sequence;
        const uint8_t index = echo.m_index;

        std::lock_guard guard(m_lock);
        // Only echoes of the current burst from its target count.
        if (!m_active || sequence != m_sequence || from.sin_addr.s_addr != m_targetIp ||
            ntohs(from.sin_port) != m_targetPort || index == 0 || index > m_expected || m_seen.test(index))
            continue;
        // Marks the index as seen, so a duplicated echo is not counted twice and m_received cannot
        // exceed m_expected.
        m_seen.set(index);
        // Unsigned subtraction stays right when the millisecond clock wraps: sent at 4294967290
        // and received at 10 gives 16.
        uint32_t roundTrip = m_clock() - echo.m_sendTime;
        m_stats.m_received++;
        m_roundTrips.push_back(static_cast<uint16_t>(roundTrip));
        m_stats.m_counterA = echo.m_counterA;
        m_stats.m_counterB = echo.m_counterB;
        m_stats.m_echoValue = echo.m_echoValue;
        // Holds the sum of the round trips while the burst runs; FinishBurst turns it into the
        // mean.
        m_stats.m_mean += roundTrip;
        m_stats.m_min = std::min<uint16_t>(m_stats.m_min, static_cast<uint16_t>(roundTrip));
        m_stats.m_max = std::max<uint16_t>(m_stats.m_max, static_cast<uint16_t>(roundTrip));
        char ip[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, ip, sizeof(ip));
        CLogFile::GetInstance().Write(L"seq = %d, cur = %d, total = %d, es = %d, rcved = %d, totalrout = %d, ip = %S\r\n",
                                      sequence, index, echo.m_count, roundTrip, m_stats.m_received, m_stats.m_mean, ip);
        if (m_stats.m_received >= m_expected) {
            FinishBurst();
            m_done.Set();
        }
    }
}

// Called with m_lock held. The m_active test makes a second call harmless, as WaitResult calls it
// even after Run has closed a full burst.
void UdpProber::FinishBurst()
{
    if (!m_active)
        return;
    m_active = false;
    m_stats.m_lost = static_cast<uint16_t>(m_expected - std::min<uint32_t>(m_stats.m_received, m_expected));
    m_stats.m_mean = m_stats.m_received ? m_stats.m_mean / m_stats.m_received : m_stats.m_mean;
    m_stats.m_jitter = 0;
    if (!m_roundTrips.empty()) {
        uint64_t sum = 0;
        for (uint16_t t : m_roundTrips)
            sum += t;
        m_stats.m_mean = static_cast<uint32_t>(sum / m_roundTrips.size());
        double squares = 0;
        for (uint16_t t : m_roundTrips) {
            double d = static_cast<double>(t) - m_stats.m_mean;
            squares += d * d;
        }
        // Standard deviation around the truncated mean, rounded to whole milliseconds: 10, 20 and
        // 30 give mean 20 and jitter 8.
        m_stats.m_jitter = static_cast<uint16_t>(std::floor(std::sqrt(squares / m_roundTrips.size()) + 0.5));
    }
}

uint32_t UdpProber::WaitResult(ProbeStats& out)
{
    // Waits without the lock, which Run needs to record echoes. After a timeout the burst is
    // closed with what has arrived, and the missing echoes count as lost.
    m_done.Wait(m_waitMs);
    std::lock_guard guard(m_lock);
    FinishBurst(); // a late echo can no longer change what is copied
    out = m_stats;
    return m_stats.m_received;
}
