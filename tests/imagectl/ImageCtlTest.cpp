// The image control itself: animation steps against a test clock, drawing
// into a memory picture, the path buffer, loading failures, dispatch, and the
// decoded-image cache.
#include "imagectl/ImageCache.h"
#include "imagectl/KRImageCtl.h"
#include "platform/image/ImageFrames.h"
#include "tests/imagectl/GifFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using imagetest::GifFrame;
using imagetest::SolidFrame;
using imagetest::WriteGif;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kBlack = 0x000000;
const std::vector<uint32_t> kPalette = {kRed, kGreen, kBlue, kBlack};

uint32_t g_now = 0;
uint32_t TestTicks()
{
    return g_now;
}

struct Bstr
{
    explicit Bstr(const std::string& utf8) : text(SysAllocString(platform::com::Utf8ToUtf16(utf8).c_str())) {}
    ~Bstr() { SysFreeString(text); }
    BSTR text;
};

// Colour of a pixel without alpha, with a little room for smoothing.
bool Near(uint32_t argb, uint32_t rgb)
{
    for (int shift : {0, 8, 16}) {
        int a = static_cast<int>((argb >> shift) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > 24)
            return false;
    }
    return true;
}

int OpenFileCount()
{
    int n = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++n;
        closedir(dir);
    }
    return n;
}

// Peak memory of the process since the last ResetPeakMemory, in bytes.
size_t PeakMemory()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return static_cast<size_t>(std::stoull(line.substr(6))) * 1024;
    }
    return 0;
}

void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void Put16(std::string& out, unsigned v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A GIF of a few bytes per frame that asks for a big canvas: a screen of
// `screenW` x `screenH`, then `frames` images of `imageW` x `imageH` at the
// origin, every pixel colour 0 (one 3-bit LZW run: clear, 0, end).
std::string BombGif(unsigned screenW, unsigned screenH, unsigned frames, unsigned imageW = 1, unsigned imageH = 1)
{
    std::string out = "GIF89a";
    Put16(out, screenW);
    Put16(out, screenH);
    out += std::string("\x80\0\0", 3);           // global table of 2 colours
    out += std::string("\xFF\0\0\0\xFF\0", 6);
    for (unsigned i = 0; i < frames; ++i) {
        out += std::string("\x21\xF9\x04\x04\x0A\0\0\0", 8); // 100 ms, keep the frame
        out.push_back(0x2C);
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, imageW);
        Put16(out, imageH);
        out.push_back(0);
        out += std::string("\x02\x02\x44\x01\0", 5);
    }
    out.push_back(0x3B);
    return out;
}

// An 8-bit RLE BMP of `w` x `h` whose data is only the end-of-picture mark:
// 66 bytes for any size.
std::string RleBmp(uint32_t w, uint32_t h)
{
    std::string info;
    Put32(info, 40);
    Put32(info, w);
    Put32(info, h);
    Put16(info, 1);
    Put16(info, 8);
    Put32(info, 1); // RLE8
    Put32(info, 2); // data size
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, 2); // colours used
    Put32(info, 0);
    std::string palette("\0\0\xFF\0\xFF\xFF\xFF\0", 8);
    std::string out = "BM";
    Put32(out, static_cast<uint32_t>(14 + info.size() + palette.size() + 2));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(14 + info.size() + palette.size()));
    return out + info + palette + std::string("\0\x01", 2);
}

class ImageCtlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_now = 100000;
        CKRImageCtl::SetTickSource(&TestTicks);
        ASSERT_EQ(S_OK, CKRImageCtl::CreateInstance(IID_IKRImageCtl, reinterpret_cast<void**>(&m_ctl)));
        ASSERT_EQ(S_OK, m_ctl->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&m_view)));
    }
    void TearDown() override
    {
        if (m_view)
            m_view->Release();
        if (m_ctl) {
            EXPECT_EQ(0u, m_ctl->Release());
        }
        m_view = nullptr;
        m_ctl = nullptr;
        CKRImageCtl::SetTickSource(nullptr);
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) { return m_dir.Write(name, bytes); }
    HRESULT Load(const std::string& path) { return m_ctl->LoadImage(Bstr(path).text, 0); }

    // Draws the control over a 40 x 30 picture and answers its centre colour.
    uint32_t DrawCentre()
    {
        platform::image::CMemoryDC dc(40, 30);
        RECTL bounds{0, 0, 40, 30};
        EXPECT_EQ(S_OK, m_view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetDC(), &bounds, nullptr,
                                     nullptr, 0));
        return dc.Pixel(20, 15) & 0xFFFFFF;
    }

    testsupport::TempDir m_dir;
    IKRImageCtl* m_ctl = nullptr;
    IViewObject* m_view = nullptr;
};

// Frame i of the animations below is drawn in colour kFrameColour[i].
const uint32_t kFrameColour[] = {kRed, kGreen, kBlue};

struct StepCase
{
    uint32_t at; // ms after the first draw
    int frame;
};

TEST_F(ImageCtlTest, AnimationShowsTheFrameOfTheTimePassed)
{
    struct Fixture
    {
        const char* what;
        uint16_t delay;
        std::vector<StepCase> cases;
    };
    const Fixture fixtures[] = {
        // Three frames of 100 ms; the redraw 850 ms after the change at 400
        // passes over eight frames at once.
        {"delay 10", 10, {{0, 0}, {50, 0}, {120, 1}, {250, 2}, {400, 0}, {1250, 2}}},
        // A delay of 0 counts as 15 ms: a frame goes once more than 15 ms passed.
        {"delay 0", 0, {{0, 0}, {10, 0}, {16, 1}, {31, 1}, {32, 2}}},
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.what);
        std::string gif = WriteGif(8, 8, kPalette, {SolidFrame(8, 8, 0, f.delay), SolidFrame(8, 8, 1, f.delay),
                                                    SolidFrame(8, 8, 2, f.delay)});
        // A fresh control for each: the animation's time stamp belongs to it.
        TearDown();
        SetUp();
        ASSERT_EQ(S_OK, Load(WriteFile(std::string(f.what) + ".gif", gif)));
        uint32_t start = g_now;
        for (const StepCase& c : f.cases) {
            g_now = start + c.at;
            EXPECT_EQ(kFrameColour[c.frame], DrawCentre()) << "redraw at " << c.at << " ms";
        }
    }
}

