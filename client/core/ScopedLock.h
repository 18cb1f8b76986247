// Holds a critical section (or none) for the life of a scope.
#pragma once

#include "platform/Sync.h"

class CScopedLock
{
public:
    explicit CScopedLock(platform::CriticalSection* cs) : m_cs(cs)
    {
        if (m_cs)
            m_cs->Enter();
    }
    ~CScopedLock()
    {
        if (m_cs)
            m_cs->Leave();
    }
    CScopedLock(const CScopedLock&) = delete;
    CScopedLock& operator=(const CScopedLock&) = delete;

private:
    platform::CriticalSection* m_cs;
};
