// The byte runs of a file that a receiver has written: each byte counts
// once, whatever order and overlap the blocks arrive in.
#pragma once

#include <cstdint>
#include <map>

class CReceivedRuns
{
public:
    void Clear() { m_runs.clear(); m_total = 0; }
    // Adds [start, end); returns how many of its bytes were new.
    int64_t Add(int64_t start, int64_t end);
    int64_t Total() const { return m_total; }
    // End of the run that starts at byte 0 (0 when byte 0 is missing).
    int64_t ContiguousPrefix() const;

private:
    std::map<int64_t, int64_t> m_runs; // start -> end, disjoint and not touching
    int64_t m_total = 0;
};
