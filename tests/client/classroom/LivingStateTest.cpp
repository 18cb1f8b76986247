// LivingState: the set operations with their position rules, the swap, the
// live tests under a screen share and the 17-byte layout.
#include "client/classroom/LivingState.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Bytes4
{
    uint8_t flags, doc, wb, camera;
};

LivingState Make(Bytes4 b)
{
    LivingState s;
    s.m_flags = b.flags;
    s.m_docLive = b.doc;
    s.m_wbLive = b.wb;
    s.m_cameraLive = b.camera;
    return s;
}

struct Case
{
    const char* name;
    Bytes4 before;
    std::function<void(LivingState&)> action;
    Bytes4 after;
    bool docLive, wbLive, cameraLive;
};

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"fresh record", {0, 0, 0, 0}, [](LivingState&) {}, {0, 0, 0, 0}, false, false, false},
        // The document takes the main screen: the whiteboard follows it and
        // loses its live bits, the camera moves to the vice screen.
        {"document on the camera's screen", {0x08, 0, 0x42, 0x41},
         [](LivingState& s) { s.SetDocument({3, 7, 0x41}); }, {0x09, 0x41, 0x01, 0x42}, true, false, true},
        // A whiteboard that is not live leaves the document live but moves it.
        {"whiteboard not live", {0x09, 0x41, 0x01, 0x42},
         [](LivingState& s) { s.SetWhiteboard({2, 0x02}); }, {0x0A, 0x42, 0x02, 0x41}, true, false, true},
        {"live whiteboard clears the document", {0x01, 0xC1, 0x01, 0},
         [](LivingState& s) { s.SetWhiteboard({1, 0x41}); }, {0x02, 0x01, 0x41, 0x00}, false, true, false},
        // The camera takes the board's screen: the board moves.
        {"camera pushes the board", {0x01, 0x42, 0x02, 0},
         [](LivingState& s) { s.SetCamera({1, 0x42}); }, {0x09, 0x41, 0x01, 0x42}, true, false, true},
        // Positions differ and only the whiteboard is live: its position counts.
        {"board position from the live whiteboard", {0, 0x01, 0x42, 0},
         [](LivingState& s) { s.SetCamera({0, 0x42}); }, {0x08, 0x01, 0x41, 0x42}, false, true, true},
        {"positions differ, nothing live: no board position", {0, 0x01, 0x02, 0},
         [](LivingState& s) { s.SetCamera({0, 0x42}); }, {0x08, 0x01, 0x02, 0x42}, false, false, true},
        {"no move for position 0", {0x08, 0, 0, 0x40},
         [](LivingState& s) { s.SetDocument({1, 1, 0x40}); }, {0x09, 0x40, 0x00, 0x40}, true, false, true},
        {"no move for a negative position", {0x08, 0, 0, 0x7F},
         [](LivingState& s) { s.SetDocument({1, 1, 0x7F}); }, {0x09, 0x7F, 0x3F, 0x7F}, true, false, true},
        // Swaps: the board on 1 and no camera position.
        {"swap without camera position", {0, 0x41, 0x01, 0x40},
         [](LivingState& s) { s.SwapPositions(); }, {0, 0x42, 0x02, 0x41}, true, false, true},
        {"swap without board position", {0, 0x00, 0x00, 0x41},
         [](LivingState& s) { s.SwapPositions(); }, {0, 0x01, 0x01, 0x42}, false, false, true},
        {"swap both placed", {0, 0x01, 0x41, 0x82},
         [](LivingState& s) { s.SwapPositions(); }, {0, 0x02, 0x42, 0x81}, false, true, true},
        {"swap with nothing placed", {0, 0x40, 0x00, 0x80},
         [](LivingState& s) { s.SwapPositions(); }, {0, 0x7F, 0x3F, 0xBF}, true, false, true},
        // Nothing is live while a screen share is on.
        {"screen share hides everything", {0x04, 0x41, 0x41, 0x42}, [](LivingState&) {}, {0x04, 0x41, 0x41, 0x42},
         false, false, false},
        {"screen share switched off", {0x04, 0x41, 0, 0},
         [](LivingState& s) { s.SetScreenShare(false); }, {0x00, 0x41, 0, 0}, true, false, false},
        {"0x81 counts as live", {0, 0x81, 0x81, 0x81}, [](LivingState&) {}, {0, 0x81, 0x81, 0x81}, true, true, true},
    };
    return cases;
}

TEST(LivingStateTest, SetOperationsAndLiveTests)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        LivingState s = Make(c.before);
        c.action(s);
        EXPECT_EQ(s.m_flags, c.after.flags);
        EXPECT_EQ(s.m_docLive, c.after.doc);
        EXPECT_EQ(s.m_wbLive, c.after.wb);
        EXPECT_EQ(s.m_cameraLive, c.after.camera);
        EXPECT_EQ(s.IsDocumentLive(), c.docLive);
        EXPECT_EQ(s.IsWhiteboardLive(), c.wbLive);
        EXPECT_EQ(s.IsCameraLive(), c.cameraLive);
    }
}

TEST(LivingStateTest, PositionIsSigned6BitAndKeepsLiveBits)
{
    const struct
    {
        uint8_t byte;
        int position;
    } reads[] = {{0x00, 0}, {0x41, 1}, {0x82, 2}, {0x1F, 31}, {0x20, -32}, {0x3F, -1}, {0xFF, -1}};
    for (const auto& r : reads)
        EXPECT_EQ(LivingState::PositionOf(r.byte), r.position) << int(r.byte);
    EXPECT_EQ(LivingState::WithPosition(0xC1, 2), 0xC2);
    EXPECT_EQ(LivingState::WithPosition(0x41, -1), 0x7F);
    EXPECT_EQ(LivingState::WithPosition(0x3F, 1), 0x01);
}

// The stretches are the live commands' records, and the record travels as
// its 17 bytes.
TEST(LivingStateTest, WireLayoutAndStretches)
{
    LivingState s;
    s.SetCamera({5, 0x42});
    s.SetDocument({0x0203, 0x1122334455667788ull, 0x41});
    const uint8_t expected[17] = {0x09, 0x03, 0x02, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33,
                                  0x22, 0x11, 0x41, 0x00, 0x00, 0x01, 0x05, 0x42};
    EXPECT_EQ(std::vector<uint8_t>(s.Bytes(), s.Bytes() + 17), std::vector<uint8_t>(expected, expected + 17));

    const LiveDocRecord doc = s.DocumentStretch();
    // Packed fields are read by value.
    const uint16_t page = doc.m_page;
    const uint64_t id = doc.m_docId;
    const uint8_t wb = s.WhiteboardStretch().m_livePosition;
    const uint8_t camera = s.CameraStretch().m_camera;
    EXPECT_EQ(page, 0x0203);
    EXPECT_EQ(id, 0x1122334455667788ull);
    EXPECT_EQ(doc.m_livePosition, 0x41);
    EXPECT_EQ(wb, 0x01);
    EXPECT_EQ(camera, 5);

    LivingState copy;
    copy.Assign(expected);
    EXPECT_EQ(std::vector<uint8_t>(copy.Bytes(), copy.Bytes() + 17), std::vector<uint8_t>(expected, expected + 17));
}

} // namespace
