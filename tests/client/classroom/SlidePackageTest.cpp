// UnpackSlidePackage against packages written here byte by byte: page order,
// chunk borders, header lengths, truncation, duplicate and hostile indexes,
// and the log line of each refusal.
#include "client/classroom/SlidePackage.h"

#include "client/core/LogFile.h"
#include "client/core/TextHelpers.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One slide as it is written into a package. The index decides the file name only, not the page's
// place in the list.
struct Slide
{
    uint16_t index;
    std::string bytes;
};

// Low byte first, whatever the byte order of the machine: 0x2F2E is written as 2E 2F.
void PutU16(std::string& s, uint16_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8);
}

// Four bytes, low byte first, so the length 14 is written as 0E 00 00 00.
void PutU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A package; the header length defaults to 6 + the name's length and the
// count to the number of slides.
std::string Package(const std::vector<Slide>& slides, const std::string& name = "deck.ppt",
                    std::optional<uint32_t> headerLength = {}, std::optional<uint16_t> count = {})
{
    std::string s = "krl";
    // The header length counts its own four bytes, the two of the count and the name, but not the
    // three bytes before it. "deck.ppt" gives 6 + 8 = 14.
    PutU32(s, headerLength.value_or(static_cast<uint32_t>(6 + name.size())));
    PutU16(s, count.value_or(static_cast<uint16_t>(slides.size())));
    s += name;
    for (const Slide& slide : slides) {
        // Each slide has a head of six bytes, the picture's size and then its index, followed
        // directly by the picture. The size is taken from the real data, so only the header can be
        // made to lie through the parameters.
        PutU32(s, static_cast<uint32_t>(slide.bytes.size()));
        PutU16(s, slide.index);
        s += slide.bytes;
    }
    return s;
}

// The values step by 7 and wrap within a byte, so neighbouring bytes differ and a lost byte shows
// in the comparison. Different seeds tell one slide's picture from another's.
std::string Bytes(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// Binary mode keeps line ending bytes inside a picture unchanged. A file that cannot be opened
// reads as an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::wstring W(const std::string& s)
{
    return Utf8ToWideString(s);
}

class SlidePackageTest : public ::testing::Test
{
protected:
    // Unpacks `bytes` written as "1234" into "out/".
    bool Unpack(const std::string& bytes, DocPageList& pages)
    {
        // The package and the folder have the same names on each call, so a second call within one
        // test unpacks into what the first one left there.
        return UnpackSlidePackage(W(m_dir.Write("1234", bytes)), W(Out()), pages);
    }
    // The name is appended directly, so the path of the temporary folder has to end with a
    // separator.
    std::string Out() const { return m_dir.Path() + "out"; }
    std::string SlidePath(const std::string& name) const { return Out() + "/" + name; }
    std::vector<std::string> Paths(const DocPageList& pages) const
    {
        std::vector<std::string> out;
        for (const std::wstring& p : pages.m_paths)
            out.push_back(WideToUtf8String(p));
        return out;
    }
    std::vector<std::string> FilesInOut() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Out()))
            names.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string LastLogLine()
    {
        std::string log = ReadAll(WideToUtf8String(CLogFile::GetInstance().GetPath()));
        // Trailing line ends are removed first; otherwise the search for the last line break would
        // find the end of the file and return an empty line.
        while (!log.empty() && (log.back() == '\n' || log.back() == '\r'))
            log.pop_back();
        // If there is no line break left, rfind returns npos, and adding 1 wraps to 0, so the
        // whole text is returned.
        return log.substr(log.rfind('\n') + 1);
    }

    testsupport::TempDir m_dir;
};

using Strings = std::vector<std::string>;

TEST_F(SlidePackageTest, NoSlidesIsSuccessWithoutPages)
{
    DocPageList pages;
    ASSERT_TRUE(Unpack(Package({}), pages));
    EXPECT_TRUE(pages.m_paths.empty());
    EXPECT_EQ(pages.m_total, 0);
    // The current page is 1 even without any pages. A failed unpacking leaves 0 instead, which
    // tells the two apart.
    EXPECT_EQ(pages.m_current, 1);
}

