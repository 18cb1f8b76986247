// The chat-records writer: the UI thread queues every shown chat line and a
// worker thread writes the queued lines to the store in one batch every
// five seconds, so the window never waits for the database.
#pragma once

#include "client/core/Thread.h"
#include "client/store/ChatLineRecord.h"
#include "platform/WinTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>

class IDBMgr;

class CChatRecordsTask : public CThread
{
public:
    static constexpr uint32_t kFlipIntervalMs = 5000;

    // store: where the lines go (null: CSqliteMgr::GetInstance()).
    // flipIntervalMs: how long lines are collected before each batch.
    explicit CChatRecordsTask(HWND owner, IDBMgr* store = nullptr, uint32_t flipIntervalMs = kFlipIntervalMs);
    // Stops the writer, waits for it, and writes what is still queued.
    ~CChatRecordsTask() override;

    // Queues a copy of the line (UI thread); never waits for a write.
    void AddRecord(ChatLineRecord line);
    // Asks the writer to write what is queued and end; returns at once.
    void Stop() override;
    void Run() override;
    // Waits up to the time for the writer to end; true when it has ended.
    // A writer that does not end in time is left running, never killed.
    virtual bool WaitForExit(uint32_t timeoutMs);

    // Lines queued and not yet handed to the store.
    size_t GetQueuedCount() const;
    HWND GetOwner() const { return m_owner; }

private:
    IDBMgr* Store() const;
    // Makes the other queue the producers' one and takes the lines of the
    // queue they were filling. Called with m_lock held.
    std::list<ChatLineRecord> Flip();

    HWND m_owner;
    IDBMgr* m_store;
    const std::chrono::milliseconds m_flipInterval;

    // One lock for both queues, the selector and the stop flag: a producer
    // and the writer always agree which queue is being filled, and the
    // writer never holds it while the store writes.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::list<ChatLineRecord> m_queues[2];
    uint8_t m_selector = 1; // 1: producers fill the first queue, 0: the second
};
