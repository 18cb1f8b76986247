// Status records: posting as tokens, claiming back, freeing, and the progress cadence.
#include "FileTransTestUtil.h"

#include "client/filetrans/CxFileTransBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks how the base of a transfer engine turns status reports into window messages that carry a
// token instead of the record itself. A small engine posts through PostRecord or ReportProgress, a
// recording window collects the messages, and the tests hand the tokens to ClaimStatus or
// FreeStatus. The posting engine holds a record until one of these takes it or the engine is
// destroyed, and PostedCount shows how many are still held. Time comes from m_now, so the cadence
// tests move the clock by hand.
constexpr UINT kMsg = WM_USER + 132;

// An engine whose only job is to report; the clock is the test's.
class CReportingEngine : public CxFileTransBase
{
public:
    // The lambda reads m_now again at each call, so adding to m_now is all a test does to let time
    // pass for the base class.
    CReportingEngine() { SetClock([this] { return m_now; }); }
    int Connect(int, uint32_t, uint16_t) override { return -1; }
    int SendFile(const std::wstring&, FileTransDescriptor*) override { return -1; }
    int InitRecv(int, uint32_t, uint16_t, const std::wstring&) override { return -1; }
    int RecvFile(const FileTransDescriptor*) override { return -1; }
    void Stop() override {}

    void Post(uint16_t state, int32_t error = 0)
    {
        // The code goes into the inherited m_error and not into rec, yet the claimed record
        // carries it: the base supplies that field itself.
        m_error = error;
        FileTransStatus rec;
        rec.m_fileId = 9;
        rec.m_state = state;
        PostRecord(rec);
    }
    void StartClock() { ResetProgressClock(); }
    // With ge set, more bytes than the size also count as complete, as with 3100 of 3000 in the
    // last test.
    void Progress(int64_t moved, int64_t size, bool ge = false) { ReportProgress(moved, size, true, ge, FileTransStatus{}); }

    uint32_t m_now = 1000;
};

TEST(CxFileTransBase, ClaimedRecordCarriesTheErrorAndIsFreedOnce)
{
    CRecordingWindow wnd;
    CReportingEngine engine;
    engine.SetNotify(wnd.Handle(), kMsg);
    engine.Post(FT_STATE_RECV_FAILED, -500);
    ASSERT_TRUE(wnd.WaitForCount(1));
    auto msg = wnd.Messages()[0];
    EXPECT_EQ(msg.m_msg, kMsg);
    EXPECT_EQ(engine.PostedCount(), 1u);

    FileTransStatus rec;
    ASSERT_TRUE(engine.ClaimStatus(msg.m_token, rec));
    EXPECT_EQ(rec.m_state, FT_STATE_RECV_FAILED);
    EXPECT_EQ(rec.m_error, -500);
    EXPECT_EQ(rec.m_fileId, 9);
    EXPECT_FALSE(engine.ClaimStatus(msg.m_token, rec)); // the second call finds nothing
    // The claim already took the record out, so this free finds nothing and the count stays at
    // zero.
    engine.FreeStatus(msg.m_token);
    EXPECT_EQ(engine.PostedCount(), 0u);
}

TEST(CxFileTransBase, OnlyThePostingEngineHoldsItsRecord)
{
    CRecordingWindow wnd;
    CReportingEngine a, b;
    a.SetNotify(wnd.Handle(), kMsg);
    b.SetNotify(wnd.Handle(), kMsg);
    a.Post(FT_STATE_PROGRESS);
    ASSERT_TRUE(wnd.WaitForCount(1));
    LPARAM token = wnd.Messages()[0].m_token;
    FileTransStatus rec;
    // The wrong engine tries to free first. If tokens were looked up in a store common to both
    // engines, this would remove a's record and the last claim would fail.
    b.FreeStatus(token);
    EXPECT_FALSE(b.ClaimStatus(token, rec));
    EXPECT_TRUE(a.ClaimStatus(token, rec));
}

