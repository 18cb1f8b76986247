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
    // Refused lines kept for the next try; beyond this the oldest go.
    static constexpr size_t kMaxKeptLines = 20000;

    // store: where the lines go (null: CSqliteMgr::GetInstance()).
    // flipIntervalMs: how long lines are collected before each batch.
    // maxKeptLines: how many refused lines wait for the next try.
    explicit CChatRecordsTask(HWND owner, IDBMgr* store = nullptr, uint32_t flipIntervalMs = kFlipIntervalMs,
                              size_t maxKeptLines = kMaxKeptLines);
    // Stops the writer, waits for it, and writes what is still queued,
    // refused lines included (their last try).
    ~CChatRecordsTask() override;

    // Queues a copy of the line (UI thread); never waits for a write.
    void AddRecord(ChatLineRecord line);
    // Asks the writer to write what is queued and end; returns at once.
    void Stop() override;
    void Run() override;
    // Waits up to the time for the writer to end; true when it has ended.
    // A writer that does not end in time is left running, never killed.
    virtual bool WaitForExit(uint32_t timeoutMs);

    // Lines not yet stored: queued, or refused and waiting for the next try.
    size_t GetQueuedCount() const;
    // Lines given up on (refused while over the limit, or at the last try).
    size_t GetDroppedCount() const;
    HWND GetOwner() const { return m_owner; }

private:
    IDBMgr* Store() const;
    // Makes the other queue the producers' one and takes the lines of the
    // queue they were filling. Called with m_lock held.
    std::list<ChatLineRecord> Flip();
    // Keeps a refused batch behind the lines refused before, dropping the
    // oldest beyond the limit. Called with m_lock held.
    void KeepRefused(std::list<ChatLineRecord> batch);

    HWND m_owner;
    IDBMgr* m_store;
    const std::chrono::milliseconds m_flipInterval;
    const size_t m_maxKeptLines;

    // One lock for both queues, the selector and the stop flag: a producer
    // and the writer always agree which queue is being filled, and the
    // writer never holds it while the store writes.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::list<ChatLineRecord> m_queues[2];
    uint8_t m_selector = 1; // 1: producers fill the first queue, 0: the second
    // Lines the store refused (another connection held the file), oldest
    // first; they go out ahead of the next batch. Changed only by the writer.
    std::list<ChatLineRecord> m_refused;
    size_t m_dropped = 0;
};
