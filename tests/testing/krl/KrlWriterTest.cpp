// The KRL writer of the test peer: package bytes as laid out, and page
// pictures whose band colour and segment digits a screenshot check can rely on.
#include "testing/krl/KrlWriter.h"

#include <QGuiApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Checks the krl package format byte by byte, then decodes the drawn page pictures again and
// samples single pixels. Small packages are compared as hex text, and a whole document is walked
// slide by slide, with each size field leading to the next header. JPEG is lossy, so colours are
// compared within a tolerance. Only the last test creates a QGuiApplication, because it compares
// the band drawn without one and with one.
std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// Compares red, green and blue separately and ignores alpha, as the top byte of b is masked away.
// White with tolerance 40 takes in channels from 215 to 255.
bool Near(QRgb a, uint32_t b, int tolerance)
{
    return std::abs(qRed(a) - static_cast<int>((b >> 16) & 0xFF)) <= tolerance &&
           std::abs(qGreen(a) - static_cast<int>((b >> 8) & 0xFF)) <= tolerance &&
           std::abs(qBlue(a) - static_cast<int>(b & 0xFF)) <= tolerance;
}

// A failed decode leaves a null image of width and height 0, which a caller's size check catches.
QImage Decode(const std::vector<uint8_t>& jpeg)
{
    QImage image;
    image.loadFromData(jpeg.data(), static_cast<int>(jpeg.size()), "JPG");
    return image;
}

// Little-endian; the caller makes sure all four bytes exist. The top byte is widened first because
// 0x80 or more shifted by 24 does not fit a signed int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

int WhiteInBand(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < krl::BandHeight(image.height()); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += Near(image.pixel(x, y), 0xFFFFFFFF, 40) ? 1 : 0;
    return n;
}

TEST(KrlWriterTest, PackageBytesAsLaidOut)
{
    // The number after the three letters is 6 plus the name's length and leaves out the slides: 8
    // for "ab". A slide is a four-byte size, a two-byte index and its data, so an empty one still
    // takes six bytes.
    struct Case
    {
        const char* what;
        std::string name;
        std::vector<krl::Slide> slides;
        const char* hex;
    } const cases[] = {
        {"no name, no slides", "", {}, "6b726c" "06000000" "0000"},
        {"name and two slides, indexes kept as given", "ab",
         {{7, {0x78, 0x79, 0x7A}}, {3, {}}},
         "6b726c" "08000000" "0200" "6162" "03000000" "0700" "78797a" "00000000" "0300"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(krl::PackSlides(c.name, c.slides)), c.hex);
    }
}

TEST(KrlWriterTest, PagesShowTheirNumberAndColour)
{
    struct Case
    {
        int page;
        int width, height;
    } const cases[] = {{1, 800, 600}, {3, 800, 600}, {8, 640, 480}, {12, 800, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const QImage page = Decode(krl::DrawPageJpeg("Lesson", c.page, 12, c.width, c.height));
        ASSERT_EQ(page.width(), c.width);
        ASSERT_EQ(page.height(), c.height);
        EXPECT_TRUE(Near(page.pixel(5, 5), krl::PageColor(c.page), 12));
        EXPECT_TRUE(Near(page.pixel(c.width - 5, krl::BandHeight(c.height) - 5), krl::PageColor(c.page), 12));
        EXPECT_TRUE(Near(page.pixel(5, c.height / 2), krl::kPaper, 12));
        const auto spots = krl::NumberSpots(c.page, c.width, c.height);
        // Seven segments a digit: page 3 gives 7 spots, page 12 gives 14.
        ASSERT_EQ(spots.size(), std::to_string(c.page).size() * 7);
        for (const krl::SegmentSpot& s : spots)
            EXPECT_TRUE(Near(page.pixel(s.x, s.y), s.lit ? krl::kInk : krl::kPaper, 30))
                << s.x << "," << s.y << (s.lit ? " lit" : " dark");
    }
    // The numbers differ where a screenshot can see it: 1 and 3 in segments a, d, g.
    int differ = 0;
    const auto one = krl::NumberSpots(1, 800, 600), three = krl::NumberSpots(3, 800, 600);
    for (size_t i = 0; i < 7; ++i)
        differ += one[i].lit != three[i].lit;
    EXPECT_EQ(differ, 3);
    EXPECT_NE(krl::PageColor(1), krl::PageColor(3));
}

TEST(KrlWriterTest, DocumentHoldsEveryPageInOrder)
{
    const std::vector<uint8_t> package = krl::MakeDocument("Lesson one", 5, 320, 240);
    ASSERT_GT(package.size(), 9u);
    EXPECT_EQ(std::string(package.begin(), package.begin() + 3), "krl");
    EXPECT_EQ(Get32(package, 3), 6u + 10u);
    EXPECT_EQ(package[7] | (package[8] << 8), 5);
    EXPECT_EQ(std::string(package.begin() + 9, package.begin() + 19), "Lesson one");
    size_t at = 19;
    for (int page = 1; page <= 5; ++page) {
        SCOPED_TRACE(page);
        // Checked before the header is read, as the data's end is before the copy, so a wrong size
        // field ends the test instead of reading past the package.
        ASSERT_LE(at + 6, package.size());
        const uint32_t size = Get32(package, at);
        EXPECT_EQ(package[at + 4] | (package[at + 5] << 8), page);
        ASSERT_LE(at + 6 + size, package.size());
        const QImage image = Decode(std::vector<uint8_t>(package.begin() + static_cast<long>(at) + 6,
                                                         package.begin() + static_cast<long>(at + 6 + size)));
        EXPECT_EQ(image.size(), QSize(320, 240));
        EXPECT_TRUE(Near(image.pixel(3, 3), krl::PageColor(page), 12));
        at += 6 + size;
    }
    EXPECT_EQ(at, package.size());
}

TEST(KrlWriterTest, NameIsWrittenOnlyWithFonts)
{
    // A bare process: the band is plain.
    EXPECT_EQ(WhiteInBand(Decode(krl::DrawPageJpeg("Lesson", 2, 5))), 0);
    // QGuiApplication takes argc by reference and keeps using argv, so both must outlive it.
    int argc = 1;
    char name[] = "krl_writer_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    EXPECT_GT(WhiteInBand(Decode(krl::DrawPageJpeg("Lesson", 2, 5))), 200);
}

} // namespace
