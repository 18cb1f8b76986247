// Writes KRL slide packages for the test peer's document conversion and for
// tests: the "krl" magic, the header length, the slide count, the name field,
// then per slide its size, its index and the JPEG bytes. The page pictures
// are drawn here too, each with its page number in big segment digits, so a
// test can tell from a screenshot which page a window shows.
// Written from the package layout alone; it shares no code with the client's
// unpacker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace krl {

struct Slide
{
    uint16_t index = 0;        // goes into the unpacked file's name
    std::vector<uint8_t> jpeg; // the image bytes as they are stored
};

// The package bytes. Layout, little-endian:
//   0 "krl"   3 u32 header length L = 6 + name bytes   7 u16 slide count N
//   9 the name bytes (L - 6)
//   then N times: u32 slide size S, u16 slide index, S bytes.
std::vector<uint8_t> PackSlides(const std::string& name, const std::vector<Slide>& slides);

// The picture of one page as JPEG: white, a band across the top in the
// page's colour with the document's name, the page number in big dark
// segment digits and "page / total" at the bottom. The texts need a
// QGuiApplication (fonts); without one the page has the band and the digits
// only. Empty when the picture cannot be encoded.
std::vector<uint8_t> DrawPageJpeg(const std::string& docName, int page, int total, int width = 800,
                                  int height = 600);

// A whole document: pages 1..count drawn as above, slide indexes 1..count.
std::vector<uint8_t> MakeDocument(const std::string& name, int pages, int width = 800, int height = 600);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// What a test checks in a picture of a page.
constexpr uint32_t kPaper = 0xFFFFFFFF;
constexpr uint32_t kInk = 0xFF111827; // the digits
// The band's colour of a page (a different one for pages 1 to 8).
uint32_t PageColor(int page);
// The height of the band of a page of that height.
int BandHeight(int height);

// The middle of one segment of the page number's digits in a picture of
// width x height, and whether it is drawn for that number.
struct SegmentSpot
{
    int x = 0;
    int y = 0;
    bool lit = false;
};
std::vector<SegmentSpot> NumberSpots(int number, int width, int height);

} // namespace krl
