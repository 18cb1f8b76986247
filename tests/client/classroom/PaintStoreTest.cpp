// Annotation entries as this client sends them (golden bytes) and the
// annotation store's semantics: pens, strokes, clears, deletions and copies,
// and a two-hour class whose pens stay bounded while every page replays as
// with the whole history.
#include "client/classroom/PaintEntries.h"
#include "client/classroom/PaintObjStore.h"
#include "client/controls/PaintControlUI.h"
#include "tests/client/windows/PaintEntryBuilders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(PaintEntriesTest, PenEntryGoldenBytes)
{
    PenRecord pen;
    pen.m_colour = 0xFF0099FF; // index 4
    pen.m_width = 0x105;       // low byte only
    pen.m_style = 2;
    pen.m_sequence = 0x01020304;
    EXPECT_EQ(Hex(BuildPenEntry(pen, 0x0A0B0C0D)), "010d0c0b0a" "04" "05" "02" "04030201" + std::string(38, '0'));

    pen.m_colour = 0xFF123456; // not in the table
    EXPECT_EQ(BuildPenEntry(pen, 1)[5], 0);
}

TEST(PaintEntriesTest, ColourTableLookups)
{
    EXPECT_EQ(PenColourIndex(0xFFFF5522), 1);
    EXPECT_EQ(PenColourIndex(0xFF000000), 5);
    EXPECT_EQ(PenColourIndex(0x00000000), 0);
    // From the wire only 1..4 pick a colour; everything else is black.
    const struct
    {
        uint8_t index;
        uint32_t colour;
    } reads[] = {{0, 0xFF000000}, {1, 0xFFFF5522}, {4, 0xFF0099FF}, {5, 0xFF000000}, {6, 0xFF000000}, {255, 0xFF000000}};
    for (const auto& r : reads)
        EXPECT_EQ(PenColourOfIndex(r.index), r.colour) << int(r.index);
}

TEST(PaintEntriesTest, ShapePrefixAndPageCommandGoldenBytes)
{
    PaintChangeRecord c;
    c.m_target = 3;
    c.m_operation = 1;
    c.m_page = 0x0102;
    c.m_docId = 0x1122334455667788ull;
    c.m_width = 801;
    c.m_height = 601;
    c.m_stroke.m_sequence = 0x0A0B0C0D;
    EXPECT_EQ(Hex(BuildShapePrefix(c, 0x01020304)),
              "13" "04030201" "0201" "0d0c0b0a" "8877665544332211" "00" "2103" "5902");

    // A presenter's clear of board 2 and a speaker's clear of document page 4.
    EXPECT_EQ(Hex(BuildPageCommand(0x32, 0, 2, 0)), "32" "00000000" "0200" "00000000" "0000000000000000");
    EXPECT_EQ(Hex(BuildPageCommand(0x33, 9, 4, 0x0102)), "33" "09000000" "0400" "00000000" "0201000000000000");
}

TEST(PaintEntriesTest, PointsTruncateTowardsZeroAndKeep16Bits)
{
    StrokeRecord s;
    s.m_points = {{0.5f, 0.999f}, {0.0f, 1.0f}, {-0.001f, -0.5f}, {81.92f, 0.0f}};
    const std::vector<PaintPoint> px = StrokeToPixels(s, 801, 601);
    ASSERT_EQ(px.size(), 4u);
    EXPECT_EQ(px[0].x, 400);
    EXPECT_EQ(px[0].y, 600);
    EXPECT_EQ(px[1].x, 0);
    EXPECT_EQ(px[1].y, 601);
    EXPECT_EQ(px[2].x, 0);                         // -0.8 truncates to 0, not -1
    EXPECT_EQ(px[2].y, static_cast<uint16_t>(-300)); // -300.5 -> -300, low 16 bits
    EXPECT_EQ(px[3].x, static_cast<uint16_t>(65617)); // 801 * 81.92 = 65617.9...
}

// --- the store ---------------------------------------------------------------

std::unique_ptr<PaintEntryRecord> Pen(uint32_t user, uint8_t colourIndex, uint32_t sequence)
{
    return windowstest::MakePenEntry(user, PaintPenRecord{colourIndex, 4, 1, sequence});
}

std::unique_ptr<PaintEntryRecord> Stroke(uint8_t kind, uint32_t user, uint16_t page, uint32_t sequence,
                                         uint64_t docId = 0, uint16_t width = 800, uint16_t height = 600)
{
    return windowstest::MakeStrokeEntry(kind, user, docId, page, sequence, width, height, {{400, 150}, {800, 600}});
}

