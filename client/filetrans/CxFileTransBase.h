// Base of every transfer engine: the notification target, the current status
// record and the copies posted to the window and not yet claimed back.
//
// A posted record travels as a token in lParam, not as an address: the
// window claims the copy with ClaimStatus (or drops it with FreeStatus) and a
// token that outlives its engine simply finds nothing, so a late message is
// never read through a dangling pointer.
#pragma once

#include "client/filetrans/FileTransFrames.h"
#include "platform/Sync.h"
#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The waits of the engines, in milliseconds. Engines copy the process-wide
// defaults when they are made; tests shorten them.
struct FileTransTimings
{
    uint32_t m_connectMs = 2000;          // TCP connect (plus 30 ms)
    uint32_t m_senderFrameBudgetMs = 3000; // upload control connection: header and payload
    uint32_t m_senderDataBudgetMs = 15000; // upload: one data frame
    uint32_t m_offerSpacingMs = 100;       // between two offers of the process
    uint32_t m_rcverFrameBudgetMs = 5000;  // download: header and payload
    uint32_t m_silenceLimitMs = 20000;     // download: nothing readable for longer fails
    uint32_t m_udpSilenceMs = 20001;       // UDP peers: no datagram for this long fails
    uint32_t m_udpSilenceCheckMs = 5000;   // UDP peers: how often silence is checked
};
FileTransTimings& DefaultFileTransTimings();

class CxFileTransBase
{
public:
    CxFileTransBase();
    virtual ~CxFileTransBase();
    CxFileTransBase(const CxFileTransBase&) = delete;
    CxFileTransBase& operator=(const CxFileTransBase&) = delete;

    // What the four calls below answer; a receiver adds negative codes of its
    // own (its kErr values).
    enum Result : int
    {
        kDone = 1,
        kFailed = -1,   // no socket or connection, no descriptor, or the file cannot be opened
        kNotReady = -2, // no connection yet, or a transfer already running
    };

    // Sending side: connect (1 or a negative code), then open the file,
    // complete the descriptor and start (non-negative or a negative code).
    virtual int Connect(int sock, uint32_t ip, uint16_t port) = 0;
    virtual int SendFile(const std::wstring& path, FileTransDescriptor* desc) = 0;
    // Receiving side: where to fetch from and where to store (1), then
    // connect, prepare the files and start (1 or a negative code).
    virtual int InitRecv(int sock, uint32_t ip, uint16_t port, const std::wstring& folder) = 0;
    virtual int RecvFile(const FileTransDescriptor* desc) = 0;
    // Ends the transfer: joins its threads, closes socket and files.
    virtual void Stop() = 0;

    void SetNotify(HWND wnd, UINT msg);
    void SetTimings(const FileTransTimings& timings) { m_timings = timings; }
    // Milliseconds clock for the progress cadence (GetTickCount by default).
    void SetClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

    // Posts a copy of the current record (nothing when no window is set or
    // the window is gone).
    void PostStatus();

    // The window's side of a posted record: copies it out and forgets it
    // (true), or answers false for a token this engine does not hold.
    bool ClaimStatus(LPARAM token, FileTransStatus& out);
    // Forgets a posted record without reading it; unknown tokens are ignored.
    void FreeStatus(LPARAM token);
    size_t PostedCount();

    FileTransStatus GetCurrentStatus();
    int32_t GetError() const { return m_error; }

    // Tokens of posted records come from one process-wide counter and are
    // never reused.
    static LPARAM NextStatusToken();

protected:
    // Makes rec the current record and posts a copy of it with the engine's
    // error code; both under the lock, so two reports never mix fields.
    void PostRecord(const FileTransStatus& rec);
    // Makes rec the current record without posting it.
    void SetCurrentStatus(const FileTransStatus& rec);
    // The task ids of the transfer's descriptor; every record from then on
    // carries them, whichever thread builds it.
    void SetTaskIds(uint32_t taskId, uint32_t taskId2);

    // The progress cadence after a data block: the completion record always,
    // otherwise nothing in the first 10 ms and, throttled, at most one per
    // 500 ms. base carries the file id and task ids.
    void ReportProgress(int64_t moved, int64_t size, bool throttle, bool completeAtOrAbove,
                        const FileTransStatus& base);
    void ResetProgressClock();
    uint32_t Now() const { return m_clock ? m_clock() : GetTickCount(); }
    static uint16_t Speed(int64_t bytes, uint32_t elapsed);

    HWND m_notifyWnd = nullptr;
    UINT m_notifyMsg = 0;
    std::atomic<int32_t> m_error{0};
    FileTransTimings m_timings;
    std::atomic<uint32_t> m_startTime{0};
    std::atomic<uint32_t> m_lastReport{0};

private:
    FileTransStatus m_status;
    uint32_t m_taskId = 0;
    uint32_t m_taskId2 = 0;
    std::map<LPARAM, FileTransStatus> m_posted;
    platform::CriticalSection m_lock;
    std::function<uint32_t()> m_clock;
};
