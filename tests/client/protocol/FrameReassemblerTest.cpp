// Reassembly of fragmented commands: order, duplicates, bad numbers, caps, expiry.
#include "client/protocol/FrameReassembler.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Fragment
{
    uint16_t messageId;
    uint32_t sender;
    uint8_t number;
    uint8_t count;
    std::string bytes;
};

struct Done
{
    uint32_t sender;
    uint8_t lastNumber;
    std::string bytes;
};

// Partial messages stay in the reassembler between calls, so a test can feed one message in
// several steps with different times. The result holds only the messages completed during this
// call.
std::vector<Done> Feed(CFrameReassembler& r, const std::vector<Fragment>& fragments, uint32_t now = 0)
{
    std::vector<Done> done;
    for (const Fragment& f : fragments) {
        CmdFrameHeader h;
        h.m_type = 808;
        h.m_messageId = f.messageId;
        h.m_senderId = f.sender;
        h.m_fragmentNo = f.number;
        h.m_fragmentCount = f.count;
        // The callback writes to a local vector by reference, so it must run inside Add and not be
        // kept for later.
        r.Add(h, reinterpret_cast<const uint8_t*>(f.bytes.data()), f.bytes.size(), now,
              [&](const CmdFrameHeader& last, const uint8_t* p, size_t n) {
                  // The joined bytes are copied here, so the checks do not depend on the pointer
                  // after the callback returns.
                  done.push_back({last.m_senderId, last.m_fragmentNo, std::string(reinterpret_cast<const char*>(p), n)});
              });
    }
    return done;
}

} // namespace

TEST(FrameReassemblerTest, JoinsInNumberOrderWhateverTheArrival)
{
    struct Case
    {
        const char* name;
        std::vector<Fragment> fragments;
        std::vector<std::string> expected; // joined messages, in completion order
    } const cases[] = {
        {"2, 1, 3", {{1, 5, 2, 3, "bb"}, {1, 5, 1, 3, "aa"}, {1, 5, 3, 3, "c"}}, {"aabbc"}},
        {"two senders, one message id", {{1, 5, 1, 2, "x1"}, {1, 6, 1, 2, "y1"}, {1, 6, 2, 2, "y2"}, {1, 5, 2, 2, "x2"}},
         {"y1y2", "x1x2"}},
        {"a duplicate does not complete early", {{1, 5, 1, 3, "a"}, {1, 5, 1, 3, "A"}, {1, 5, 2, 3, "b"}}, {}},
        {"duplicate dropped, first copy kept", {{1, 5, 1, 2, "a"}, {1, 5, 1, 2, "A"}, {1, 5, 2, 2, "b"}}, {"ab"}},
        {"number 0 and above the count dropped", {{1, 5, 0, 2, "z"}, {1, 5, 3, 2, "z"}, {1, 5, 1, 2, "a"}, {1, 5, 2, 2, "b"}},
         {"ab"}},
        {"a count that disagrees is dropped", {{1, 5, 1, 2, "a"}, {1, 5, 2, 3, "z"}, {1, 5, 2, 2, "b"}}, {"ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reassembler for each case, because the cases reuse message id 1 and sender 5 and
        // leftovers would mix.
        CFrameReassembler r;
        std::vector<Done> done = Feed(r, c.fragments);
        // This must stop the test on a mismatch, since the loop below indexes the expected list by
        // the number of completed messages.
        ASSERT_EQ(done.size(), c.expected.size());
        for (size_t i = 0; i < done.size(); ++i)
            EXPECT_EQ(done[i].bytes, c.expected[i]);
    }
}

TEST(FrameReassemblerTest, CompletesWithTheHeaderOfTheLastArrival)
{
    CFrameReassembler r;
    auto done = Feed(r, {{1, 5, 2, 2, "b"}, {1, 5, 1, 2, "a"}});
    ASSERT_EQ(done.size(), 1u);
    // Number 2 arrived first, so the header handed over is that of fragment 1 although the bytes
    // are joined as "ab".
    EXPECT_EQ(done[0].lastNumber, 1);
    // Completion releases the entry and its reserved bytes at once, without waiting for Expire.
    EXPECT_EQ(r.Entries(), 0u);
    EXPECT_EQ(r.ReservedBytes(), 0u);
}

// 255 is the largest count a one-byte field can hold, and 255 * 1376 = 350880.
TEST(FrameReassemblerTest, FullSizedFragmentsJoinTo350880Bytes)
{
    CFrameReassembler r;
    std::string frame(kMaxFramePayload, 'x');
    std::vector<Fragment> fragments;
    // Sent from last to first, so each fragment has to be placed by its number and not appended.
    for (int i = 255; i >= 1; --i)
        fragments.push_back({9, 5, static_cast<uint8_t>(i), 255, frame});
    auto done = Feed(r, fragments);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].bytes.size(), kMaxCommandPayload);
}

