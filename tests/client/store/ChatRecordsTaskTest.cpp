// Tests of the chat-records writer: batching per interval, order, lines
// queued at stop, a closed store, and producers on several threads.
#include "StoreTestSupport.h"

#include "client/store/ChatRecordsTask.h"
#include "client/store/SqliteMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using storetest::MakeLine;
using storetest::TempFolder;
using storetest::WaitUntil;

namespace {

using namespace std::chrono_literals;

// Runs CChatRecordsTask against a real SQLite store that notes the size of each batch, so the
// tests see both the stored rows and how they were grouped. Lines enter through AddRecord, the
// writer thread hands the queue to the store once per interval, and refused lines go back to wait
// for the next try. Tests with a short interval wait for those flips; tests with an hour's
// interval reach the store only through Stop or the destructor. The store has to outlive the task,
// because destroying a task can still write.
constexpr uint32_t kHour = 3600 * 1000;

// A real store that also records the size of every batch handed to it.
class RecordingStore : public CSqliteMgr
{
public:
    using CSqliteMgr::CSqliteMgr;

    // Runs on the writer thread, or on the thread that destroys the task, while the test reads the
    // sizes; hence the lock.
    bool InsertMsgInfoBatch(std::list<ChatLineRecord> lines) override
    {
        {
            // The inner scope releases the lock before the insert, so Batches() does not block
            // while the database is busy.
            std::lock_guard guard(m_batchLock);
            // Taken before the list is moved away and before the outcome is known, so refused
            // batches count too.
            m_batches.push_back(lines.size());
        }
        return CSqliteMgr::InsertMsgInfoBatch(std::move(lines));
    }
    std::vector<size_t> Batches() const
    {
        // Returns a copy made under the lock, so callers can loop over it while the writer adds
        // more.
        std::lock_guard guard(m_batchLock);
        return m_batches;
    }
    void ClearBatches()
    {
        std::lock_guard guard(m_batchLock);
        m_batches.clear();
    }

private:
    mutable std::mutex m_batchLock;
    std::vector<size_t> m_batches;
};

class WriterTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_store.InitDB(1)); }

    std::vector<std::wstring> StoredTexts(uint32_t room)
    {
        std::vector<MsgInfoRecord> records;
        // Both positions are inclusive; the range is far wider than the rows of these tests.
        m_store.QueryMsgInfo(room, 0, 100000, records);
        std::vector<std::wstring> texts;
        for (const MsgInfoRecord& record : records)
            texts.push_back(record.m_text);
        return texts;
    }

    // Must stay declared before m_store: the store is built from its path and is destroyed first.
    TempFolder m_folder;
    RecordingStore m_store {m_folder.WPath()};
};

std::vector<std::wstring> Numbered(const std::wstring& prefix, int count)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(prefix + std::to_wstring(i));
    return texts;
}

TEST_F(WriterTest, TenLinesAreStoredAsOneBatchInOrderAfterTheFlip)
{
    // The lines are queued before Start, so the first flip finds all ten and no timing can split
    // them into two batches.
    CChatRecordsTask task(nullptr, &m_store, 200);
    for (const std::wstring& text : Numbered(L"line ", 10))
        task.AddRecord(MakeLine(3, text));
    ASSERT_NE(0u, task.Start());
    ASSERT_TRUE(WaitUntil([&] { return m_store.GetMsgInfoCount(3) == 10; }));
    EXPECT_EQ((std::vector<size_t> {10}), m_store.Batches());
    EXPECT_EQ(Numbered(L"line ", 10), StoredTexts(3));
    EXPECT_EQ(0u, task.GetQueuedCount());
}

TEST_F(WriterTest, LinesAddedWhileTheWriterWaitsAreStoredAtTheNextFlip)
{
    CChatRecordsTask task(nullptr, &m_store, 30);
    ASSERT_NE(0u, task.Start());
    task.AddRecord(MakeLine(3, L"first"));
    ASSERT_TRUE(WaitUntil([&] { return m_store.GetMsgInfoCount(3) == 1; }));
    std::this_thread::sleep_for(80ms); // a few empty flips
    task.AddRecord(MakeLine(3, L"second"));
    task.AddRecord(MakeLine(3, L"third"));
    ASSERT_TRUE(WaitUntil([&] { return m_store.GetMsgInfoCount(3) == 3; }));
    EXPECT_EQ((std::vector<std::wstring> {L"first", L"second", L"third"}), StoredTexts(3));
    // The pause spans at least two 30 ms intervals with nothing queued, which would show here as
    // batches of size 0.
    for (size_t size : m_store.Batches())
        EXPECT_NE(0u, size); // an empty queue is not handed to the store
}

