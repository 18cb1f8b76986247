// Shared records: defaults, deep copies and owned payloads.
#include "client/core/AvSettingsRecord.h"
#include "client/core/ChatFontRecord.h"
#include "client/core/DocRecords.h"
#include "client/core/DrawRecords.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/ShareItemRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Checks that the shared records start with the expected defaults and that a copy owns its
// payload. MakeItem builds an item of the given kind, asks for each payload and fills the one that
// is there; the seed marks the values, so seed 7 gives window 0x1007 and document id 1007. The
// tests then assign records over others of a different kind or length, and over themselves, to
// show that the old payload is gone and the new one is complete.
ShareItemRecord MakeItem(int32_t kind, int seed)
{
    ShareItemRecord item(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 + seed)), kind);
    if (auto* camera = item.CameraIndex())
        *camera = seed;
    if (auto* board = item.Board())
        *board = static_cast<uint16_t>(seed);
    if (auto* doc = item.Document()) {
        doc->m_docId = 1000 + seed;
        doc->m_pages.m_total = 3;
        doc->m_pages.m_paths = {L"p1.jpg", L"p2.jpg", L"p3.jpg"};
    }
    return item;
}

TEST(ShareItemRecord, AssignOverAllKindPairs)
{
    // Kinds 0 to 5 against each other make 36 pairs, equal kinds included. The kinds other than 1,
    // 2 and 3 are expected to have no payload, so the pairs also cover gaining and losing one.
    for (int32_t from = 0; from <= 5; ++from) {
        for (int32_t to = 0; to <= 5; ++to) {
            SCOPED_TRACE(testing::Message() << from << " -> " << to);
            // The target has seed 1 and the source seed 7, so a value left over from the target
            // cannot pass for a copied one.
            ShareItemRecord target = MakeItem(to, 1);
            {
                ShareItemRecord source = MakeItem(from, 7);
                target.Assign(source);
            } // the source is gone: the copy must own its payload
            EXPECT_EQ(from, target.GetKind());
            EXPECT_EQ(reinterpret_cast<HWND>(0x1007), target.GetSource());
            // Tested in both directions: the payload of the new kind must exist, and that of the
            // old kind must be gone. From 1 to 3, for example, the board gives way to a camera
            // index.
            EXPECT_EQ(from == 1, target.CameraIndex() != nullptr);
            EXPECT_EQ(from == 2, target.Document() != nullptr);
            EXPECT_EQ(from == 3, target.Board() != nullptr);
            if (from == 1) {
                EXPECT_EQ(7, *target.CameraIndex());
            }
            if (from == 2) {
                EXPECT_EQ(1007u, target.Document()->m_docId);
                EXPECT_EQ(3u, target.Document()->m_pages.m_paths.size());
            }
            if (from == 3) {
                EXPECT_EQ(7, *target.Board());
            }
        }
    }
}

TEST(ShareItemRecord, DefaultsAndSelfAssign)
{
    ShareItemRecord camera(nullptr, ShareItemRecord::kCamera);
    EXPECT_EQ(-1, *camera.CameraIndex());
    ShareItemRecord screen(nullptr, ShareItemRecord::kScreen);
    EXPECT_EQ(nullptr, screen.CameraIndex());
    EXPECT_EQ(nullptr, screen.Document());
    EXPECT_EQ(nullptr, screen.Board());
    ShareItemRecord doc = MakeItem(ShareItemRecord::kDocument, 2);
    // An Assign that freed its own payload before copying would lose the document here.
    doc.Assign(doc);
    ASSERT_NE(nullptr, doc.Document());
    EXPECT_EQ(1002u, doc.Document()->m_docId);
    ShareItemRecord copy(doc); // deep copy: both can be destroyed
    // Two items sharing one document would both free it at the end of the test.
    EXPECT_NE(doc.Document(), copy.Document());
}

