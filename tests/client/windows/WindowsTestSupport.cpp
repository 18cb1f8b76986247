// Watched records through the program's own operator new and delete, and the
// helpers of WindowsTestSupport.h.
#include "tests/client/windows/WindowsTestSupport.h"

#include "platform/ui/UIDefs.h"
#include "platform/ui/UIRichEdit.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

// A fixed table: the operators below must not allocate while they look.
constexpr int kSlots = 512;
struct Slot
{
    const void* p;
    int deletes;
};
Slot g_slots[kSlots];
int g_used = 0;
std::mutex g_slotLock;

// True when p is watched: its delete is counted and its memory kept.
bool CountDelete(void* p)
{
    if (!p)
        return false;
    std::lock_guard guard(g_slotLock);
    for (int i = 0; i < g_used; ++i) {
        if (g_slots[i].p == p) {
            ++g_slots[i].deletes;
            return true;
        }
    }
    return false;
}

} // namespace

// Every form of new and delete goes through malloc and free here, so that
// no form is left to a runtime's own allocator and then freed by ours.
void* operator new(size_t n)
{
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return std::malloc(n ? n : 1);
}
void* operator new(size_t n, std::align_val_t al)
{
    const size_t a = static_cast<size_t>(al);
    if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t al)
{
    return operator new(n, al);
}
void* operator new(size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
    const size_t a = static_cast<size_t>(al);
    return std::aligned_alloc(a, (n + a - 1) / a * a);
}
void* operator new[](size_t n, std::align_val_t al, const std::nothrow_t&) noexcept
{
    return operator new(n, al, std::nothrow);
}
void operator delete(void* p) noexcept
{
    if (!CountDelete(p))
        std::free(p);
}
void operator delete[](void* p) noexcept
{
    operator delete(p);
}
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, size_t) noexcept
{
    operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept
{
    operator delete(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    operator delete(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    operator delete(p);
}

namespace wintest {

void Watch(const void* p)
{
    std::lock_guard guard(g_slotLock);
    if (g_used < kSlots)
        g_slots[g_used++] = Slot{p, 0};
}

int Deletes(const void* p)
{
    std::lock_guard guard(g_slotLock);
    for (int i = 0; i < g_used; ++i)
        if (g_slots[i].p == p)
            return g_slots[i].deletes;
    return -1;
}

std::vector<const void*> WatchedParts()
{
    // Copied out under the lock without allocating: a delete would take the lock.
    static Slot copy[kSlots];
    int n = 0;
    {
        std::lock_guard guard(g_slotLock);
        n = g_used;
        std::copy(g_slots, g_slots + n, copy);
    }
    std::vector<const void*> parts;
    for (int i = 0; i < n; ++i)
        parts.push_back(copy[i].p);
    return parts;
}

void ReleaseWatched()
{
    std::lock_guard guard(g_slotLock);
    for (int i = 0; i < g_used; ++i)
        if (g_slots[i].deletes > 0)
            std::free(const_cast<void*>(g_slots[i].p));
    g_used = 0;
}

std::vector<std::wstring> OutputLines(CMainWnd* wnd)
{
    std::vector<std::wstring> lines;
    auto* out = dynamic_cast<DuiLib::CRichEditUI*>(wnd->GetPaintManager()->FindControl(L"OutputEdit"));
    if (!out)
        return lines;
    // A system line is its header ("System Msg  hh:mm:ss：") and its text
    // indented by three blanks; the text is what the tests read.
    const std::wstring kIndent = L"   ";
    std::wstring text = out->GetText();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(L"\n\r", start);
        if (end == std::wstring::npos)
            end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (line.compare(0, kIndent.size(), kIndent) == 0)
            lines.push_back(line.substr(kIndent.size()));
        start = end + 1;
    }
    return lines;
}

void PumpUntilClosed(HWND hwnd, int ms)
{
    uitest::PumpUntil([hwnd]() { return !IsWindow(hwnd); }, ms);
    // The closed window posted the quit of the loop; it is not this test's.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, true)) {
        if (msg.message != WM_QUIT)
            DispatchMessageW(&msg);
    }
    CSessionContext::DestroyInstance(CSessionContext::AfterDestroy::kRecreateOnUse);
}

} // namespace wintest
