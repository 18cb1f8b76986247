// Measures a stream server with a burst of UDP echo datagrams (type 802):
// round trips, loss, jitter and the server's two counters. One reply thread
// per prober; a burst ends at its last echo or when WaitResult times out.
#pragma once

#include "client/core/Thread.h"
#include "platform/Sync.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct ProbeStats
{
    uint32_t m_mean = 0;     // ms; the running sum while the burst goes on
    uint32_t m_counterA = 0; // last echoed u32 at offset 28
    uint32_t m_counterB = 0; // last echoed u32 at offset 32
    uint16_t m_echoValue = 0;
    uint16_t m_min = kNoMin;
    uint16_t m_max = 0;
    uint16_t m_lost = 0;
    uint16_t m_jitter = 0;
    uint32_t m_received = 0;

    static constexpr uint16_t kNoMin = 26367;
};

// The ranking of probed servers: true when x ranks before y. A server whose
// counter A is 0 ranks behind every server with one.
bool ProbeRanksBefore(const ProbeStats& x, const ProbeStats& y);
// (lost * 10000 + jitter + mean) * 100 + B * 100 / A in unsigned 32-bit
// arithmetic; the last term is left out when A is 0.
uint32_t ProbeScore(const ProbeStats& s);

// Stable top-down merge sort: an element moves in front of an earlier one only
// when less(later, earlier).
template <class T, class Less>
void StableMergeSort(std::vector<T>& items, Less less)
{
    if (items.size() < 2)
        return;
    std::vector<T> left(items.begin(), items.begin() + items.size() / 2);
    std::vector<T> right(items.begin() + items.size() / 2, items.end());
    StableMergeSort(left, less);
    StableMergeSort(right, less);
    size_t i = 0, j = 0, k = 0;
    while (i < left.size() && j < right.size())
        items[k++] = less(right[j], left[i]) ? right[j++] : left[i++];
    while (i < left.size())
        items[k++] = left[i++];
    while (j < right.size())
        items[k++] = right[j++];
}

class UdpProber : public CThread
{
public:
    // Opens the socket and starts the reply thread.
    UdpProber();
    ~UdpProber() override;

    void SetClock(std::function<uint32_t()> clock);
    void SetWaitMs(uint32_t ms) { m_waitMs = ms; }

    // Starts a burst of n datagrams to the IPv4 address (network order) and port; returns at once.
    void StartProbe(uint32_t ip, uint16_t port, uint8_t n);
    // Waits for the burst's end (at most the wait time), copies the statistics
    // out and returns the number of echoes received.
    uint32_t WaitResult(ProbeStats& out);

    void Stop() override;
    void Run() override;

private:
    void FinishBurst(); // under m_lock

    std::function<uint32_t()> m_clock;
    uint32_t m_waitMs = 1500;
    int m_sock = -1;
    int m_wake[2] = {-1, -1}; // Stop writes, the reply thread wakes
    std::atomic<bool> m_quit{false};
    platform::Event m_done{true, false};

    std::mutex m_lock; // the burst below
    bool m_active = false;
    uint8_t m_expected = 0;
    uint32_t m_targetIp = 0;
    uint16_t m_targetPort = 0;
    uint16_t m_sequence = 1;
    ProbeStats m_stats;
    std::vector<uint16_t> m_roundTrips;
    std::bitset<256> m_seen;
};