// What CopyItems gives, as "p<user>" for pens and "s<user>:<sequence>" for strokes.
std::vector<std::string> Copied(CPaintObjStore& store, uint8_t kind, uint64_t docId, uint16_t page)
{
    std::vector<DrawRecord*> copies;
    const bool any = store.CopyItems(kind, docId, page, copies);
    EXPECT_EQ(any, !copies.empty());
    std::vector<std::string> seen;
    for (const DrawRecord* d : copies) {
        if (d->m_type == DrawRecord::kPen)
            seen.push_back("p" + std::to_string(d->m_userId));
        else
            seen.push_back("s" + std::to_string(d->m_userId) + ":" + std::to_string(d->m_stroke->m_sequence));
    }
    FreeDrawRecordCopies(copies);
    EXPECT_TRUE(copies.empty());
    return seen;
}

using Names = std::vector<std::string>;

class PaintStoreTest : public ::testing::Test
{
protected:
    void Fill()
    {
        PaintEntryList list;
        list.push_back(Pen(1, 4, 11));
        list.push_back(Stroke(2, 1, 2, 101));            // board 2 by the presenter
        list.push_back(Stroke(2, 7, 2, 102));            // board 2 by a speaker
        list.push_back(Stroke(2, 7, 1, 103));            // board 1
        list.push_back(Stroke(3, 7, 2, 104, 0x55));      // document 0x55, page 2
        list.push_back(Pen(7, 0, 12));
        list.push_back(Stroke(2, 1, 2, 105));
        m_store.AddList(list);
    }
    CPaintObjStore m_store;
};

TEST_F(PaintStoreTest, CopyItemsGivesPensAndThePageInStoreOrder)
{
    EXPECT_EQ(Copied(m_store, 2, 0, 2), Names{});
    Fill();
    EXPECT_EQ(m_store.GetCount(), 7u);
    EXPECT_EQ(Copied(m_store, 2, 0, 2), (Names{"p1", "s1:101", "s7:102", "p7", "s1:105"}));
    EXPECT_EQ(Copied(m_store, 3, 0x55, 2), (Names{"p1", "s7:104", "p7"}));
    EXPECT_EQ(Copied(m_store, 2, 0, 3), (Names{"p1", "p7"}));

    // The copies are deep and carry the received values.
    std::vector<DrawRecord*> copies;
    ASSERT_TRUE(m_store.CopyItems(2, 0, 1, copies));
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]->m_pen->m_colour, 0xFF0099FF);
    EXPECT_EQ(copies[0]->m_pen->m_width, 4);
    EXPECT_EQ(copies[0]->m_pen->m_style, 1);
    EXPECT_EQ(copies[0]->m_pen->m_sequence, 11);
    EXPECT_EQ(copies[1]->m_stroke->m_points.size(), 2u);
    EXPECT_FLOAT_EQ(copies[1]->m_stroke->m_points[0].x, 0.5f);
    EXPECT_FLOAT_EQ(copies[1]->m_stroke->m_points[0].y, 0.25f);
    EXPECT_FLOAT_EQ(copies[1]->m_stroke->m_points[1].x, 1.0f);
    EXPECT_EQ(copies[2]->m_pen->m_colour, 0xFF000000); // index 0 from the wire
    FreeDrawRecordCopies(copies);
}

TEST_F(PaintStoreTest, PresenterClearRemovesEveryUserSpeakerClearOnlyOwn)
{
    Fill();
    m_store.RemovePage(2, 0, 0, 0); // page 0: nothing
    EXPECT_EQ(m_store.GetCount(), 7u);

    m_store.RemovePage(2, 0, 2, 7); // speaker 7 clears board 2
    EXPECT_EQ(Copied(m_store, 2, 0, 2), (Names{"p1", "s1:101", "p7", "s1:105"}));
    EXPECT_EQ(Copied(m_store, 2, 0, 1), (Names{"p1", "s7:103", "p7"}));

    Fill(); // its pens repeat the pens in effect: not kept
    m_store.RemovePage(2, 0, 2, 0); // presenter clears board 2 for everyone
    EXPECT_EQ(Copied(m_store, 2, 0, 2), (Names{"p1", "p7"}));
    EXPECT_EQ(Copied(m_store, 3, 0x55, 2), (Names{"p1", "s7:104", "p7", "s7:104"}));
}

