// CConversationSlots: which slot a new conversation gets (the teacher's slot 0
// moving its occupant, full and unusable slots), refused openings and a
// closed slot taken again.
#include "client/classroom/ConversationSlots.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace {

using Slot = CConversationSlots::Slot;

// Only makes a distinct handle value to compare; no window is created behind it.
HWND Handle(uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}

// A window object stand-in per peer: its address identifies it.
int g_windows[100];

// What the Open callbacks return. Peer 2, for example, gets the address of g_windows[2] and handle
// 1002, so a test can tell from either value whose slot it was given. The peer must stay below
// 100, the size of g_windows.
std::optional<Slot> Made(uint32_t peer)
{
    return Slot{&g_windows[peer], Handle(1000 + peer), peer};
}

// Needs SetCount first, since Open refuses a slot outside the range. A failed ASSERT_TRUE returns
// from this helper only, so the calling test still runs on.
void Fill(CConversationSlots& slots, const std::map<int, uint32_t>& peers)
{
    for (const auto& entry : peers) {
        const uint32_t peer = entry.second;
        ASSERT_TRUE(slots.Open(entry.first, [peer] { return Made(peer); }));
    }
}

TEST(ConversationSlotsTest, ANewConversationTakesTheFirstFreeUsableSlot)
{
    // An expected slot of -1 means that none was available. The after map holds the occupants once
    // Choose has run, without the new conversation, because Choose opens nothing itself.
    struct Case
    {
        const char* name;
        bool teacher;
        std::map<int, uint32_t> taken;
        std::set<int> unusable;
        int expected;
        std::map<int, uint32_t> after;
    };
    const Case cases[] = {
        {"empty, student", false, {}, {}, 0, {}},
        {"empty, teacher", true, {}, {}, 0, {}},
        {"student after the taken ones", false, {{0, 1}, {1, 2}}, {}, 2, {{0, 1}, {1, 2}}},
        {"student into a gap", false, {{0, 1}, {2, 3}}, {}, 1, {{0, 1}, {2, 3}}},
        {"student past an unusable slot", false, {{0, 1}}, {1, 2}, 3, {{0, 1}}},
        {"student, all taken", false, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, {}, -1, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"student, the free ones unusable", false, {{0, 1}, {1, 2}}, {2, 3}, -1, {{0, 1}, {1, 2}}},
        // Slot 0 is the teacher's: its occupant moves to the first free usable slot.
        {"teacher moves slot 0's occupant", true, {{0, 5}, {1, 6}}, {2}, 0, {{1, 6}, {3, 5}}},
        {"teacher, nowhere to move to", true, {{0, 1}, {1, 2}, {2, 3}}, {3}, -1, {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CConversationSlots slots;
        slots.SetCount(4);
        Fill(slots, c.taken);
        std::vector<std::pair<int, uint32_t>> moves;
        // With peers 5 and 6 in slots 0 and 1 and slot 2 unusable, a teacher's call moves peer 5
        // to slot 3 and returns 0, now empty.
        const int slot = slots.Choose(
            c.teacher, [&](int i) { return !c.unusable.count(i); },
            [&](int to, const Slot& taken) { moves.emplace_back(to, taken.peer); });
        EXPECT_EQ(slot, c.expected);
        EXPECT_EQ(slots.Peers(), c.after);
        // A move is reported once, with the occupant it moved.
        const bool moved = c.teacher && c.taken.count(0) && slot == 0;
        // Must stop the test on a mismatch, because moves[0] is read below.
        ASSERT_EQ(moves.size(), moved ? 1u : 0u);
        if (moved) {
            EXPECT_EQ(c.after.at(moves[0].first), moves[0].second);
            EXPECT_EQ(moves[0].second, c.taken.at(0));
        }
    }
}

TEST(ConversationSlotsTest, AnOpeningIsRefusedOutOfRangeOnATakenSlotOrWithoutAWindow)
{
    CConversationSlots slots;
    slots.SetCount(2);
    int made = 0;
    // Counts its calls, so the test can tell a refusal made before the window exists from one made
    // after.
    auto make = [&made] {
        ++made;
        return Made(4);
    };
    EXPECT_FALSE(slots.Open(-1, make));
    EXPECT_FALSE(slots.Open(2, make));
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(slots.Open(1, make));
    // A second window in a taken slot could never be closed: none is made.
    EXPECT_FALSE(slots.Open(1, make));
    EXPECT_EQ(made, 1);
    // Here the callback runs but yields no slot contents, and slot 0 must stay free.
    EXPECT_FALSE(slots.Open(0, [] { return std::optional<Slot>(); }));
    EXPECT_EQ(slots.Peers(), (std::map<int, uint32_t>{{1, 4}}));
}

TEST(ConversationSlotsTest, AClosedConversationFreesItsSlotForTheNext)
{
    CConversationSlots slots;
    slots.SetCount(3);
    Fill(slots, {{0, 1}, {1, 2}, {2, 3}});
    EXPECT_EQ(slots.Choose(false, [](int) { return true; }, [](int, const Slot&) {}), -1);

    std::vector<std::pair<int, HWND>> closed;
    auto close = [&closed](int slot, const Slot& taken) { closed.emplace_back(slot, taken.handle); };
    // Close looks up a peer, not a slot number: peer 9 is unknown and must not reach the callback,
    // while peer 2 is reported with its slot, 1.
    EXPECT_FALSE(slots.Close(9, close));
    EXPECT_TRUE(slots.Close(2, close));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0], std::make_pair(1, Handle(1002)));
    EXPECT_FALSE(slots.Has(2));
    EXPECT_TRUE(slots.Has(3));

    void* window = nullptr;
    EXPECT_TRUE(slots.WithPeer(3, [&window](const Slot& s) { window = s.window; }));
    EXPECT_EQ(window, &g_windows[3]);
    EXPECT_FALSE(slots.WithPeer(2, [](const Slot&) { FAIL() << "a closed peer has no slot"; }));

    EXPECT_EQ(slots.Choose(false, [](int) { return true; }, [](int, const Slot&) {}), 1);
    // Choose left slot 1 empty, so only peers 1 and 3 remain to be closed; with the earlier
    // closing that makes three.
    slots.CloseAll(close);
    EXPECT_EQ(closed.size(), 3u);
    EXPECT_TRUE(slots.Peers().empty());
}

} // namespace
