// Status records of the transfer engines: posting, claiming back, cadence.
#include "client/filetrans/CxFileTransBase.h"

#include "client/core/ScopedLock.h"
#include "platform/MessagePost.h"

// Keeps an engine's current status record and hands copies of it to a window. PostRecord stamps
// the task ids, files a copy in m_posted under a new token and posts that token; the window trades
// it for the copy through ClaimStatus or drops it with FreeStatus. ReportProgress sits on top and
// decides when a data block is worth a record. m_lock guards the record, the ids and the posted
// copies.
FileTransTimings& DefaultFileTransTimings()
{
    static FileTransTimings timings;
    return timings;
}

CxFileTransBase::CxFileTransBase() : m_timings(DefaultFileTransTimings())
{
    // A clock set later may count from another origin, so ResetProgressClock has to follow
    // SetClock before progress is measured.
    m_startTime = m_lastReport = Now();
}

CxFileTransBase::~CxFileTransBase()
{
    CScopedLock guard(&m_lock);
    m_posted.clear();
}

void CxFileTransBase::SetNotify(HWND wnd, UINT msg)
{
    m_notifyWnd = wnd;
    m_notifyMsg = msg;
}

LPARAM CxFileTransBase::NextStatusToken()
{
    static std::atomic<LPARAM> next{1};
    return next.fetch_add(1);
}

void CxFileTransBase::PostStatus()
{
    CScopedLock guard(&m_lock);
    PostRecord(m_status);
}

void CxFileTransBase::PostRecord(const FileTransStatus& rec)
{
    // PostStatus gets here already holding m_lock, so the lock must let the same thread enter
    // twice.
    CScopedLock guard(&m_lock);
    m_status = rec;
    m_status.m_taskId = m_taskId;
    m_status.m_taskId2 = m_taskId2;
    if (!m_notifyWnd || !IsWindow(m_notifyWnd))
        return;
    FileTransStatus copy = m_status;
    copy.m_error = static_cast<int16_t>(m_error.load());
    LPARAM token = NextStatusToken();
    // Filed before the message goes out, so the window finds the token however soon it asks.
    m_posted.emplace(token, copy);
    // A refused post keeps its copy in the list; the destructor frees it.
    PostMessageW(m_notifyWnd, m_notifyMsg, 0, token);
}

void CxFileTransBase::SetCurrentStatus(const FileTransStatus& rec)
{
    CScopedLock guard(&m_lock);
    m_status = rec;
    m_status.m_taskId = m_taskId;
    m_status.m_taskId2 = m_taskId2;
}

void CxFileTransBase::SetTaskIds(uint32_t taskId, uint32_t taskId2)
{
    CScopedLock guard(&m_lock);
    m_taskId = taskId;
    m_taskId2 = taskId2;
    m_status.m_taskId = taskId;
    m_status.m_taskId2 = taskId2;
}

FileTransStatus CxFileTransBase::GetCurrentStatus()
{
    CScopedLock guard(&m_lock);
    return m_status;
}

bool CxFileTransBase::ClaimStatus(LPARAM token, FileTransStatus& out)
{
    CScopedLock guard(&m_lock);
    auto it = m_posted.find(token);
    if (it == m_posted.end())
        return false;
    out = it->second;
    m_posted.erase(it);
    return true;
}

void CxFileTransBase::FreeStatus(LPARAM token)
{
    CScopedLock guard(&m_lock);
    m_posted.erase(token);
}

size_t CxFileTransBase::PostedCount()
{
    CScopedLock guard(&m_lock);
    return m_posted.size();
}

uint16_t CxFileTransBase::Speed(int64_t bytes, uint32_t elapsed)
{
    if (elapsed == 0)
        return 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(bytes) / elapsed);
}

void CxFileTransBase::ResetProgressClock()
{
    m_startTime = m_lastReport = Now();
}

void CxFileTransBase::ReportProgress(int64_t moved, int64_t size, bool throttle, bool completeAtOrAbove,
                                     const FileTransStatus& base)
{
    uint32_t now = Now();
    FileTransStatus rec = base;
    rec.m_state = FT_STATE_PROGRESS;
    bool complete = completeAtOrAbove ? moved >= size : moved == size;
    if (complete) {
        // Signed, so a start time just ahead of now counts as no time; 5 ms then stands in, and
        // 1000 bytes give a speed of 200.
        int32_t elapsed = static_cast<int32_t>(now - m_startTime);
        rec.m_percent = 100;
        rec.m_speed = Speed(moved, elapsed <= 0 ? 5u : static_cast<uint32_t>(elapsed));
        m_lastReport = now;
        PostRecord(rec);
        return;
    }
    // The unsigned difference stays right when the millisecond counter wraps past zero.
    if (now - m_startTime < 10)
        return;
    if (throttle && now - m_lastReport <= 500)
        return;
    // Rounds down: 199 of 200 bytes give 99. A size of 0 would otherwise divide by zero.
    rec.m_percent = size > 0 ? static_cast<uint16_t>(static_cast<uint64_t>(moved) * 100 / static_cast<uint64_t>(size)) : 0;
    rec.m_speed = Speed(moved, now - m_startTime);
    m_lastReport = now;
    PostRecord(rec);
}