// Pages follow the package, whatever the indexes; sizes around the copy's
// 4096-byte chunk arrive whole.
TEST_F(SlidePackageTest, PagesInPackageOrderWithExactBytes)
{
    // One full chunk, one byte more than a chunk, an empty picture, and two chunks with a rest of
    // 808 bytes. The indexes are out of order so that sorting by index would be noticed.
    const std::vector<Slide> slides = {{7, Bytes(4096, 'a')}, {3, Bytes(4097, 'b')}, {12, ""}, {1, Bytes(9000, 'c')}};
    DocPageList pages;
    ASSERT_TRUE(Unpack(Package(slides), pages));
    EXPECT_EQ(Paths(pages), (Strings{SlidePath("Slide7.jpg"), SlidePath("Slide3.jpg"), SlidePath("Slide12.jpg"), SlidePath("Slide1.jpg")}));
    EXPECT_EQ(pages.m_total, 4);
    EXPECT_EQ(pages.m_current, 1);
    for (size_t i = 0; i < slides.size(); ++i)
        EXPECT_EQ(ReadAll(Paths(pages)[i]), slides[i].bytes) << i;
}

TEST_F(SlidePackageTest, DefaultFolderIsThePackagePathWithP)
{
    // The folder is made from the package's own path: the package "1234" is unpacked into "1234_p"
    // beside it.
    const std::string package = m_dir.Write("1234", Package({{1, "jpeg"}}));
    DocPageList pages;
    ASSERT_TRUE(UnpackSlidePackage(W(package), L"", pages));
    EXPECT_EQ(Paths(pages), Strings{m_dir.Path() + "1234_p/Slide1.jpg"});
    EXPECT_EQ(ReadAll(Paths(pages)[0]), "jpeg");
}

TEST_F(SlidePackageTest, HeaderLength)
{
    // The length must be at least 6 and the name must lie within the file. "abcd" needs 10, so a
    // package without slides is 13 bytes long and a length of 11 asks for one byte too many. With
    // 17 the name also swallows the slide's 7 bytes (size 4, index 2, picture 1), and the file
    // ends before slide 1.
    const struct
    {
        const char* name;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"6: no name", Package({{1, "x"}}, ""), true},
        {"5: rejected", Package({{1, "x"}}, "", 5), false},
        {"name to the end of the file, no slides", Package({}, "abcd"), true},
        {"one byte beyond the file", Package({}, "abcd", 11), false},
        {"far beyond the file", Package({{1, "x"}}, "abcd", 0xFFFFFFFFu), false},
        // A slide read as part of a longer name: the count is not met.
        {"longer than the name", Package({{1, "x"}}, "abcd", 17), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocPageList pages;
        EXPECT_EQ(Unpack(c.bytes, pages), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(pages.m_paths.empty() && pages.m_total == 0 && pages.m_current == 0);
        }
    }
    // Run once more because the log line is read from the end of the file, and the last case of
    // the loop has written a different one since.
    DocPageList pages;
    Unpack(Package({{1, "x"}}, "abcd", 0xFFFFFFFFu), pages);
    EXPECT_NE(LastLogLine().find("read file name failed"), std::string::npos) << LastLogLine();
}

