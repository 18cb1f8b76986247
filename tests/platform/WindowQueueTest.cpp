// Posted records still queued when their window is destroyed are freed by
// their owners' releases, not dropped.
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "platform/MessagePost.h"
#include "platform/ui/WindowApi.h"
#include "platform/ui/WindowWnd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <malloc.h>
#include <memory>
#include <thread>

namespace {

constexpr UINT kMsgCounted = WM_USER + 520;

struct CountedRecord
{
    CountedRecord() { ++alive; }
    ~CountedRecord() { --alive; }
    static std::atomic<int> alive;
};
std::atomic<int> CountedRecord::alive {0};

void FreeCountedRecord(UINT, WPARAM, LPARAM lParam)
{
    delete reinterpret_cast<CountedRecord*>(lParam);
}

// A window that would free each record in its handler, if it ever got one.
class PlainWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoQueueTest__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == kMsgCounted) {
            std::unique_ptr<CountedRecord> record(reinterpret_cast<CountedRecord*>(lParam));
            ++m_handled;
            return 0;
        }
        return CWindowWnd::HandleMessage(msg, wParam, lParam);
    }
    int m_handled = 0;
};

// Posts count records from a worker; the refused ones are freed by the worker.
void PostFromWorker(HWND hwnd, int count, UINT msg, const std::function<LPARAM()>& make,
                    void (*free)(UINT, WPARAM, LPARAM))
{
    std::thread worker([&] {
        for (int i = 0; i < count; ++i) {
            LPARAM record = make();
            if (!PostMessageW(hwnd, msg, 1, record))
                free(msg, 1, record);
        }
    });
    worker.join();
}

class WindowQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { platform::ui::EnsureUiApplication(); }
};

TEST_F(WindowQueueTest, ThousandQueuedRecordsAreFreedWhenTheWindowIsDestroyed)
{
    platform::SetPostedRecordRelease(kMsgCounted, kMsgCounted, &FreeCountedRecord);
    PlainWindow wnd;
    HWND hwnd = wnd.Create(nullptr, L"queue", 0, 0);
    ASSERT_NE(nullptr, hwnd);
    PostFromWorker(hwnd, 1000, kMsgCounted, [] { return reinterpret_cast<LPARAM>(new CountedRecord); },
                   &FreeCountedRecord);
    EXPECT_EQ(1000, CountedRecord::alive.load()); // queued, not yet handled
    EXPECT_EQ(TRUE, DestroyWindow(hwnd));
    EXPECT_EQ(0, CountedRecord::alive.load());
    EXPECT_EQ(0, wnd.m_handled);

    // The loop finds nothing of the window left to hand out (ASan: no double free).
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, true))
        DispatchMessageW(&msg);
    EXPECT_EQ(0, CountedRecord::alive.load());
    platform::SetPostedRecordRelease(kMsgCounted, kMsgCounted, nullptr);
}

TEST_F(WindowQueueTest, ProtocolRecordsQueuedForAGoneMainWindowAreFreed)
{
    // The protocol's block is freed by the protocol's own release; a value
    // message of the block is left alone.
    EXPECT_EQ(&FreeProtocolMessageRecord, platform::FindPostedRecordRelease(WM_CLASSROOM_CHAT_MESSAGE));
    EXPECT_EQ(&FreeProtocolMessageRecord, platform::FindPostedRecordRelease(WM_CLASSROOM_CONNECT_RESULT));
    EXPECT_EQ(&FreeProtocolMessageRecord, platform::FindPostedRecordRelease(WM_CLASSROOM_RESERVED));
    PlainWindow wnd;
    HWND hwnd = wnd.Create(nullptr, L"main", 0, 0);
    ASSERT_NE(nullptr, hwnd);

    // Bytes in use on this thread's heap. The sanitizer build's allocator
    // reports none; there the leak check at exit finds records that the loop
    // below drops unfreed.
    auto inUse = [] { return static_cast<long long>(mallinfo2().uordblks); };
    long long before = inUse();
    for (int i = 0; i < 1000; ++i) {
        auto rec = std::make_unique<ChatMessageRecord>();
        rec->m_text = std::wstring(100, L'x');
        if (PostMessageW(hwnd, WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(rec.get())))
            (void)rec.release();
    }
    EXPECT_EQ(TRUE, PostMessageW(hwnd, WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, 1));
    long long queued = inUse();
    EXPECT_EQ(TRUE, DestroyWindow(hwnd));
    long long after = inUse();
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, true))
        DispatchMessageW(&msg);
    if (queued != 0) {
        EXPECT_GT(queued - before, 400000); // 1,000 records of over 400 bytes each
        EXPECT_LT(after - before, 100000) << "queued " << queued - before;
    }
}

} // namespace
