// Per-thread alternate signal stacks on sigaltstack and mmap.
#include "platform/SignalStack.h"

#include <sys/mman.h>

namespace platform {

// Installs a mapped alternate signal stack for a thread and takes it away again. The constructor
// saves the present setting, and m_stack stays null unless its own stack was installed, so the
// destructor acts only on what this object set up. Because sigaltstack applies to the calling
// thread, both must run on the same thread.
CThreadSignalStack::CThreadSignalStack()
{
    if (sigaltstack(nullptr, &m_previous) != 0)
        return;
    if (!(m_previous.ss_flags & SS_DISABLE) && m_previous.ss_size >= kSize)
        return; // a large enough one is there already (the sanitizers give each thread one)
    void* stack = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return;
    stack_t ss {};
    ss.ss_sp = stack;
    ss.ss_size = kSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(stack, kSize);
        return;
    }
    m_stack = stack;
}

CThreadSignalStack::~CThreadSignalStack()
{
    if (!m_stack)
        return;
    stack_t current {};
    // Restores only while this stack is still the installed one, so a stack set later by other
    // code stays in place.
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_stack) {
        stack_t restore = m_previous;
        restore.ss_flags = (m_previous.ss_flags & SS_DISABLE) ? SS_DISABLE : 0;
        sigaltstack(&restore, nullptr);
    }
    munmap(m_stack, kSize);
}

bool CThreadSignalStack::CurrentThreadHasOne()
{
    stack_t current {};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp;
}

} // namespace platform