// Each refusal leaves an empty page list and says why in the log.
TEST_F(SlidePackageTest, BrokenPackagesFailWithTheirLogLine)
{
    // The third picture is longer than one 4096-byte chunk, so the file can be cut in the middle
    // of copying it, after part of it has already been written.
    const std::string five = Package({{1, Bytes(10, 'a')}, {2, Bytes(10, 'b')}, {3, Bytes(5000, 'c')},
                                      {4, Bytes(10, 'd')}, {5, Bytes(10, 'e')}});
    // The offset of the third picture: 9 bytes before the name (3 + 4 + 2), 8 of name, two slides
    // of 6 + 10, and a head of 6, which makes 55.
    const size_t thirdData = 9 + 8 + 2 * 16 + 6; // header, name, two slides, third slide's head
    // The cuts count from that offset: 4100 more ends four bytes into the second chunk, 6 less
    // ends right before the head, 3 less leaves three of the four size bytes, and 1 less leaves
    // one of the two index bytes. The literal with zero bytes needs its length of 8 given, or the
    // string would stop at the first zero.
    const struct
    {
        const char* name;
        std::string bytes;
        const char* log;
    } cases[] = {
        {"empty file", "", "read first three fixed bytes failed"},
        {"other magic", "KRL" + Package({}).substr(3), "is not KRL file format"},
        {"no header length", "krl\x06", "read header length value failed"},
        {"no count", std::string("krl\x06\0\0\0\x01", 8), "read slide count failed"},
        {"ends inside the third of five", five.substr(0, thirdData + 4100), "the file ends inside slide 3 of 5"},
        {"ends before a slide", five.substr(0, thirdData - 6), "the file ends before slide 3 of 5"},
        {"ends inside a slide head", five.substr(0, thirdData - 3), "read slide picture size failed"},
        {"ends inside an index", five.substr(0, thirdData - 1), "read slide picture index failed"},
        {"count above the slides", Package({{1, "x"}}, "n", {}, 2), "the file ends before slide 2 of 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocPageList pages;
        // Old values are put in on purpose: a refusal must clear the caller's list, even when the
        // file fails at its first bytes.
        pages.m_paths = {L"stale"};
        pages.m_total = pages.m_current = 9;
        EXPECT_FALSE(Unpack(c.bytes, pages));
        EXPECT_TRUE(pages.m_paths.empty());
        EXPECT_EQ(pages.m_total, 0);
        EXPECT_EQ(pages.m_current, 0);
        EXPECT_NE(LastLogLine().find(c.log), std::string::npos) << LastLogLine();
    }
    // Slides written before the fault stay.
    EXPECT_EQ(ReadAll(SlidePath("Slide2.jpg")), Bytes(10, 'b'));

    DocPageList pages;
    EXPECT_FALSE(UnpackSlidePackage(W(m_dir.Path() + "missing"), L"", pages));
    // The text is matched exactly as it is logged, so a change of the log message has to be made
    // here too.
    EXPECT_NE(LastLogLine().find("the file is not exsited("), std::string::npos) << LastLogLine();

    // The slide folder cannot be made: a file stands in its way.
    const std::string blocker = m_dir.Write("blocker", "x");
    // The target folder is an ordinary file, so no slide can be created below it. The refusal is
    // reported when the first slide is opened.
    EXPECT_FALSE(UnpackSlidePackage(W(m_dir.Write("p", Package({{1, "x"}}))), W(blocker), pages));
    EXPECT_NE(LastLogLine().find("open slide file("), std::string::npos) << LastLogLine();
}

TEST_F(SlidePackageTest, SecondUnpackOverwrites)
{
    DocPageList pages;
    ASSERT_TRUE(Unpack(Package({{4, Bytes(6000, 'a')}}), pages));
    // The second picture is much shorter than the first 6000 bytes, so a file that was not
    // truncated would show the old rest.
    ASSERT_TRUE(Unpack(Package({{4, "short"}}), pages));
    EXPECT_EQ(ReadAll(SlidePath("Slide4.jpg")), "short");
    // Repeated indexes are counted within one package only: the Slide4.jpg of the earlier run is
    // replaced, and no Slide4_2.jpg appears.
    EXPECT_EQ(FilesInOut(), Strings{"Slide4.jpg"});
}

// A repeated index gets a name of its own instead of replacing the earlier
// page's image.
TEST_F(SlidePackageTest, DuplicateIndexesKeepEveryPage)
{
    // The suffix counts the occurrences of the same index: the second 5 becomes Slide5_2.jpg and
    // the third Slide5_3.jpg. The 2 in between does not affect the count.
    const std::vector<Slide> slides = {{5, "first"}, {2, "two"}, {5, "second"}, {5, "third"}};
    DocPageList pages;
    ASSERT_TRUE(Unpack(Package(slides), pages));
    EXPECT_EQ(Paths(pages), (Strings{SlidePath("Slide5.jpg"), SlidePath("Slide2.jpg"), SlidePath("Slide5_2.jpg"),
                                     SlidePath("Slide5_3.jpg")}));
    for (size_t i = 0; i < slides.size(); ++i)
        EXPECT_EQ(ReadAll(Paths(pages)[i]), slides[i].bytes) << i;
}

// Indexes with the high bit set are numbers like any other: the files stay
// in the slide folder under plain decimal names.
TEST_F(SlidePackageTest, HostileIndexesStayInTheFolder)
{
    DocPageList pages;
    // 0xFFFF and 0x8000 would be negative if read as signed 16-bit numbers; they must give 65535
    // and 32768. The bytes of 0x2F2E are the characters "." and "/", but the name must use the
    // number 12078.
    ASSERT_TRUE(Unpack(Package({{0xFFFF, "a"}, {0x8000, "b"}, {0, "c"}, {0x2F2E, "d"}}), pages));
    // The list is in text order, as FilesInOut sorts it, not in the order of the package.
    EXPECT_EQ(FilesInOut(), (Strings{"Slide0.jpg", "Slide12078.jpg", "Slide32768.jpg", "Slide65535.jpg"}));
    Strings beside;
    for (const auto& e : fs::directory_iterator(m_dir.Path()))
        beside.push_back(e.path().filename().string());
    std::sort(beside.begin(), beside.end());
    // Only the package and its slide folder may exist here, so no slide has been written one level
    // up.
    EXPECT_EQ(beside, (Strings{"1234", "out"}));
}

} // namespace
