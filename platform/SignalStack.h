// Alternate signal stacks: a thread whose stack has overflowed can still run
// the crash handler only on a stack of its own. Every thread the suite starts
// makes one first thing in its entry function (SpawnThread does it for a
// std::thread); the thread that installs the crash filter has one already.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>
#include <thread>
#include <utility>

namespace platform {

// Gives the calling thread an alternate signal stack for its lifetime, unless
// it already has one at least as large; puts the previous one back when it
// goes. Lives on the stack of the thread's entry function.
class CThreadSignalStack
{
public:
    CThreadSignalStack();
    ~CThreadSignalStack();
    CThreadSignalStack(const CThreadSignalStack&) = delete;
    CThreadSignalStack& operator=(const CThreadSignalStack&) = delete;

    // True when the thread runs with an alternate stack (its own or an older one).
    static bool CurrentThreadHasOne();

    static constexpr size_t kSize = 64 * 1024;

private:
    void* m_stack = nullptr;
    stack_t m_previous {};
};

// A std::thread whose function runs with an alternate signal stack.
template <typename F, typename... Args>
std::thread SpawnThread(F&& f, Args&&... args)
{
    return std::thread(
        [](auto fn, auto... a) {
            CThreadSignalStack signalStack;
            std::invoke(std::move(fn), std::move(a)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

} // namespace platform
