// The recording profile: its four placeholders filled for a recording, and the
// settings the recorder reads back from the filled text.
#include "media/video/RecordProfile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts matches that do not overlap, since each search resumes behind the last match. `what` must
// not be empty: an empty string matches where the search resumes, and the loop would not move on.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST(RecordProfileTest, PlaceholderTable)
{
    struct Row
    {
        int width, height, kbps, fps;
        const char* bitrate;
        const char* frame; // avgtimeperframe
    };
    // Frame times are in 100 ns units and rounded down before the last factor. At 7 fps, 100000 /
    // 7 = 14285, times 100 gives 1428500. At 1000 fps, the highest rate accepted, it is 10000.
    const Row rows[] = {
        {320, 240, 200, 10, "200000", "1000000"},
        {640, 480, 750, 15, "750000", "666600"},   // (100000 / 15) x 100: integer steps
        {1280, 720, 1500, 30, "1500000", "333300"},
        {160, 120, 96, 1, "96000", "10000000"},
        {160, 120, 96, 1000, "96000", "10000"},
        {176, 144, 1, 7, "1000", "1428500"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + "@" + std::to_string(r.fps));
        std::string text = FillRecordProfile(kRecordProfileTemplate, r.width, r.height, r.kbps, r.fps);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find("{_MY_"), std::string::npos);
        // The quotes belong to the searched text, so a width of 176 cannot be found inside a
        // longer number.
        std::string w = "\"" + std::to_string(r.width) + "\"";
        std::string h = "\"" + std::to_string(r.height) + "\"";
        EXPECT_NE(text.find("right=" + w), std::string::npos);
        EXPECT_NE(text.find("bottom=" + h), std::string::npos);
        EXPECT_NE(text.find("biwidth=" + w), std::string::npos);
        EXPECT_NE(text.find("biheight=" + h), std::string::npos);
        EXPECT_EQ(Count(text, "bitrate=\"" + std::string(r.bitrate) + "\""), 2u); // stream and dwbitrate
        EXPECT_NE(text.find("avgtimeperframe=\"" + std::string(r.frame) + "\""), std::string::npos);
        // Every occurrence is filled: both rectangles, and the bitmap header.
        EXPECT_EQ(Count(text, "right=" + w), 2u);
        EXPECT_EQ(Count(text, "bottom=" + h), 2u);

        RecordProfileSettings s;
        // Reads the filled text back, so the writer and the reader of the profile are checked
        // against each other as well as against the table.
        ASSERT_TRUE(ReadRecordProfile(text, &s));
        EXPECT_EQ(s.width, r.width);
        EXPECT_EQ(s.height, r.height);
        EXPECT_EQ(s.videoBitrate, r.kbps * 1000);
        EXPECT_EQ(std::to_string(s.frameDuration100ns), r.frame);
        // The audio settings and the key frame spacing are the same for all rows, because
        // FillRecordProfile is given nothing that could change them.
        EXPECT_EQ(s.audioBitrate, 64000);
        EXPECT_EQ(s.audioRate, 16000);
        EXPECT_EQ(s.audioChannels, 1);
        EXPECT_EQ(s.audioBits, 16);
        EXPECT_EQ(s.keyFrameSpacing100ns, 50000000);
    }
}

TEST(RecordProfileTest, RefusesWhatWouldGiveAZeroFrameDuration)
{
    // A refusal is an empty string, and one bad argument is enough: a rate of zero, below zero or
    // above 1000, no bitrate, or no width.
    EXPECT_EQ(FillRecordProfile(kRecordProfileTemplate, 320, 240, 200, 0), "");
    EXPECT_EQ(FillRecordProfile(kRecordProfileTemplate, 320, 240, 200, -15), "");
    EXPECT_EQ(FillRecordProfile(kRecordProfileTemplate, 320, 240, 200, 1001), "");
    EXPECT_EQ(FillRecordProfile(kRecordProfileTemplate, 320, 240, 0, 15), "");
    EXPECT_EQ(FillRecordProfile(kRecordProfileTemplate, 0, 240, 200, 15), "");
    // An unfilled template, or one whose frame duration reads 0, is not a profile.
    RecordProfileSettings s;
    EXPECT_FALSE(ReadRecordProfile(kRecordProfileTemplate, &s));
    std::string zero = FillRecordProfile(kRecordProfileTemplate, 320, 240, 200, 15);
    // 24 is the length of the text being replaced, quotes included. It has to be found: 15 fps
    // gives 666600, and a different rate above would make replace throw.
    zero.replace(zero.find("avgtimeperframe=\"666600\""), 24, "avgtimeperframe=\"0\"");
    EXPECT_FALSE(ReadRecordProfile(zero, &s));
}

TEST(RecordProfileTest, ReplacementGoesOnAfterTheInsertedText)
{
    // A value that itself looks like a placeholder start is not filled again.
    std::string text = FillRecordProfile("{_MY_WIDTH_}{_MY_WIDTH_}|{_MY_FPS_}", 12, 34, 5, 15);
    // Two equal placeholders side by side show that the search resumes right behind the inserted
    // 12 and misses nothing. Height and bitrate have no placeholder in this template and leave no
    // trace.
    EXPECT_EQ(text, "1212|666600");
}

} // namespace