// Which pens the store keeps: none that a board could no longer draw with.
TEST_F(PaintStoreTest, PensNoBoardCanDrawWithAreNotKept)
{
    const auto pen = [](uint32_t user, uint8_t colour, uint32_t sequence = 0, uint8_t width = 4) {
        return windowstest::MakePenEntry(user, PaintPenRecord{colour, width, 1, sequence});
    };
    const auto stroke = [](uint32_t user) { return Stroke(2, user, 1, 0); };
    const struct
    {
        const char* what;
        std::vector<std::function<std::unique_ptr<PaintEntryRecord>()>> entries;
        Names kept;
    } kCases[] = {
        {"the same pen again and again", {[&] { return pen(1, 2); }, [&] { return pen(1, 2); }, [&] { return pen(1, 2); }},
         {"p1"}},
        {"a repeat after a stroke", {[&] { return pen(1, 2); }, [&] { return stroke(1); }, [&] { return pen(1, 2); }},
         {"p1", "s1:0"}},
        {"a change after a stroke", {[&] { return pen(1, 2); }, [&] { return stroke(1); }, [&] { return pen(1, 3); }},
         {"p1", "s1:0", "p1"}},
        {"a change with no stroke of the user between",
         {[&] { return pen(1, 2); }, [&] { return stroke(2); }, [&] { return pen(1, 3); }}, {"s2:0", "p1"}},
        {"another sequence", {[&] { return pen(1, 2, 5); }, [&] { return pen(1, 3, 9); }}, {"p1", "p1"}},
        {"a pen the boards leave out replaces nothing",
         {[&] { return pen(1, 2); }, [&] { return pen(1, 3, 0, 200); }}, {"p1", "p1"}},
    };
    for (const auto& c : kCases) {
        m_store.Clear();
        for (const auto& make : c.entries)
            m_store.Add(make().get());
        EXPECT_EQ(Copied(m_store, 2, 0, 1), c.kept) << c.what;
        // The same as one list, as a join brings it.
        m_store.Clear();
        PaintEntryList list;
        for (const auto& make : c.entries)
            list.push_back(make());
        m_store.AddList(list);
        EXPECT_EQ(Copied(m_store, 2, 0, 1), c.kept) << c.what << " (as a list)";
    }
}

TEST_F(PaintStoreTest, RemoveTakesOneMatchingItemAndIgnoresSequenceOrPageZero)
{
    Fill();
    m_store.Add(Stroke(2, 9, 2, 101).get()); // the same sequence again, later
    m_store.Add(Stroke(2, 9, 2, 0).get());

    m_store.Remove(2, 0, 0, 2);   // sequence 0
    m_store.Remove(2, 101, 0, 0); // page 0
    m_store.Remove(3, 101, 0, 2); // other kind
    m_store.Remove(2, 101, 1, 2); // other document
    EXPECT_EQ(m_store.GetCount(), 9u);

    m_store.Remove(2, 101, 0, 2);
    EXPECT_EQ(Copied(m_store, 2, 0, 2), (Names{"p1", "s7:102", "p7", "s1:105", "s9:101", "s9:0"}));
    m_store.Remove(2, 101, 0, 2);
    m_store.Remove(2, 101, 0, 2);
    EXPECT_EQ(Copied(m_store, 2, 0, 2), (Names{"p1", "s7:102", "p7", "s1:105", "s9:0"}));
}

TEST_F(PaintStoreTest, RemoveDocumentTakesOnlyThatDocumentsItems)
{
    Fill();
    m_store.Add(Stroke(3, 7, 1, 201, 0x66).get());
    m_store.RemoveDocument(3, 0x55);
    EXPECT_EQ(Copied(m_store, 3, 0x55, 2), (Names{"p1", "p7"}));
    EXPECT_EQ(Copied(m_store, 3, 0x66, 1), (Names{"p1", "p7", "s7:201"}));
    EXPECT_EQ(m_store.GetCount(), 7u);
}

