// The image control itself: animation steps against a test clock, drawing
// into a memory picture, the path buffer, loading failures, dispatch, and the
// decoded-image cache.
#include "imagectl/ImageCache.h"
#include "imagectl/KRImageCtl.h"
#include "platform/image/ImageFrames.h"
#include "tests/imagectl/GifFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <filesystem>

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
    ASSERT_TRUE(small.GetImage(gif("d.gif")));
    EXPECT_EQ(1u, small.EntryCount());
    EXPECT_EQ(16, kept->image->Width());
    // Paths are compared as written.
    std::u16string upper = c;
    upper[upper.size() - 5] = u'C'; // "c.gif" -> "C.gif"
    EXPECT_FALSE(small.GetImage(upper));
}

} // namespace
