// CChatRecordsTask: two queues, flipped every interval, written in batches.
#include "client/store/ChatRecordsTask.h"

#include "client/core/LogFile.h"
#include "client/store/SqliteMgr.h"

#include <iterator>

CChatRecordsTask::CChatRecordsTask(HWND owner, IDBMgr* store, uint32_t flipIntervalMs, size_t maxKeptLines)
    : m_owner(owner), m_store(store), m_flipInterval(flipIntervalMs), m_maxKeptLines(maxKeptLines)
{
}

CChatRecordsTask::~CChatRecordsTask()
{
    Stop();
    if (IsCurrentThread())
        return;
    WaitForEnd(0xFFFFFFFFu);
    // Lines the writer could not store, and lines queued after it ended or
    // when it never ran: one last try.
    std::list<ChatLineRecord> rest;
    {
        std::lock_guard guard(m_lock);
        rest.splice(rest.end(), m_refused);
        rest.splice(rest.end(), m_queues[m_selector ? 1 : 0]);
        rest.splice(rest.end(), m_queues[m_selector ? 0 : 1]);
    }
    if (rest.empty())
        return;
    const size_t count = rest.size();
    if (!Store()->InsertMsgInfoBatch(std::move(rest))) {
        std::lock_guard guard(m_lock);
        m_dropped += count;
        CLogFile::GetInstance().Write(L"Error : chat records writer lost %d lines the store refused at stop",
                                      static_cast<int>(count));
    }
}

IDBMgr* CChatRecordsTask::Store() const
{
    return m_store ? m_store : CSqliteMgr::GetInstance();
}

void CChatRecordsTask::AddRecord(ChatLineRecord line)
{
    std::lock_guard guard(m_lock);
    m_queues[m_selector ? 0 : 1].push_back(std::move(line));
}

void CChatRecordsTask::Stop()
{
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
}

bool CChatRecordsTask::WaitForExit(uint32_t timeoutMs)
{
    if (IsCurrentThread())
        return false;
    return WaitForEnd(timeoutMs);
}

size_t CChatRecordsTask::GetQueuedCount() const
{
    std::lock_guard guard(m_lock);
    return m_queues[0].size() + m_queues[1].size() + m_refused.size();
}

size_t CChatRecordsTask::GetDroppedCount() const
{
    std::lock_guard guard(m_lock);
    return m_dropped;
}

std::list<ChatLineRecord> CChatRecordsTask::Flip()
{
    std::list<ChatLineRecord> batch;
    batch.swap(m_queues[m_selector ? 0 : 1]);
    m_selector = m_selector ? 0 : 1;
    return batch;
}

void CChatRecordsTask::KeepRefused(std::list<ChatLineRecord> batch)
{
    m_refused.splice(m_refused.end(), batch);
    if (m_refused.size() <= m_maxKeptLines)
        return;
    const size_t over = m_refused.size() - m_maxKeptLines;
    m_refused.erase(m_refused.begin(), std::next(m_refused.begin(), static_cast<std::ptrdiff_t>(over)));
    m_dropped += over;
    CLogFile::GetInstance().Write(L"Error : chat records writer dropped the %d oldest refused lines",
                                  static_cast<int>(over));
}

void CChatRecordsTask::Run()
{
    std::unique_lock guard(m_lock);
    auto nextFlip = std::chrono::steady_clock::now() + m_flipInterval;
    for (;;) {
        m_wake.wait_until(guard, nextFlip, [this] { return m_stop; });
        std::list<ChatLineRecord> batch = Flip();
        nextFlip = std::chrono::steady_clock::now() + m_flipInterval;
        const bool stopping = m_stop;
        // Lines refused before go first; they stay counted as waiting
        // until the store has them.
        const bool retry = !m_refused.empty();
        std::list<ChatLineRecord> attempt(m_refused);
        attempt.insert(attempt.end(), batch.begin(), batch.end());
        guard.unlock();
        // The store takes a batch whole or not at all; a refused one (the
        // store has logged why) goes out again with the next batch.
        const bool stored = attempt.empty() || Store()->InsertMsgInfoBatch(std::move(attempt));
        guard.lock();
        if (stored && retry)
            m_refused.clear(); // only this thread changes it
        else if (!stored)
            KeepRefused(std::move(batch));
        // At stop, lines queued while the last batch was written go too;
        // what is still refused gets its last try from the destructor.
        if (stopping && (!stored || (m_queues[0].empty() && m_queues[1].empty())))
            break;
    }
}