TEST(ImageCtlStepTest, FramesWithoutDelayValuesAndLongPauses)
{
    struct Case
    {
        uint32_t current;
        uint64_t elapsed;
        std::vector<uint32_t> delays;
        uint32_t frames;
        uint32_t expected;
    };
    const Case cases[] = {
        // A table shorter than the frames: frames 1 and 2 count as 15 ms.
        {0, 120, {10}, 3, 2},
        {1, 16, {10}, 3, 2},
        {0, 100, {}, 2, 0},
        // A pause of a whole tick-count range ends at once, on the same frame
        // as its remainder (195 ms) would give.
        {0, 0xFFFFFFFFull, {10, 10, 10}, 3, 1},
        {0, 195, {10, 10, 10}, 3, 1},
        // A frame index from before a reload with fewer frames starts over.
        {7, 50, {10, 10}, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CKRImageCtl::StepFrame(c.current, c.elapsed, c.delays, c.frames))
            << "from " << c.current << " after " << c.elapsed;
}

TEST_F(ImageCtlTest, DrawsTheImageStretchedOverItsBoundsOnWhite)
{
    // Quadrants red, green / blue, see-through; drawn over a grey picture.
    GifFrame frame{{0, 1, 2, 3}, 10, 3};
    ASSERT_EQ(S_OK, Load(WriteFile("quad.gif", WriteGif(2, 2, kPalette, {frame}))));
    EXPECT_EQ(2, m_ctl->GetWidth());
    EXPECT_EQ(2, m_ctl->GetHeight());

    platform::image::CMemoryDC dc(220, 120);
    platform::image::FillSolidRect(dc.GetDC(), RECT{0, 0, 220, 120}, 0xFF808080);
    RECTL bounds{10, 10, 210, 110};
    ASSERT_EQ(S_OK, m_view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetDC(), &bounds, nullptr,
                                 nullptr, 0));
    std::string png = std::string(KIRAVO_TEST_OUTPUT) + "/ImageCtlStretched.png";
    ASSERT_TRUE(dc.SavePng(png));
    struct Probe
    {
        int x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {
        {60, 35, kRed}, {160, 35, kGreen}, {60, 85, kBlue}, {160, 85, 0xFFFFFF}, // the white under the image
        {5, 5, 0x808080}, {215, 115, 0x808080},                                  // outside the bounds
        {12, 12, kRed}, {207, 107, 0xFFFFFF},                                    // the image reaches the corners
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(dc.Pixel(p.x, p.y), p.rgb)) << p.x << "," << p.y << " is " << std::hex << dc.Pixel(p.x, p.y);
}

TEST_F(ImageCtlTest, GetImagePathWritesOnlyInsideTheBuffer)
{
    const std::string path = "/no/such/file.gif"; // 17 characters
    EXPECT_EQ(S_FALSE, Load(path));
    const std::u16string expected = u"/no/such/file.gif";
    struct Case
    {
        LONG size;
        HRESULT result;
    };
    const Case cases[] = {{0, S_FALSE}, {-1, S_FALSE}, {17, S_FALSE}, {18, S_OK}, {64, S_OK}};
    for (const Case& c : cases) {
        std::vector<char16_t> buf(80, u'#');
        EXPECT_EQ(c.result, m_ctl->GetImagePath(reinterpret_cast<CHAR*>(buf.data()), c.size)) << c.size;
        size_t written = c.result == S_OK ? expected.size() + 1 : 0;
        if (written) {
            EXPECT_EQ(expected, std::u16string(buf.data()));
        }
        for (size_t i = written; i < buf.size(); ++i)
            ASSERT_EQ(u'#', buf[i]) << "unit " << i << " with size " << c.size;
    }
    EXPECT_EQ(S_FALSE, m_ctl->GetImagePath(nullptr, 64));
}

TEST_F(ImageCtlTest, FailedLoadsKeepThePictureOrTryAgain)
{
    ASSERT_EQ(S_OK, Load(WriteFile("red.gif", WriteGif(4, 4, kPalette, {SolidFrame(4, 4, 0, 10)}))));
    EXPECT_EQ(kRed, DrawCentre());

    // A path without a file keeps the picture on screen.
    EXPECT_EQ(S_FALSE, Load(m_dir.Path() + "missing.gif"));
    EXPECT_EQ(kRed, DrawCentre());
    EXPECT_EQ(4, m_ctl->GetWidth());

    // A file that does not decode shows nothing; nothing is kept for it, so
    // the same path loads once the file is a picture.
    std::string later = WriteFile("later.gif", "not an image");
    EXPECT_EQ(S_FALSE, Load(later));
    EXPECT_EQ(0, m_ctl->GetWidth());
    EXPECT_EQ(0xFFFFFFu, DrawCentre()) << "nothing drawn over the white picture";
    WriteFile("later.gif", WriteGif(6, 3, kPalette, {SolidFrame(6, 3, 2, 10)}));
    EXPECT_EQ(S_OK, Load(later));
    EXPECT_EQ(6, m_ctl->GetWidth());
    EXPECT_EQ(kBlue, DrawCentre());
}

// A path that names no picture file - a folder, a FIFO nobody writes, a
// device without end - is a failed load like any other: S_FALSE at once,
// and the control goes on working.
TEST_F(ImageCtlTest, PathsThatAreNoFileFailWithoutHarmingTheHost)
{
    testsupport::Watchdog watchdog(20);
    std::string folder = m_dir.Path() + "folder.gif";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    std::string fifo = m_dir.Path() + "fifo.gif";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    for (const std::string& path : {folder, fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        ASSERT_EQ(S_OK, Load(WriteFile("red.gif", WriteGif(4, 4, kPalette, {SolidFrame(4, 4, 0, 10)}))));
        EXPECT_EQ(S_FALSE, Load(path)) << path;
        EXPECT_EQ(0, m_ctl->GetWidth()) << path;
        EXPECT_EQ(0xFFFFFFu, DrawCentre()) << path;
    }
    ASSERT_EQ(S_OK, Load(WriteFile("blue.gif", WriteGif(6, 3, kPalette, {SolidFrame(6, 3, 2, 10)}))));
    EXPECT_EQ(kBlue, DrawCentre());
}

// Small files that decode to more than the cache's 64 MiB are refused
// before their pixels are made: nothing is shown and memory stays flat.
TEST_F(ImageCtlTest, PicturesLargerThanTheBudgetAreRefusedBeforeDecoding)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case kCases[] = {
        // every one-pixel image becomes a frame of the whole screen: 16 MB
        // each, in 300 bytes; 64 MB each below
        {"12 frames on a 2000 x 2000 screen", BombGif(2000, 2000, 12)},
        {"3 frames on a 4000 x 4000 screen", BombGif(4000, 4000, 3)},
        // 80 MB in frames of 40 kB
        {"2000 frames of 100 x 100", BombGif(100, 100, 2000, 100, 100)},
        // a screen without a size takes the images' own
        {"2 images of 5000 x 4000 on a 0 x 0 screen", BombGif(0, 0, 2, 5000, 4000)},
        {"a 65535 x 65535 screen", BombGif(65535, 65535, 1)},
        {"an RLE BMP of 5000 x 4000 in 66 bytes", RleBmp(5000, 4000)},
    };
    for (const Case& c : kCases) {
        std::string path = WriteFile(c.what, c.bytes);
        ResetPeakMemory();
        size_t before = PeakMemory();
        EXPECT_EQ(S_FALSE, Load(path)) << c.what;
        EXPECT_EQ(0, m_ctl->GetWidth()) << c.what;
        EXPECT_EQ(0xFFFFFFu, DrawCentre()) << c.what;
        size_t peak = PeakMemory();
        EXPECT_LT(peak, before + (16u << 20)) << c.what << ": peak grew by " << ((peak - before) >> 20) << " MiB";
    }
    // Within the budget the same kind of file shows: a screen of 1000 x 1000
    // with 3 frames (12 MB).
    ASSERT_EQ(S_OK, Load(WriteFile("fits.gif", BombGif(1000, 1000, 3))));
    EXPECT_EQ(1000, m_ctl->GetWidth());
}

TEST_F(ImageCtlTest, LoadedFilesAreNotKeptOpen)
{
    std::string path =
        WriteFile("anim.gif", WriteGif(8, 8, kPalette, {SolidFrame(8, 8, 0, 10), SolidFrame(8, 8, 1, 10)}));
    int before = OpenFileCount();
    ASSERT_EQ(S_OK, Load(path));
    DrawCentre();
    EXPECT_EQ(before, OpenFileCount());
    // The file can go while its picture is shown.
    ASSERT_TRUE(std::filesystem::remove(path));
    EXPECT_EQ(kRed, DrawCentre());
}

TEST_F(ImageCtlTest, DispatchReachesTheMembersByName)
{
    IDispatch* disp = nullptr;
    ASSERT_EQ(S_OK, m_ctl->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)));
    std::u16string names[] = {u"loadimage", u"ObjectID", u"GetWidth", u"NoSuchMember"};
    DISPID ids[4];
    for (int i = 0; i < 4; ++i) {
        LPOLESTR name = names[i].data();
        disp->GetIDsOfNames(IID_NULL, &name, 1, 0, &ids[i]);
    }
    EXPECT_EQ(1, ids[0]);
    EXPECT_EQ(3, ids[1]);
    EXPECT_EQ(5, ids[2]);
    EXPECT_EQ(-1, ids[3]);

    std::string path = WriteFile("wide.gif", WriteGif(12, 5, kPalette, {SolidFrame(12, 5, 1, 10)}));
    VARIANT args[2];
    args[1].vt = VT_BSTR; // arguments arrive last first
    args[1].bstrVal = SysAllocString(platform::com::Utf8ToUtf16(path).c_str());
    args[0].vt = VT_UI4;
    args[0].ulVal = 0;
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(S_OK, disp->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr));
    VariantClear(&args[1]);

    VARIANT result;
    DISPPARAMS noArgs;
    EXPECT_EQ(S_OK, disp->Invoke(ids[2], IID_NULL, 0, DISPATCH_METHOD, &noArgs, &result, nullptr, nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    EXPECT_EQ(12, result.lVal);

    VARIANT id;
    id.vt = VT_UI4;
    id.ulVal = 77;
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS put{&id, &putId, 1, 1};
    EXPECT_EQ(S_OK, disp->Invoke(ids[1], IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
    ULONG objectId = 0;
    EXPECT_EQ(S_OK, m_ctl->get_ObjectID(&objectId));
    EXPECT_EQ(77u, objectId);
    EXPECT_EQ(S_FALSE, m_ctl->get_ObjectID(nullptr));

    EXPECT_EQ(DISP_E_TYPEMISMATCH,
              disp->Invoke(DISPID_KRIMAGECTL_GETIMAGEPATH, IID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr,
                           nullptr));
    EXPECT_EQ(DISP_E_BADPARAMCOUNT,
              disp->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &noArgs, nullptr, nullptr, nullptr));
    disp->Release();
}

TEST(ImageCacheTest, DecodesOnceAndStaysWithinItsBounds)
{
    testsupport::TempDir dir;
    auto gif = [&dir](const std::string& name) {
        return platform::com::Utf8ToUtf16(dir.Write(name, WriteGif(16, 16, kPalette, {SolidFrame(16, 16, 0, 10)})));
    };
    std::u16string a = gif("a.gif"), b = gif("b.gif"), c = gif("c.gif");
    auto gone = [](const std::u16string& path) { std::filesystem::remove(platform::com::Utf16ToUtf8(path)); };

    CImageCache cache(2, CImageCache::kMaxBytes);
    auto first = cache.GetImage(a);
    ASSERT_TRUE(first);
    gone(a);
    // The second load of a path is served without the file: decoded once.
    EXPECT_EQ(first, cache.GetImage(a));
    ASSERT_TRUE(cache.GetImage(b));
    EXPECT_EQ(first, cache.GetImage(a)); // a is now the most recent
    ASSERT_TRUE(cache.GetImage(c));      // b goes
    EXPECT_EQ(2u, cache.EntryCount());
    gone(b);
    EXPECT_FALSE(cache.GetImage(b));
    EXPECT_EQ(first, cache.GetImage(a));

    // A byte budget of one image keeps only the newest; an entry still in use
    // outlives its slot.
    CImageCache small(CImageCache::kMaxEntries, 16 * 16 * 4);
    auto kept = small.GetImage(c);
    ASSERT_TRUE(kept);
    std::u16string d = gif("d.gif");
    ASSERT_TRUE(small.GetImage(d));
    EXPECT_EQ(1u, small.EntryCount());
    EXPECT_EQ(16, kept->image->Width());
    // A picture over the whole budget is refused and lets nothing go: d is
    // still served without its file.
    std::u16string big = platform::com::Utf8ToUtf16(
        dir.Write("big.gif", WriteGif(32, 32, kPalette, {SolidFrame(32, 32, 0, 10)})));
    EXPECT_FALSE(small.GetImage(big));
    gone(d);
    EXPECT_TRUE(small.GetImage(d));
    // Paths are compared as written.
    std::u16string upper = c;
    upper[upper.size() - 5] = u'C'; // "c.gif" -> "C.gif"
    EXPECT_FALSE(small.GetImage(upper));
}

} // namespace
