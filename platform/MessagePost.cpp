// Handle registry behind PostMessageW.
#include "platform/MessagePost.h"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// A reader/writer lock on which a waiting writer holds back new readers, so
// posters that keep posting cannot keep an Unregister waiting (the standard
// shared_mutex lets new readers overtake it). A reader must not take it again
// while it holds it.
class WriterFirstLock
{
public:
    WriterFirstLock()
    {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&m_lock, &attr);
        pthread_rwlockattr_destroy(&attr);
    }
    ~WriterFirstLock() { pthread_rwlock_destroy(&m_lock); }
    WriterFirstLock(const WriterFirstLock&) = delete;
    WriterFirstLock& operator=(const WriterFirstLock&) = delete;

    void lock() { pthread_rwlock_wrlock(&m_lock); }
    void unlock() { pthread_rwlock_unlock(&m_lock); }
    void lock_shared() { pthread_rwlock_rdlock(&m_lock); }
    void unlock_shared() { pthread_rwlock_unlock(&m_lock); }

private:
    pthread_rwlock_t m_lock;
};

struct Registry
{
    WriterFirstLock lock;
    std::unordered_map<HWND, IMessageTarget*> targets;
    std::atomic<uintptr_t> next{0x10000};
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry; // outlives every static destructor that may post
    return *registry;
}

struct ReleaseRange
{
    UINT first;
    UINT last;
    PostedRecordRelease release;
};

struct Releases
{
    std::mutex lock;
    std::vector<ReleaseRange> ranges;
};

Releases& GetReleases()
{
    static Releases* releases = new Releases; // used by static initialisers and at exit
    return *releases;
}

} // namespace

void SetPostedRecordRelease(UINT first, UINT last, PostedRecordRelease release)
{
    Releases& r = GetReleases();
    std::lock_guard guard(r.lock);
    std::erase_if(r.ranges, [&](const ReleaseRange& range) { return range.first == first && range.last == last; });
    if (release && first <= last)
        r.ranges.push_back({first, last, release});
}

PostedRecordRelease FindPostedRecordRelease(UINT msg)
{
    Releases& r = GetReleases();
    std::lock_guard guard(r.lock);
    // The narrowest range wins, so one message can be claimed out of a wider block.
    const ReleaseRange* best = nullptr;
    for (const ReleaseRange& range : r.ranges)
        if (msg >= range.first && msg <= range.last && (!best || range.last - range.first < best->last - best->first))
            best = &range;
    return best ? best->release : nullptr;
}

bool ReleasePostedRecord(UINT msg, WPARAM wParam, LPARAM lParam)
{
    PostedRecordRelease release = FindPostedRecordRelease(msg);
    if (!release)
        return false;
    release(msg, wParam, lParam);
    return true;
}

HWND RegisterMessageTarget(IMessageTarget* target)
{
    Registry& reg = GetRegistry();
    HWND hwnd = reinterpret_cast<HWND>(reg.next.fetch_add(0x10));
    std::unique_lock guard(reg.lock);
    reg.targets[hwnd] = target;
    return hwnd;
}

void UnregisterMessageTarget(HWND hwnd)
{
    Registry& reg = GetRegistry();
    std::unique_lock guard(reg.lock);
    reg.targets.erase(hwnd);
}

} // namespace platform

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    platform::Registry& reg = platform::GetRegistry();
    std::shared_lock guard(reg.lock);
    auto it = reg.targets.find(hwnd);
    if (it == reg.targets.end() || !it->second)
        return FALSE;
    return it->second->Post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL IsWindow(HWND hwnd)
{
    platform::Registry& reg = platform::GetRegistry();
    std::shared_lock guard(reg.lock);
    return reg.targets.count(hwnd) ? TRUE : FALSE;
}