TEST(FrameReassemblerTest, TableIsCappedInEntriesAndBytesOldestGoesFirst)
{
    CFrameReassembler::Limits limits;
    limits.maxEntries = 2;
    CFrameReassembler r(limits);
    Feed(r, {{1, 5, 1, 2, "a"}}, 10);
    Feed(r, {{2, 5, 1, 2, "b"}}, 20);
    Feed(r, {{3, 5, 1, 2, "c"}}, 30); // evicts message 1
    EXPECT_EQ(r.Entries(), 2u);
    // Message 2 survived the eviction with its first fragment intact, so its second one completes
    // it.
    auto done = Feed(r, {{2, 5, 2, 2, "B"}}, 31);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].bytes, "bB");
    // The late fragment finds no partner and can only begin a new, incomplete message.
    EXPECT_TRUE(Feed(r, {{1, 5, 2, 2, "z"}}, 32).empty()); // its first fragment is gone

    limits.maxEntries = 100;
    limits.maxBytes = 3 * kMaxFramePayload; // one 3-fragment message at a time
    CFrameReassembler small(limits);
    // The two fragments hold one byte each, yet the second message pushes out the first: space is
    // reserved by the declared count at full frame size, not by the bytes received.
    Feed(small, {{1, 5, 1, 3, "a"}, {2, 5, 1, 3, "b"}});
    EXPECT_EQ(small.Entries(), 1u);
    EXPECT_LE(small.ReservedBytes(), limits.maxBytes);
    // Four full frames can never fit a cap of three, so evicting others would not help and the
    // fragment is refused. The null callback is acceptable because nothing completes.
    CmdFrameHeader tooBig;
    tooBig.m_fragmentNo = 1;
    tooBig.m_fragmentCount = 4;
    EXPECT_EQ(small.Add(tooBig, nullptr, 0, 0, nullptr), CFrameReassembler::Result::kDropped);
}

TEST(FrameReassemblerTest, IncompleteMessagesExpireAndClearEmpties)
{
    CFrameReassembler::Limits limits;
    limits.expireMs = 1000;
    CFrameReassembler r(limits);
    Feed(r, {{1, 5, 1, 2, "a"}}, 0xFFFFFF00u); // the tick count wraps in between
    // 0xFFFFFF00 + 999 wraps to 743. The age has to come from unsigned subtraction, which still
    // gives 999, below the limit of 1000; a plain comparison of the two times would go wrong.
    r.Expire(0xFFFFFF00u + 999);
    EXPECT_EQ(r.Entries(), 1u);
    r.Expire(0xFFFFFF00u + 1001);
    EXPECT_EQ(r.Entries(), 0u);
    // Leaves an unfinished message behind so that Clear has both an entry and reserved bytes to
    // release.
    Feed(r, {{2, 5, 1, 2, "a"}}, 5);
    r.Clear();
    EXPECT_EQ(r.Entries(), 0u);
    EXPECT_EQ(r.ReservedBytes(), 0u);
}
