// CChatRecordsTask: two queues, flipped every interval, written in batches.
#include "client/store/ChatRecordsTask.h"

#include "client/store/SqliteMgr.h"

CChatRecordsTask::CChatRecordsTask(HWND owner, IDBMgr* store, uint32_t flipIntervalMs)
    : m_owner(owner), m_store(store), m_flipInterval(flipIntervalMs)
{
}

CChatRecordsTask::~CChatRecordsTask()
{
    Stop();
    if (IsCurrentThread())
        return;
    WaitForEnd(0xFFFFFFFFu);
    // Lines queued after the writer ended, or when it never ran.
    std::list<ChatLineRecord> rest;
    {
        std::lock_guard guard(m_lock);
        rest.splice(rest.end(), m_queues[0]);
        rest.splice(rest.end(), m_queues[1]);
    }
    if (!rest.empty())
        Store()->InsertMsgInfoBatch(std::move(rest));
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
    return m_queues[0].size() + m_queues[1].size();
}

std::list<ChatLineRecord> CChatRecordsTask::Flip()
{
    std::list<ChatLineRecord> batch;
    batch.swap(m_queues[m_selector ? 0 : 1]);
    m_selector = m_selector ? 0 : 1;
    return batch;
}

void CChatRecordsTask::Run()
{
    std::unique_lock guard(m_lock);
    auto nextFlip = std::chrono::steady_clock::now() + m_flipInterval;
    for (;;) {
        m_wake.wait_until(guard, nextFlip, [this] { return m_stop; });
        std::list<ChatLineRecord> batch = Flip();
        nextFlip = std::chrono::steady_clock::now() + m_flipInterval;
        bool stopping = m_stop;
        guard.unlock();
        // A batch the store refuses is dropped: it has logged why.
        if (!batch.empty())
            Store()->InsertMsgInfoBatch(std::move(batch));
        guard.lock();
        // At stop, lines queued while the last batch was written go too.
        if (stopping && m_queues[0].empty() && m_queues[1].empty())
            break;
    }
}