TEST(DrawRecord, AssignCopiesThePayloadByType)
{
    DrawRecord stroke;
    stroke.m_type = DrawRecord::kStroke;
    stroke.m_userId = 7;
    stroke.m_stroke = std::make_unique<StrokeRecord>();
    stroke.m_stroke->m_kind = 2;
    stroke.m_stroke->m_sequence = 9;
    stroke.m_stroke->m_points = {{0.1f, 0.2f}, {0.3f, 0.4f}};

    DrawRecord pen;
    pen.m_type = DrawRecord::kPen;
    pen.m_pen = std::make_unique<PenRecord>(PenRecord {0xFF00FF00, 1, 5, 4});

    DrawRecord copy;
    copy.Assign(stroke);
    ASSERT_NE(nullptr, copy.m_stroke);
    // Different addresses show that the stroke was cloned, not shared; the checks below show that
    // its points and sequence came along.
    EXPECT_NE(stroke.m_stroke.get(), copy.m_stroke.get());
    EXPECT_EQ(2u, copy.m_stroke->m_points.size());
    EXPECT_EQ(9, copy.m_stroke->m_sequence);
    EXPECT_EQ(7u, copy.m_userId);

    copy.Assign(pen); // the stroke is freed, a pen is made
    EXPECT_EQ(nullptr, copy.m_stroke);
    ASSERT_NE(nullptr, copy.m_pen);
    EXPECT_EQ(*pen.m_pen, *copy.m_pen);

    DrawRecord other;
    // Type 9 carries neither payload, so the pen from the step before must be freed and nothing
    // put in its place.
    other.m_type = 9;
    copy.Assign(other);
    EXPECT_EQ(nullptr, copy.m_stroke);
    EXPECT_EQ(nullptr, copy.m_pen);

    copy.Assign(copy);
    // DeleteDrawRecord takes over a record made with new; the pointer is dead after the call.
    auto* heap = new DrawRecord;
    heap->Assign(stroke);
    DeleteDrawRecord(heap); // frees the stroke with its points (checked under ASan)
}

TEST(DocPageList, AssignReplacesThePaths)
{
    DocPageList five;
    five.m_total = 5;
    five.m_current = 4;
    five.m_paths = {L"1", L"2", L"3", L"4", L"5"};
    DocPageList three;
    three.m_total = 3;
    three.m_current = 1;
    three.m_paths = {L"a", L"b", L"c"};
    // A longer list takes a shorter one: the two old paths at the end must go, or the list would
    // disagree with m_total.
    five.Assign(three);
    EXPECT_EQ(3u, five.m_paths.size());
    EXPECT_EQ(3, five.m_total);
    EXPECT_EQ(1, five.m_current);
    EXPECT_EQ(L"c", five.m_paths[2]);
    // Clearing the target before copying would empty the list in this case.
    five.Assign(five);
    EXPECT_EQ(3u, five.m_paths.size());
    five.Clear();
    EXPECT_EQ(0, five.m_total);
    EXPECT_TRUE(five.m_paths.empty());
}

TEST(Records, Defaults)
{
    ParticipantRecord a;
    // The apply time is set when a record is built. The pause lets the clock move on, so that the
    // strict comparison below can hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ParticipantRecord b;
    EXPECT_EQ(3, a.m_role);
    EXPECT_EQ(1, a.m_sex);
    EXPECT_LT(a.m_applyTime, b.m_applyTime);

    ChatFontRecord font;
    EXPECT_EQ(12, font.m_size);
    EXPECT_EQ(L"Terminal", font.m_face);
    EXPECT_EQ(0xFF000000u, font.m_colour);
    EXPECT_EQ(0, font.m_bold + font.m_underline + font.m_italic);
}

TEST(AvSettingsRecord, AudioBlockLayoutAndComparison)
{
    AvSettingsRecord settings;
    EXPECT_EQ(750u, settings.m_recordRate);
    EXPECT_EQ(10u, settings.m_recordFps);
    // The block goes to the audio/video manager by reference: check its bytes.
    const int32_t expected[10] = {1, 2, 0, 2, 1, 3, 0, 2, 0, 3};
    unsigned char bytes[40];
    std::memcpy(bytes, &settings.m_audio, 40);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(expected[2 * i], bytes[8 * i]) << i;
        int32_t level;
        // Copied out, since reading the byte array through an int32_t pointer would break the
        // alignment and aliasing rules.
        std::memcpy(&level, bytes + 8 * i + 4, 4);
        EXPECT_EQ(expected[2 * i + 1], level) << i;
    }

    AvSettingsRecord copy;
    copy.Copy(settings);
    EXPECT_TRUE(IsSameAudioProcessParam(settings.m_audio, copy.m_audio));
    copy.m_audio.aecnear.unused[0] = 9; // unused bytes don't count
    EXPECT_TRUE(IsSameAudioProcessParam(settings.m_audio, copy.m_audio));
    copy.m_audio.agcfar.level = 4;
    EXPECT_FALSE(IsSameAudioProcessParam(settings.m_audio, copy.m_audio));
    // Takes back the changed level, so the next comparison can fail through the switch alone.
    copy.Copy(settings);
    copy.m_audio.nsfar.on = 1;
    EXPECT_FALSE(IsSameAudioProcessParam(settings.m_audio, copy.m_audio));
}

} // namespace
