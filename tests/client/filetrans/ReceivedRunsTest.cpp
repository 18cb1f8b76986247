// Byte-run bookkeeping: each byte counts once, the prefix is the gap-free start.
#include "client/filetrans/ReceivedRuns.h"

#include <gtest/gtest.h>

namespace {

// Each step adds a block to the runs of the step before it.
TEST(ReceivedRuns, BlockSequenceTable)
{
    struct Step
    {
        const char* what;
        int64_t start, end;
        int64_t added, total, prefix;
    } steps[] = {
        {"first block", 0, 100, 100, 100, 100},
        {"right behind it", 100, 200, 100, 200, 200},
        {"the same block again", 100, 200, 0, 200, 200},
        {"a gap, then a block", 300, 400, 100, 300, 200},
        {"overlapping the end of the first run", 150, 250, 50, 350, 250},
        {"filling the gap exactly", 250, 300, 50, 400, 400},
        {"a second gap, then a block", 450, 500, 50, 450, 400},
        {"spanning both runs and beyond", 0, 600, 150, 600, 600},
        {"empty block", 700, 700, 0, 600, 600},
        {"another run after a gap", 650, 700, 50, 650, 600},
        {"reaching into the next run", 620, 660, 30, 680, 600},
    };
    CReceivedRuns runs;
    for (const Step& s : steps) {
        EXPECT_EQ(runs.Add(s.start, s.end), s.added) << s.what;
        EXPECT_EQ(runs.Total(), s.total) << s.what;
        EXPECT_EQ(runs.ContiguousPrefix(), s.prefix) << s.what;
    }
    runs.Clear();
    EXPECT_EQ(runs.Total(), 0);
    EXPECT_EQ(runs.Add(10, 20), 10);
    EXPECT_EQ(runs.ContiguousPrefix(), 0); // byte 0 missing
}

} // namespace
