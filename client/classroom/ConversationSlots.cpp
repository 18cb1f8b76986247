// CConversationSlots: the slot map of the conversation windows, each step
// under its one lock.
#include "client/classroom/ConversationSlots.h"

#include "client/core/ScopedLock.h"

// Keeps a map from slot number to conversation window, where a missing key means a free slot. A
// new conversation takes two steps, Choose for a number and Open to fill it; the lock is released
// in between, so Open checks the slot again. Closing and lookup search by peer and stop at the
// first match.
int CConversationSlots::Choose(bool teacherSlot, const std::function<bool(int slot)>& usable, const SlotFn& moved)
{
    CScopedLock lock(&m_lock);
    if (teacherSlot) {
        auto taken = m_slots.find(0);
        if (taken == m_slots.end())
            return 0;
        // Starts at 1 because slot 0 is being vacated. With three slots, 0 and 1 taken and 2
        // usable, the occupant of 0 moves to 2 and 0 is returned.
        for (int i = 1; i < m_count; ++i) {
            if (m_slots.count(i) || !usable(i))
                continue;
            moved(i, taken->second);
            m_slots.emplace(i, taken->second);
            // Erased only after the copy above, which still reads through this iterator.
            m_slots.erase(taken);
            return 0;
        }
        return -1;
    }
    for (int i = 0; i < m_count; ++i) {
        if (!m_slots.count(i) && usable(i))
            return i;
    }
    return -1;
}

bool CConversationSlots::Open(int slot, const std::function<std::optional<Slot>()>& make)
{
    CScopedLock lock(&m_lock);
    if (slot < 0 || slot >= m_count || m_slots.count(slot))
        return false;
    // Runs after the slot check, so no window is made for a slot that cannot take it.
    std::optional<Slot> made = make();
    if (!made)
        return false;
    m_slots.emplace(slot, *made);
    return true;
}

bool CConversationSlots::Close(uint32_t peer, const SlotFn& close)
{
    CScopedLock lock(&m_lock);
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if (it->second.peer != peer)
            continue;
        close(it->first, it->second);
        // The erase invalidates the iterator, so the loop must be left at once.
        m_slots.erase(it);
        return true;
    }
    return false;
}

void CConversationSlots::CloseAll(const SlotFn& close)
{
    CScopedLock lock(&m_lock);
    for (const auto& [slot, taken] : m_slots)
        close(slot, taken);
    m_slots.clear();
}

bool CConversationSlots::WithPeer(uint32_t peer, const std::function<void(const Slot&)>& use)
{
    CScopedLock lock(&m_lock);
    for (const auto& [slot, taken] : m_slots) {
        if (taken.peer == peer) {
            use(taken);
            return true;
        }
    }
    return false;
}

bool CConversationSlots::Has(uint32_t peer)
{
    return WithPeer(peer, [](const Slot&) {});
}

std::map<int, uint32_t> CConversationSlots::Peers()
{
    CScopedLock lock(&m_lock);
    std::map<int, uint32_t> peers;
    for (const auto& [slot, taken] : m_slots)
        peers.emplace(slot, taken.peer);
    return peers;
}

void CConversationSlots::Clear()
{
    CScopedLock lock(&m_lock);
    m_slots.clear();
}
