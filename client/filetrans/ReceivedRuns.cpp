// Byte-run bookkeeping of the receivers.
#include "client/filetrans/ReceivedRuns.h"

#include <algorithm>
#include <iterator>

// Merges each new block into a sorted map of runs and counts only bytes not seen before. Runs that
// overlap or touch are joined, so the first run alone tells how far the file is complete from byte
// 0.
int64_t CReceivedRuns::Add(int64_t start, int64_t end)
{
    if (end <= start)
        return 0;
    auto it = m_runs.upper_bound(start);
    if (it != m_runs.begin() && std::prev(it)->second >= start) {
        it = std::prev(it);
        // The usual case, a block right behind a run and short of the next
        // one, grows the run in place.
        auto next = std::next(it);
        if (next == m_runs.end() || next->first > end) {
            int64_t added = std::max<int64_t>(0, end - it->second);
            it->second = std::max(it->second, end);
            m_total += added;
            return added;
        }
    }
    int64_t covered = 0;
    int64_t newStart = start;
    int64_t newEnd = end;
    // With runs [0,10) and [20,30), adding [5,25) finds 10 bytes covered, leaves one run [0,30)
    // and returns 10. Using <= also joins a run that starts exactly at end.
    while (it != m_runs.end() && it->first <= end) {
        int64_t lo = std::max(it->first, start);
        int64_t hi = std::min(it->second, end);
        if (hi > lo)
            covered += hi - lo;
        newStart = std::min(newStart, it->first);
        newEnd = std::max(newEnd, it->second);
        it = m_runs.erase(it);
    }
    m_runs[newStart] = newEnd;
    int64_t added = (end - start) - covered;
    m_total += added;
    return added;
}

int64_t CReceivedRuns::ContiguousPrefix() const
{
    auto first = m_runs.begin();
    return (first != m_runs.end() && first->first == 0) ? first->second : 0;
}