TEST_F(WriterTest, StopWritesEverythingStillQueuedAndIsNoticedAtOnce)
{
    // With an hour between flips, only Stop can bring the lines to the store within this test.
    CChatRecordsTask task(nullptr, &m_store, kHour);
    ASSERT_NE(0u, task.Start());
    for (const std::wstring& text : Numbered(L"late ", 5))
        task.AddRecord(MakeLine(4, text));
    auto start = std::chrono::steady_clock::now();
    task.Stop();
    ASSERT_TRUE(task.WaitForExit(5000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(Numbered(L"late ", 5), StoredTexts(4));
    EXPECT_EQ(0u, task.GetQueuedCount());
}

TEST_F(WriterTest, DestroyingTheTaskStoresWhatIsQueued)
{
    auto start = std::chrono::steady_clock::now();
    {
        CChatRecordsTask running(nullptr, &m_store, kHour);
        ASSERT_NE(0u, running.Start());
        running.AddRecord(MakeLine(5, L"running"));
        // This one has no writer thread, so its destructor must do the insert itself.
        CChatRecordsTask neverStarted(nullptr, &m_store, kHour);
        neverStarted.AddRecord(MakeLine(6, L"never started"));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ((std::vector<std::wstring> {L"running"}), StoredTexts(5));
    EXPECT_EQ((std::vector<std::wstring> {L"never started"}), StoredTexts(6));
}

TEST_F(WriterTest, ClosedStoreKeepsRefusedLinesOnlyUpToTheLimit)
{
    TempFolder other;
    RecordingStore closed(other.WPath()); // never initialised
    {
        CChatRecordsTask task(nullptr, &closed, 10, 25);
        ASSERT_NE(0u, task.Start());
        for (int round = 0; round < 3; ++round) {
            // Two more batches than this are awaited, because the first may be handed over before
            // the whole round is queued.
            size_t tries = closed.Batches().size();
            for (int i = 0; i < 20; ++i)
                task.AddRecord(MakeLine(1, L"refused"));
            ASSERT_TRUE(WaitUntil([&] { return closed.Batches().size() > tries + 1; }));
        }
        // 60 lines less the 25 kept gives 35. If rounds are taken whole, the second refusal cuts
        // 40 to 25 (15 dropped) and the third 45 to 25 (20 more).
        ASSERT_TRUE(WaitUntil([&] { return task.GetDroppedCount() == 35; }));
        EXPECT_EQ(25u, task.GetQueuedCount()); // the newest 25 wait for the next try
        for (size_t size : closed.Batches())
            EXPECT_LE(size, 45u); // at most the kept lines and one round
        task.Stop();
        ASSERT_TRUE(task.WaitForExit(5000));
        // The attempt at stop is refused as well and must put the lines back instead of losing
        // them.
        EXPECT_EQ(25u, task.GetQueuedCount());
    } // the last try fails too
    EXPECT_EQ(0, closed.GetMsgInfoCount(1));
}

// Another connection (a second process, a backup, the sqlite3 shell) holds
// the database's lock longer than the store waits: every batch is refused
// until it lets go, and then every line is stored once, in order.
TEST_F(WriterTest, LinesRefusedWhileAnotherConnectionHoldsTheLockAreStoredLater)
{
    const struct
    {
        const char* what;
        const char* begin;
    } locks[] = {
        {"writer", "BEGIN EXCLUSIVE"},
        {"reader", "BEGIN"},
    };
    uint32_t room = 20;
    for (const auto& lock : locks) {
        SCOPED_TRACE(lock.what);
        // A short wait for the lock makes each refusal quick, so several tries fit into the test.
        m_store.SetBusyTimeout(20);
        storetest::RawDb other(m_folder.Path() + "LocalDB/1/dat_02.db");
        ASSERT_TRUE(other.Exec(lock.begin));
        // A plain BEGIN takes no lock in SQLite until the first statement, so in the reader case
        // this SELECT is what acquires the shared lock.
        ASSERT_EQ(0, other.Count("SELECT COUNT(*) FROM MsgInfo WHERE room_id = " + std::to_string(room)));
        CChatRecordsTask task(nullptr, &m_store, 10);
        ASSERT_NE(0u, task.Start());
        for (const std::wstring& text : Numbered(L"line ", 6))
            task.AddRecord(MakeLine(room, text));
        ASSERT_TRUE(WaitUntil([&] { return m_store.Batches().size() >= 3; })); // refused, tried again
        for (const std::wstring& text : Numbered(L"more ", 4))
            task.AddRecord(MakeLine(room, text));
        ASSERT_TRUE(WaitUntil([&] { return m_store.Batches().size() >= 6; }));
        // The 6 refused lines and the 4 added later are all still held, the older ones in front.
        EXPECT_EQ(10u, task.GetQueuedCount());
        EXPECT_EQ(0, other.Count("SELECT COUNT(*) FROM MsgInfo WHERE room_id = " + std::to_string(room)));
        ASSERT_TRUE(other.Exec("COMMIT"));
        // The rows are read right after this, so the test relies on the count reaching 0 only once
        // the store has taken the lines.
        ASSERT_TRUE(WaitUntil([&] { return task.GetQueuedCount() == 0; }));
        std::vector<std::wstring> expected = Numbered(L"line ", 6);
        for (const std::wstring& text : Numbered(L"more ", 4))
            expected.push_back(text);
        EXPECT_EQ(expected, StoredTexts(room));
        EXPECT_EQ(0u, task.GetDroppedCount());
        // The thresholds of 3 and 6 tries count from zero for the next lock, and the new room
        // keeps its rows apart.
        m_store.ClearBatches();
        ++room;
    }
}

// A store that refuses a given number of batches, then takes them.
class RefusingStore : public RecordingStore
{
public:
    using RecordingStore::RecordingStore;
    bool InsertMsgInfoBatch(std::list<ChatLineRecord> lines) override
    {
        if (m_refusals > 0) {
            --m_refusals;
            // The empty list adds a size-0 entry to the batch sizes without passing the real lines
            // on.
            RecordingStore::InsertMsgInfoBatch({}); // counted as a try
            return false;
        }
        return RecordingStore::InsertMsgInfoBatch(std::move(lines));
    }
    // Set by the test thread and counted down on whichever thread writes.
    std::atomic<int> m_refusals {0};
};

TEST_F(WriterTest, ABatchRefusedAtStopIsTriedOnceMore)
{
    // Each: refusals before the store takes lines, lines stored in the end.
    const struct
    {
        int refusals;
        size_t stored;
    } cases[] = {{0, 5}, {1, 5}, {2, 0}};
    // With 1 refusal the writer's try at stop fails and the destructor's stores 5 lines; with 2
    // both fail and nothing is stored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        RefusingStore store(m_folder.WPath());
        // A user id per case gives each its own database, so counts start at 0.
        ASSERT_TRUE(store.InitDB(static_cast<uint32_t>(100 + c.refusals)));
        auto task = std::make_unique<CChatRecordsTask>(nullptr, &store, kHour);
        ASSERT_NE(0u, task->Start());
        for (const std::wstring& text : Numbered(L"late ", 5))
            task->AddRecord(MakeLine(4, text));
        // Set before Stop and, given the hour's interval, before any batch is tried.
        store.m_refusals = c.refusals;
        task->Stop();
        ASSERT_TRUE(task->WaitForExit(5000));
        EXPECT_EQ(c.refusals ? 5u : 0u, task->GetQueuedCount());
        task.reset(); // the last try
        EXPECT_EQ(c.stored, static_cast<size_t>(store.GetMsgInfoCount(4)));
        // Tries: the writer's, then the destructor's only for refused lines.
        EXPECT_EQ(static_cast<size_t>(c.refusals == 0 ? 1 : 2), store.Batches().size());
    }
}

TEST_F(WriterTest, ProducersOnSeveralThreadsLoseNothingAndKeepTheirOrder)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    auto task = std::make_unique<CChatRecordsTask>(nullptr, &m_store, 2);
    ASSERT_NE(0u, task->Start());
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it; task by reference, which holds as
        // the threads are joined before the reset.
        producers.emplace_back([&task, t] {
            for (int i = 0; i < kLines; ++i) {
                // A room per producer lets the order be checked per thread; the order between
                // threads is left open.
                task->AddRecord(MakeLine(10 + t, std::to_wstring(i)));
                if (i % 50 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    task.reset(); // stop, join, write the rest
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(Numbered(L"", kLines), StoredTexts(10 + t)) << "producer " << t;
}

} // namespace