// A stroke without an area is kept but is never drawn, and no operation
// finds it; null entries and entries of sender 0 are dropped.
TEST_F(PaintStoreTest, UndrawableEntries)
{
    m_store.Add(nullptr);
    m_store.Add(Stroke(2, 0, 1, 5).get());
    m_store.Add(Pen(0, 1, 5).get());
    EXPECT_EQ(m_store.GetCount(), 0u);

    m_store.Add(Stroke(2, 3, 1, 5, 0, 0, 600).get());
    m_store.Add(Stroke(3, 3, 1, 6, 9, 800, 0).get());
    auto odd = Stroke(4, 3, 1, 7);
    m_store.Add(odd.get()); // no such board kind
    EXPECT_EQ(m_store.GetCount(), 3u);
    EXPECT_EQ(Copied(m_store, 2, 0, 1), Names{});
    EXPECT_EQ(Copied(m_store, 3, 9, 1), Names{});
    EXPECT_EQ(Copied(m_store, 2, 0, 0), Names{}); // an undrawn item has page 0
    m_store.Remove(2, 5, 0, 1);
    m_store.RemovePage(2, 0, 1, 0);
    m_store.RemoveDocument(3, 9);
    m_store.RemoveDocument(2, 0);
    EXPECT_EQ(m_store.GetCount(), 3u);

    m_store.Clear();
    EXPECT_EQ(m_store.GetCount(), 0u);
}

// --- a two-hour class -----------------------------------------------------

// One annotation as the room sent it, kept in full for the reference.
struct SentPaint
{
    bool pen = false;
    uint32_t user = 0;
    PaintPenRecord penRecord{};
    uint8_t kind = 0;
    uint64_t docId = 0;
    uint16_t page = 0;
    std::vector<PaintPoint> points;
    bool cleared = false;

    std::unique_ptr<PaintEntryRecord> Entry() const
    {
        return pen ? windowstest::MakePenEntry(user, penRecord)
                   : windowstest::MakeStrokeEntry(kind, user, docId, page, 0, 800, 600, points);
    }
};

// What a page shows: every stroke's segments and pen, in drawing order.
using Drawn = std::vector<std::pair<std::vector<RECT>, PenRecord>>;

Drawn Replay(CPaintControlUI::DrawList list)
{
    CPaintControlUI::SortDrawRecords(list);
    Drawn drawn;
    CPaintControlUI::ReplayDrawList(list, {}, 0, 800, 600, [&](const std::vector<RECT>& lines, const PenRecord& pen) {
        drawn.emplace_back(lines, pen);
    });
    return drawn;
}

Drawn ReplayStore(CPaintObjStore& store, uint8_t kind, uint64_t docId, uint16_t page)
{
    std::vector<DrawRecord*> copies;
    store.CopyItems(kind, docId, page, copies);
    CPaintControlUI::DrawList list;
    for (DrawRecord* d : copies)
        list.emplace_back(d); // the list owns the copies now
    return Replay(std::move(list));
}

// The page as the whole history draws it: every pen ever sent and the page's
// strokes not cleared, in arrival order.
Drawn ReplayHistory(const std::vector<SentPaint>& sent, uint8_t kind, uint64_t docId, uint16_t page)
{
    CPaintObjStore one;
    CPaintControlUI::DrawList list;
    for (const SentPaint& p : sent) {
        if (!p.pen && (p.cleared || p.kind != kind || p.docId != docId || p.page != page))
            continue;
        one.Clear();
        one.Add(p.Entry().get());
        std::vector<DrawRecord*> copy;
        one.CopyItems(kind, docId, page, copy);
        for (DrawRecord* d : copy)
            list.emplace_back(d);
    }
    return Replay(std::move(list));
}

bool SameDrawing(const Drawn& a, const Drawn& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].second == b[i].second) || a[i].first.size() != b[i].first.size())
            return false;
        for (size_t j = 0; j < a[i].first.size(); ++j) {
            const RECT& x = a[i].first[j];
            const RECT& y = b[i].first[j];
            if (x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom)
                return false;
        }
    }
    return true;
}