TEST(CxFileTransBase, RecordsOfADestroyedEngineAreFreedAndNotReadable)
{
    CRecordingWindow wnd;
    auto engine = std::make_unique<CReportingEngine>();
    engine->SetNotify(wnd.Handle(), kMsg);
    for (int i = 0; i < 3; ++i)
        engine->Post(FT_STATE_PROGRESS);
    ASSERT_TRUE(wnd.WaitForCount(3));
    EXPECT_EQ(engine->PostedCount(), 3u);
    // The messages keep their tokens after the engine is gone, as a window's queue could. Claiming
    // such a token elsewhere must fail and not reach the freed records.
    engine.reset(); // frees all three (ASan reports a leak otherwise)
    CReportingEngine other;
    FileTransStatus rec;
    for (const auto& m : wnd.Messages())
        EXPECT_FALSE(other.ClaimStatus(m.m_token, rec));
}

TEST(CxFileTransBase, NoWindowOrAGoneWindowPostsNothing)
{
    CReportingEngine engine;
    engine.Post(FT_STATE_PROGRESS);
    EXPECT_EQ(engine.PostedCount(), 0u);
    HWND gone;
    {
        CRecordingWindow wnd;
        // The handle value outlives the window, which is destroyed at the end of this scope.
        gone = wnd.Handle();
    }
    engine.SetNotify(gone, kMsg);
    engine.Post(FT_STATE_PROGRESS);
    EXPECT_EQ(engine.PostedCount(), 0u);
    // The current status is updated even though no message could be posted, so a caller that polls
    // still sees the state.
    EXPECT_EQ(engine.GetCurrentStatus().m_state, FT_STATE_PROGRESS);
}

// Cadence: each step advances the clock, reports, and says what was posted.
TEST(CxFileTransBase, ProgressCadenceTable)
{
    // The clock starts at 1000, so the steps run at 1005, 1015, 1505, 1805, 2105 and 2605. The gap
    // is measured from the last posted report, not the last attempt: 2105 is 600 ms after 1505 and
    // posts, while 2605 is exactly 500 ms after 2105 and does not.
    struct Step
    {
        const char* what;
        uint32_t advanceMs;
        int64_t moved;
        bool posted;
        uint16_t percent;
    } steps[] = {
        {"within the first 10 ms", 5, 100, false, 0},
        {"after 10 ms, but within 500 ms of the start", 10, 150, false, 0},
        {"first report: 505 ms after the start", 490, 200, true, 20},
        {"300 ms later: held back", 300, 300, false, 0},
        {"another 300 ms: 600 since the last", 300, 400, true, 40},
        {"500 ms exactly is still held back", 500, 500, false, 0},
        {"completion is never held back", 1, 1000, true, 100},
    };
    CRecordingWindow wnd;
    CReportingEngine engine;
    engine.SetNotify(wnd.Handle(), kMsg);
    engine.StartClock();
    size_t expected = 0;
    for (const Step& s : steps) {
        engine.m_now += s.advanceMs;
        engine.Progress(s.moved, 1000);
        if (s.posted)
            ++expected;
        // Held-back steps are compared too, so an unwanted message fails at the step that caused
        // it.
        ASSERT_EQ(wnd.Messages().size(), expected) << s.what;
        if (s.posted) {
            FileTransStatus rec;
            ASSERT_TRUE(engine.ClaimStatus(wnd.Messages().back().m_token, rec)) << s.what;
            EXPECT_EQ(rec.m_percent, s.percent) << s.what;
            EXPECT_EQ(rec.m_state, FT_STATE_PROGRESS) << s.what;
        }
    }
}

TEST(CxFileTransBase, CompletionWithinTheFirst10MsStillReports)
{
    CRecordingWindow wnd;
    CReportingEngine engine;
    engine.SetNotify(wnd.Handle(), kMsg);
    engine.StartClock();
    engine.Progress(3000, 3000);
    ASSERT_EQ(wnd.Messages().size(), 1u);
    FileTransStatus rec;
    ASSERT_TRUE(engine.ClaimStatus(wnd.Messages()[0].m_token, rec));
    EXPECT_EQ(rec.m_percent, 100);
    // A floor of 5 ms keeps the division away from zero: 3000 / 5 gives 600.
    EXPECT_EQ(rec.m_speed, 3000 / 5); // no time elapsed: 5 ms is used
    // The download side counts "at or above" as complete.
    engine.Progress(3100, 3000, true);
    // The clock has not moved since the first report, so only completion can let this second one
    // through.
    EXPECT_EQ(wnd.Messages().size(), 2u);
}

} // namespace
