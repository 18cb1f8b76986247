// CConversationSlots: which conversation window sits in which slot of the
// main window's conversation list, and whose conversation it is. The windows
// stay opaque here: the caller makes, places and closes them in the callbacks,
// which run under the slot map's lock.
#pragma once

#include "platform/Sync.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class CConversationSlots
{
public:
    // A slot's window object, its handle (a window gone by other ways is not
    // touched) and the peer it talks with.
    struct Slot
    {
        void* window;
        HWND handle;
        uint32_t peer;
    };
    using SlotFn = std::function<void(int slot, const Slot& taken)>;

    // The slots there are: counted once when the window is made.
    void SetCount(int count) { m_count = count; }
    int Count() const { return m_count; }

    // The slot for a new conversation, -1 when none is free. The teacher's
    // is slot 0: its occupant moves to the first free slot that `usable`
    // accepts (`moved` places its window there). Others take the first free
    // slot that `usable` accepts.
    int Choose(bool teacherSlot, const std::function<bool(int slot)>& usable, const SlotFn& moved);
    // Fills a free slot with what `make` gives; false for a slot out of range
    // or taken (a second window there could never be closed) or when `make`
    // gives nothing.
    bool Open(int slot, const std::function<std::optional<Slot>()>& make);
    // Frees the peer's slot after `close`; false when the peer has none.
    bool Close(uint32_t peer, const SlotFn& close);
    // Frees every slot, each after `close`.
    void CloseAll(const SlotFn& close);
    // Runs `use` on the peer's slot; false when the peer has none.
    bool WithPeer(uint32_t peer, const std::function<void(const Slot&)>& use);
    bool Has(uint32_t peer);
    // Slot number to peer.
    std::map<int, uint32_t> Peers();
    void Clear();

private:
    platform::CriticalSection m_lock;
    std::map<int, Slot> m_slots;
    int m_count = 0;
};