// Two hours of a class as this client sends it (every sequence 0): four users
// draw a stroke every 2 s in turns on the board of the current ten minutes,
// which the teacher clears when the next board is taken; the teacher also
// writes on a document page a minute, never cleared; every user's pen goes
// out again unchanged once a minute (role changes, the pen tool's choices)
// and changes colour every 5 minutes; the connection drops at one hour and
// the server's list comes back. Every ten minutes every page the class used
// replays exactly as the whole history draws it, the pens stay about one per
// user and pen change still drawn with, and once every page is cleared one
// pen per user is left.
TEST(PaintStoreClassTest, TwoHoursOfStrokesKeepThePensBoundedAndEveryPageAsDrawn)
{
    constexpr uint32_t kUsers[] = {1, 2, 3, 4};
    constexpr int kMinutes = 120;
    constexpr uint64_t kDoc = 0x77;
    CPaintObjStore store;
    std::vector<SentPaint> sent;
    uint32_t seed = 12345;
    auto random = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    auto send = [&](SentPaint p) {
        store.Add(p.Entry().get());
        sent.push_back(std::move(p));
    };
    auto stroke = [&](uint32_t user, uint8_t kind, uint64_t docId, uint16_t page) {
        SentPaint p;
        p.user = user;
        p.kind = kind;
        p.docId = docId;
        p.page = page;
        for (int i = 0; i < 30; ++i)
            p.points.push_back({static_cast<uint16_t>(random(800)), static_cast<uint16_t>(random(600))});
        send(std::move(p));
    };
    auto pen = [&](uint32_t user, int minute) {
        SentPaint p;
        p.pen = true;
        p.user = user;
        p.penRecord = PaintPenRecord{static_cast<uint8_t>((minute / 5 + user) % 5 + 1), 3, 0, 0};
        send(std::move(p));
    };
    auto check = [&](int minute) {
        for (uint16_t board = 1; board <= 4; ++board)
            EXPECT_TRUE(SameDrawing(ReplayStore(store, 2, 0, board), ReplayHistory(sent, 2, 0, board)))
                << "board " << board << " at minute " << minute;
        for (uint16_t page = 1; page <= kMinutes / 30; ++page)
            EXPECT_TRUE(SameDrawing(ReplayStore(store, 3, kDoc, page), ReplayHistory(sent, 3, kDoc, page)))
                << "document page " << page << " at minute " << minute;
    };
    auto clear = [&](uint8_t kind, uint64_t docId, uint16_t page) {
        store.RemovePage(kind, docId, page, 0);
        for (SentPaint& p : sent)
            if (!p.pen && p.kind == kind && p.docId == docId && p.page == page)
                p.cleared = true;
    };
    auto pensIn = [&] { return store.GetCount() - std::count_if(sent.begin(), sent.end(), [](const SentPaint& p) {
                                   return !p.pen && !p.cleared;
                               }); };

    size_t mostPens = 0;
    for (int minute = 0; minute < kMinutes; ++minute) {
        const uint16_t board = static_cast<uint16_t>(minute / 10 % 4 + 1);
        if (minute % 10 == 0) {
            if (minute > 0) {
                check(minute);
                clear(2, 0, static_cast<uint16_t>((minute / 10 + 3) % 4 + 1)); // the board left behind
            }
        }
        if (minute == kMinutes / 2) {
            // A reconnection: the server's list, every pen it kept and the strokes not cleared.
            PaintEntryList list;
            for (const SentPaint& p : sent)
                if (p.pen || !p.cleared)
                    list.push_back(p.Entry());
            store.Clear();
            store.AddList(list);
        }
        for (uint32_t user : kUsers)
            pen(user, minute);
        for (int turn = 0; turn < 30; ++turn)
            stroke(kUsers[turn % 4], 2, 0, board);
        stroke(1, 3, kDoc, static_cast<uint16_t>(minute / 30 + 1));
        mostPens = std::max(mostPens, pensIn());
    }
    check(kMinutes);

    // The figures of the class's end: what the store holds and what one page's replay costs.
    const size_t items = store.GetCount();
    size_t heap = 0;
    {
        // The store's own heap, as a reconnection at the end fills it.
        PaintEntryList list;
        for (const SentPaint& p : sent)
            if (p.pen || !p.cleared)
                list.push_back(p.Entry());
        const size_t before = mallinfo2().uordblks;
        CPaintObjStore twin;
        twin.AddList(list);
        heap = mallinfo2().uordblks - before;
    }
    const auto start = std::chrono::steady_clock::now();
    size_t strokes = 0;
    for (int i = 0; i < 100; ++i)
        strokes += ReplayStore(store, 2, 0, 4).size();
    const double replayUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / 100;
    std::printf("two-hour class: %zu paints sent, %zu items kept (%zu pens, at most %zu), store heap %.1f KiB, "
                "replay of the last board %.0f us (%zu strokes)\n",
                sent.size(), items, pensIn(), mostPens, heap / 1024.0, replayUs, strokes / 100);
    // About one pen per user and per colour change still drawn with (5-minute
    // changes, pages of 10 and 30 minutes), never the unchanged repeats.
    EXPECT_LE(mostPens, 4u * (kMinutes / 5 + 1));

    // Every page cleared: one pen per user is all a replay can still use.
    for (uint16_t board = 1; board <= 4; ++board)
        clear(2, 0, board);
    for (uint16_t page = 1; page <= kMinutes / 30; ++page)
        clear(3, kDoc, page);
    EXPECT_EQ(store.GetCount(), std::size(kUsers));
    check(kMinutes + 1);
}

} // namespace
