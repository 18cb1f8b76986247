// Handle registry behind PostMessageW.
#include "platform/MessagePost.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {
namespace {

struct Registry
{
    std::shared_mutex lock;
    std::unordered_map<HWND, IMessageTarget*> targets;
    std::atomic<uintptr_t> next{0x10000};
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry; // outlives every static destructor that may post
    return *registry;
}

} // namespace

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
