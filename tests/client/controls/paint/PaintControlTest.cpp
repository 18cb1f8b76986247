// Paint controls: stroke simplification, drawing-list order and pen replay,
// strokes drawn with the mouse, the painted board, and the page view's
// fitting, cross-fade and status texts.
#include "client/controls/ImagePaintControlUI.h"
#include "client/controls/PaintControlUI.h"
#include "client/controls/PaintControls.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIRenderLayer.h"
#include "tests/platform/ui/UiTestSupport.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace DuiLib;

// SetUpTestSuite stores this id in the session, so strokes drawn with the mouse are recorded under
// it. Tests use it to tell own records from those of peers such as user 8.
constexpr uint32_t kOwnUser = 7;
// Colours are 0xAARRGGBB. These are opaque; a test needing a half-transparent pen uses 0x80 as the
// top byte.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;

// Ends in '/'.
std::string TempFolder()
{
    // Function-local static: one folder for the whole run, created at the first call. The tests
    // share it, so two of them writing the same file name overwrite each other's file.
    static const testsupport::TempDir folder;
    return folder.Path();
}

// A 24-bit BMP of one colour; the toolkit's image reader takes it.
std::wstring WriteBmp(const std::string& name, int w, int h, uint32_t argb)
{
    const std::string path = TempFolder() + name;
    // BMP rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets (15 +
    // 3) & ~3 = 16; a width of 1000 needs 3000 and gets no padding.
    const int rowBytes = (w * 3 + 3) & ~3;
    const uint32_t dataSize = static_cast<uint32_t>(rowBytes * h);
    // 54 is the 14-byte file header plus the 40-byte info header. Starting from zeros leaves the
    // row padding and the header fields not set below at 0, among them the compression field,
    // where 0 means plain pixels.
    std::vector<uint8_t> out(54 + dataSize, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        // Least significant byte first, as BMP stores its numbers, whatever the byte order of the
        // machine.
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height means the rows run from bottom to top. With one colour throughout, the
    // order makes no difference here.
    put32(22, static_cast<uint32_t>(h));
    // Planes and bits per pixel are 16-bit fields. Both values fit in the low byte, and the high
    // byte is already 0.
    out[26] = 1;
    out[28] = 24;
    put32(34, dataSize);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &out[54 + static_cast<size_t>(y) * rowBytes + x * 3];
            // BMP pixels are stored blue, green, red. The alpha byte of argb is dropped, so a
            // half-transparent colour would be written as opaque.
            px[0] = uitest::Blue(argb);
            px[1] = uitest::Green(argb);
            px[2] = uitest::Red(argb);
        }
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned. An existing file is truncated first, which the test that rewrites a
    // page on disk depends on.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), out.size());
    return Utf8ToWideString(path);
}

// Builds stroke points from x, y pairs. Coordinates are fractions of the control's area: (0, 0) is
// its top left corner and (1, 1) its bottom right.
std::vector<StrokePoint> Pts(std::initializer_list<std::pair<float, float>> list)
{
    std::vector<StrokePoint> out;
    for (auto [x, y] : list)
        out.push_back(StrokePoint{x, y});
    return out;
}

// ASSERT_EQ leaves only this helper, which keeps the loop from indexing past the shorter list. The
// calling test carries on after a size mismatch, with the failure recorded.
void ExpectSamePoints(const std::vector<StrokePoint>& got, const std::vector<StrokePoint>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << "point " << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << "point " << i;
    }
}

// Makes a stroke record that owns its points. Only m_stroke is filled and m_pen stays empty, so
// m_type has to match the payload that is set.
std::unique_ptr<DrawRecord> Stroke(uint32_t user, int32_t sequence, std::vector<StrokePoint> points)
{
    auto r = std::make_unique<DrawRecord>();
    r->m_type = DrawRecord::kStroke;
    r->m_userId = user;
    r->m_stroke = std::make_unique<StrokeRecord>();
    r->m_stroke->m_points = std::move(points);
    r->m_stroke->m_sequence = sequence;
    return r;
}

// The pen counterpart of Stroke: m_pen is filled and m_stroke stays empty. Nothing is checked
// here, so tests can build pens that LoadDrawRecords must refuse, such as a width of -2.
std::unique_ptr<DrawRecord> Pen(uint32_t user, int32_t sequence, uint32_t colour, int32_t width)
{
    auto r = std::make_unique<DrawRecord>();
    r->m_type = DrawRecord::kPen;
    r->m_userId = user;
    r->m_pen = std::make_unique<PenRecord>(PenRecord{colour, 0, width, sequence});
    return r;
}

// Lends the records as bare pointers, the form LoadDrawRecords takes. The list keeps ownership and
// must outlive the use of the result; a temporary vector is fine because loading copies deeply.
std::vector<DrawRecord*> Raw(const CPaintControlUI::DrawList& list)
{
    std::vector<DrawRecord*> out;
    for (const auto& r : list)
        out.push_back(r.get());
    return out;
}

// ---------------------------------------------------------------------------
// Simplification

struct SimplifyCase
{
    const char* name;
    std::vector<StrokePoint> in;
    std::vector<StrokePoint> out;
};

// Walks in steps of 0.05 and turns the heading after each one, so the turn at each inner point is
// exactly degreesPerPoint. Four points at 20 degrees give segments heading 0, 20 and 40 degrees,
// with two inner corners of 20.
std::vector<StrokePoint> TurningBy(double degreesPerPoint, int count)
{
    std::vector<StrokePoint> pts;
    double x = 0.1, y = 0.5, heading = 0.0;
    for (int i = 0; i < count; ++i) {
        pts.push_back(StrokePoint{static_cast<float>(x), static_cast<float>(y)});
        x += 0.05 * std::cos(heading * 3.141592653589793 / 180.0);
        y += 0.05 * std::sin(heading * 3.141592653589793 / 180.0);
        heading += degreesPerPoint;
    }
    return pts;
}

TEST(PaintSimplifyTest, KeepsEndsCornersAndRepeatsAndDropsGentleTurns)
{
    const std::vector<StrokePoint> tenDegrees = TurningBy(10.0, 8);
    const std::vector<StrokePoint> twentyDegrees = TurningBy(20.0, 4);
    // The two turning rows pin how a turn is measured: between neighbouring input points, not from
    // the last point kept. In the 10 degree row, the line from the first point to the fifth heads
    // 15 degrees and the next segment 40. That difference of 25 would keep a point, since 20 is
    // enough in the next row. At a repeated point one of the two segments has no length and so no
    // direction; both copies stay.
    const SimplifyCase cases[] = {
        {"no point", {}, {}},
        {"one point", Pts({{0.2f, 0.3f}}), Pts({{0.2f, 0.3f}})},
        {"two points", Pts({{0.1f, 0.1f}, {0.9f, 0.9f}}), Pts({{0.1f, 0.1f}, {0.9f, 0.9f}})},
        {"straight three", Pts({{0.0f, 0.0f}, {0.25f, 0.25f}, {0.5f, 0.5f}}), Pts({{0.0f, 0.0f}, {0.5f, 0.5f}})},
        {"right angle", Pts({{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}}),
         Pts({{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}})},
        {"10 degree turns", tenDegrees, {tenDegrees.front(), tenDegrees.back()}},
        {"20 degree turns", twentyDegrees, twentyDegrees},
        {"repeated point", Pts({{0.1f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.1f}, {0.6f, 0.1f}}),
         Pts({{0.1f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.1f}, {0.6f, 0.1f}})},
        {"straight run then corner", Pts({{0.1f, 0.1f}, {0.2f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.3f}}),
         Pts({{0.1f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.3f}})},
    };
    for (const SimplifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        StrokeRecord in;
        // Values unlike the defaults, so the checks below show that kind and sequence are carried
        // over to the simplified copy. The negative sequence must come through unchanged too.
        in.m_kind = 4;
        in.m_sequence = -3;
        in.m_points = c.in;
        StrokeRecord out = CPaintControlUI::SimplifyStroke(in);
        ExpectSamePoints(out.m_points, c.out);
        EXPECT_EQ(out.m_kind, 4);
        EXPECT_EQ(out.m_sequence, -3);
    }
}

TEST(PaintSimplifyTest, AReversalWhoseCosineRoundsPastMinusOneKeepsItsTurningPoint)
{
    // Out and straight back: u = -v, and single-precision lengths make the
    // cosine come out just below -1.
    const StrokePoint a{0.0f, 0.0f}, b{0.001f, 0.0411f};
    // u runs into the turning point and v out of it, both in single precision. The dot product is
    // minus the squared length, and the product of the two rounded square roots can come out
    // slightly smaller than that square.
    const float ux = b.x - a.x, uy = b.y - a.y, vx = a.x - b.x, vy = a.y - b.y;
    const float lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
    // Guards the premise: if the rounding went the other way, the test would pass without testing
    // anything. The division is done in double, since a float quotient could round back to exactly
    // -1. An angle taken with acos from a value below -1 would be NaN.
    ASSERT_LT(static_cast<double>(ux * vx + uy * vy) / lengths, -1.0) << "the case no longer shows the rounding";

    StrokeRecord in;
    in.m_points = {a, b, a};
    ExpectSamePoints(CPaintControlUI::SimplifyStroke(in).m_points, {a, b, a});
}

// ---------------------------------------------------------------------------
// Drawing list: order, copies, refusals, replay

TEST(PaintDrawListTest, SortIsStableAndReadsSequencesAsUnsigned)
{
    CPaintControlUI::DrawList list;
    // User ids label the records, so the order after sorting can be read from them. Users 2 and 3
    // share sequence 2, one a stroke and one a pen: a tie keeps the order of insertion, whatever
    // the record type.
    list.push_back(Stroke(1, 5, {}));
    list.push_back(Stroke(2, 2, {}));
    list.push_back(Pen(3, 2, kRed, 3));
    list.push_back(Stroke(4, 9, {}));
    list.push_back(Pen(5, -1, kRed, 3)); // 0xFFFFFFFF: last
    auto other = std::make_unique<DrawRecord>();
    other->m_type = 9; // no payload: sequence 0
    other->m_userId = 6;
    list.push_back(std::move(other));

    CPaintControlUI::SortDrawRecords(list);
    std::vector<uint32_t> users;
    for (const auto& r : list)
        users.push_back(r->m_userId);
    // Sequences in this order are 0, 2, 2, 5, 9 and 0xFFFFFFFF. A signed comparison would put user
    // 5 first, as -1.
    EXPECT_EQ(users, (std::vector<uint32_t>{6, 2, 3, 1, 4, 5}));
}

TEST(PaintDrawListTest, LoadCopiesSortsAndLeavesOutNullAndUnusableRecords)
{
    CPaintControlUI::DrawList given;
    given.push_back(Stroke(1, 5, Pts({{0.1f, 0.1f}, {0.2f, 0.2f}})));
    given.push_back(Stroke(2, 2, Pts({{0.3f, 0.3f}, {0.4f, 0.4f}})));
    given.push_back(Stroke(3, 2, Pts({{0.5f, 0.5f}, {0.6f, 0.6f}})));
    given.push_back(Stroke(4, 9, Pts({{0.7f, 0.7f}, {0.8f, 0.8f}})));
    // Users 20 to 24 each carry one unusable value: a NaN, an infinity, a coordinate beyond the
    // range of a 32-bit int, a pen that is far too wide and a pen of negative width. One bad point
    // is enough to drop the whole stroke.
    given.push_back(Stroke(20, 1, Pts({{std::numeric_limits<float>::quiet_NaN(), 0.1f}, {0.2f, 0.2f}})));
    given.push_back(Stroke(21, 1, Pts({{0.1f, std::numeric_limits<float>::infinity()}, {0.2f, 0.2f}})));
    given.push_back(Stroke(22, 1, Pts({{0.1f, 0.1f}, {3.0e9f, 0.2f}})));
    given.push_back(Pen(23, 1, kRed, 100000));
    given.push_back(Pen(24, 1, kRed, -2));
    std::vector<DrawRecord*> raw = Raw(given);
    // The null lands between users 2 and 3, inside the run of good records, so it must be skipped
    // without ending the load.
    raw.insert(raw.begin() + 2, nullptr);

    CPaintControlUI paint;
    paint.LoadDrawRecords(raw);
    std::vector<uint32_t> users;
    for (const auto& r : paint.GetDrawRecords())
        users.push_back(r->m_userId);
    // Sequences 2, 2, 5, 9: users 2 and 3 keep their given order on the tie, and none of users 20
    // to 24 is left.
    EXPECT_EQ(users, (std::vector<uint32_t>{2, 3, 1, 4}));

    // Deep copies: the caller's list may change or go.
    given[0]->m_stroke->m_points[0].x = 0.99f;
    // Frees the source records, which leaves the pointers in raw dangling. The kept stroke can be
    // read afterwards only because the control owns its copy.
    given.clear();
    // Index 2 is user 1 after sorting, the copy of given[0]. The reference is good until the next
    // load that is accepted, which replaces the list.
    const DrawRecord& kept = *paint.GetDrawRecords()[2];
    ASSERT_TRUE(kept.m_stroke);
    EXPECT_FLOAT_EQ(kept.m_stroke->m_points[0].x, 0.1f);

    // A stroke in progress keeps the list as it is.
    CPaintControlUI::DrawList next;
    next.push_back(Pen(9, 1, kRed, 3));
    paint.SetStrokeInProgress(true);
    paint.LoadDrawRecords(Raw(next));
    EXPECT_EQ(paint.GetDrawRecords().size(), 4u);
    paint.SetStrokeInProgress(false);
    paint.LoadDrawRecords(Raw(next));
    // A load replaces the list and does not append to it: four records become one. The refused
    // load above was not queued either; the same list had to be passed again.
    ASSERT_EQ(paint.GetDrawRecords().size(), 1u);
    EXPECT_EQ(*paint.GetDrawRecords()[0]->m_pen, (PenRecord{kRed, 0, 3, 1}));

    paint.ClearDrawRecords();
    EXPECT_TRUE(paint.GetDrawRecords().empty());
}

// One line as handed to the sink, with the pen it was drawn in. The RECT holds a start (left, top)
// and an end (right, bottom), so left may be greater than right when a stroke runs leftwards.
struct DrawnLine
{
    RECT line;
    PenRecord pen;
    // RECT is a plain Windows struct without an equality operator, so its fields are compared one
    // by one. Direction counts: the same line drawn backwards is not equal.
    bool operator==(const DrawnLine& o) const
    {
        return line.left == o.line.left && line.top == o.line.top && line.right == o.line.right &&
               line.bottom == o.line.bottom && pen == o.pen;
    }
};

// Lets GoogleTest print a readable line when the vectors differ. It is found because it lives in
// the same namespace as DrawnLine. The stream goes back to decimal after the colour, or the width
// would come out in hex.
std::ostream& operator<<(std::ostream& os, const DrawnLine& d)
{
    return os << "(" << d.line.left << "," << d.line.top << ")-(" << d.line.right << "," << d.line.bottom
              << ") colour " << std::hex << d.pen.m_colour << std::dec << " width " << d.pen.m_width;
}

TEST(PaintDrawListTest, ReplayAppliesEachUsersPensInOrderAndSkipsUserZero)
{
    // The default pen, black and 3 wide, used for a user until a pen record of that user is met in
    // the list.
    const PenRecord black3{kBlack, 0, 3, 0};
    const PenRecord red5{kRed, 0, 5, 1};
    CPaintControlUI::DrawList list;
    list.push_back(Stroke(8, 0, Pts({{0.1f, 0.1f}, {0.2f, 0.1f}})));  // before any pen of 8: default
    list.push_back(Pen(7, 1, kRed, 5));
    list.push_back(Pen(0, 1, kGreen, 9));                              // user 0: ignored
    list.push_back(Stroke(0, 2, Pts({{0.5f, 0.5f}, {0.6f, 0.6f}})));  // user 0: not drawn
    // On a 200 x 100 area a point becomes (x * 200, y * 100) cut to whole pixels: (0.5, 0.25)
    // gives (100, 25) and (0.75, 0.5) gives (150, 50). Three points make two lines, each starting
    // where the one before ended.
    list.push_back(Stroke(7, 2, Pts({{0.5f, 0.25f}, {0.75f, 0.5f}, {-0.001f, 1.0f}})));
    list.push_back(Stroke(8, 3, Pts({{0.0f, 0.0f}, {1.0f, 1.0f}}))); // 7's pen is not 8's
    const std::vector<StrokePoint> inProgress = Pts({{0.0f, 0.5f}, {0.5f, 0.5f}});
    const std::vector<StrokePoint> single = Pts({{0.3f, 0.3f}});

    std::vector<DrawnLine> drawn;
    // Flattens the batches into one list, so the check covers the order and pen of the lines but
    // not how they were grouped into calls.
    auto sink = [&](const std::vector<RECT>& lines, const PenRecord& pen) {
        for (const RECT& line : lines)
            drawn.push_back(DrawnLine{line, pen});
    };
    // The stroke in progress has no record yet, so its pen is looked up by the user id passed
    // here. Its line comes last, in user 7's red, on top of the finished strokes.
    CPaintControlUI::ReplayDrawList(list, inProgress, kOwnUser, 200, 100, sink);
    const std::vector<DrawnLine> expected = {
        {{20, 10, 40, 10}, black3},
        {{100, 25, 150, 50}, red5},
        {{150, 50, 0, 100}, red5}, // -0.2 truncates toward zero
        {{0, 0, 200, 100}, black3},
        {{0, 50, 100, 50}, red5}, // the stroke in progress, in the own pen
    };
    EXPECT_EQ(drawn, expected);

    // A one-point stroke in progress draws nothing; pens start afresh each paint.
    drawn.clear();
    CPaintControlUI::DrawList penless;
    // User 7 had a red pen in the call before. With no pen record in this list the stroke is black
    // again, so replay keeps no pens between calls.
    penless.push_back(Stroke(7, 0, Pts({{0.0f, 0.0f}, {0.5f, 0.0f}})));
    CPaintControlUI::ReplayDrawList(penless, single, kOwnUser, 200, 100, sink);
    EXPECT_EQ(drawn, (std::vector<DrawnLine>{{{0, 0, 100, 0}, black3}}));
}

// ---------------------------------------------------------------------------
// Windows with the controls

class PaintWindow : public WindowImplBase
{
public:
    explicit PaintWindow(std::wstring body) : m_body(std::move(body)) {}
    // Frees the strokes received in Notify. They come from the control, so they go back through
    // DeleteStrokeRecord.
    ~PaintWindow() override
    {
        for (StrokeRecord* s : strokes)
            DeleteStrokeRecord(s);
    }
    LPCTSTR GetWindowClassName() const override { return L"__KiravoPaintTest__"; }
    // Records what the board reports when a stroke is finished. The pointer in lParam changes
    // owner with the message: a receiver that ignored it would leak the stroke. Other
    // notifications are dropped.
    void Notify(TNotifyUI& msg) override
    {
        // The spelling is part of the contract: it must match the text the control sends, letter
        // for letter.
        if (msg.sType == L"painobjchanged") {
            // Pushed together with the stroke, so wParams[i] belongs to strokes[i].
            wParams.push_back(msg.wParam);
            strokes.push_back(reinterpret_cast<StrokeRecord*>(msg.lParam)); // ours to free
        }
    }
    CControlUI* CreateControl(LPCTSTR className) override
    {
        // The factory for paint controls returns null for class names it does not know, and those
        // fall through to the base class. Without this step the skin's paint tags would not become
        // paint controls.
        if (CControlUI* control = CreatePaintControl(className))
            return control;
        return WindowImplBase::CreateControl(className);
    }
    CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

    std::vector<WPARAM> wParams;
    std::vector<StrokeRecord*> strokes;

protected:
    CDuiString GetSkinFolder() override { return L"skin\\"; }
    // Hands over the markup itself in place of a file name, so a test can describe its window
    // inline.
    CDuiString GetSkinFile() override { return m_body; }

private:
    std::wstring m_body;
};

class PaintWindowTest : public ::testing::Test
{
protected:
    // Runs once before the first test of a suite, and again for the suite derived from this
    // fixture. The skins and the user id have to be in place before a window is opened.
    static void SetUpTestSuite()
    {
        uitest::UseSourceSkins();
        CSessionContext::GetInstance()->m_self.m_userId = kOwnUser;
    }
    // Builds a window from skin markup. ASSERT_NE leaves only this method, so a test goes on after
    // a failed Open; a test also checks the controls it looks up before using them.
    void Open(const std::wstring& skin)
    {
        m_wnd = std::make_unique<PaintWindow>(skin);
        m_hwnd = m_wnd->Create(nullptr, L"paint", WS_VISIBLE, 0);
        ASSERT_NE(m_hwnd, nullptr);
        // Paints at once. The first paint also lays out the controls, so they have their positions
        // before a test injects mouse input at pixel coordinates.
        UpdateWindow(m_hwnd);
    }
    void TearDown() override
    {
        // The window goes first, while the object that handles its messages still exists. m_wnd is
        // released with the fixture afterwards and then frees the collected strokes.
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    // Each read paints the window, so in the fade tests one call is one frame. Read once into a
    // variable when several channels of the same frame are needed.
    uint32_t Pixel(int x, int y) { return platform::ui::GetWindowPixel(m_hwnd, x, y); }
    // Coordinates are pixels of the window's client area. In the calls here, action 0 presses the
    // button, 1 releases it and 3 moves the pointer.
    void Mouse(int action, int x, int y) { platform::ui::InjectMouse(m_hwnd, action, false, x, y); }

    uitest::Watchdog m_watchdog{30};
    std::unique_ptr<PaintWindow> m_wnd;
    HWND m_hwnd = nullptr;
};

TEST_F(PaintWindowTest, SkinTagsInAnyCaseBuildBothControls)
{
    Open(L"<Window size=\"400,300\"><VerticalLayout><PaintControl name=\"board\" />"
         L"<imagepaintcontrol name=\"page\" /></VerticalLayout></Window>");
    CControlUI* board = m_wnd->Find(L"board");
    CControlUI* page = m_wnd->Find(L"page");
    ASSERT_NE(board, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_STREQ(board->GetClass(), L"PaintControlUI");
    EXPECT_STREQ(page->GetClass(), L"ImagePaintControlUI");
    EXPECT_EQ(board->GetInterface(L"PaintControl"), board);
    EXPECT_EQ(page->GetInterface(L"ImagePaintControl"), page);
    // The page view also answers to the board's interface name, in line with the cast to
    // CPaintControlUI below. The reverse does not hold: a plain board gives null for the page
    // view's name.
    EXPECT_EQ(page->GetInterface(L"PaintControl"), page);
    EXPECT_EQ(board->GetInterface(L"ImagePaintControl"), nullptr);
    EXPECT_TRUE(static_cast<CPaintControlUI*>(board)->IsDrawEnabled());
    EXPECT_FALSE(static_cast<CPaintControlUI*>(page)->IsDrawEnabled());
    // Null for an unknown class is what lets PaintWindow::CreateControl fall back to the base
    // class.
    EXPECT_EQ(CreatePaintControl(L"Button"), nullptr);
    EXPECT_EQ(CreatePaintControl(nullptr), nullptr);
}

TEST_F(PaintWindowTest, AMouseStrokeIsKeptWholeAndSentSimplified)
{
    Open(L"<Window size=\"400,300\"><PaintControl name=\"board\" bkcolor=\"#FFFFFFFF\" /></Window>");
    auto* board = static_cast<CPaintControlUI*>(m_wnd->Find(L"board"));
    ASSERT_NE(board, nullptr);

    // Right, right again, then down: the middle point goes, the corner stays.
    Mouse(3, 40, 30);
    // The board fills the 400 x 300 window, so (40, 30) is the point (0.1, 0.1). The moves that
    // follow add (0.3, 0.1), (0.5, 0.1) and (0.5, 0.5).
    Mouse(0, 40, 30);
    Mouse(3, 120, 30);
    EXPECT_TRUE(board->IsStrokeInProgress());
    Mouse(3, 200, 30);
    Mouse(3, 200, 150);
    // (160, 30) lies on the second segment, from x 120 to 200. No pen record is loaded, so the own
    // stroke shows in the default black.
    EXPECT_EQ(Pixel(160, 30), kBlack) << "the stroke in progress is drawn";
    // Released where the last move ended, so no further point is added: four points are kept
    // below.
    Mouse(1, 200, 150);
    EXPECT_FALSE(board->IsStrokeInProgress());

    ASSERT_EQ(m_wnd->strokes.size(), 1u);
    EXPECT_EQ(m_wnd->wParams[0], 1u);
    const StrokeRecord& sent = *m_wnd->strokes[0];
    EXPECT_EQ(sent.m_kind, 0);
    EXPECT_EQ(sent.m_sequence, 0);
    // Only the copy that is sent is simplified: (0.3, 0.1) lies on a straight run and goes. The
    // board's own record, checked below, still has all four points.
    ExpectSamePoints(sent.m_points, Pts({{0.1f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}}));

    ASSERT_EQ(board->GetDrawRecords().size(), 1u);
    const DrawRecord& kept = *board->GetDrawRecords()[0];
    EXPECT_EQ(kept.m_type, DrawRecord::kStroke);
    EXPECT_EQ(kept.m_userId, kOwnUser);
    ExpectSamePoints(kept.m_stroke->m_points, Pts({{0.1f, 0.1f}, {0.3f, 0.1f}, {0.5f, 0.1f}, {0.5f, 0.5f}}));
    EXPECT_TRUE(board->GetStrokePoints().empty());

    // A click without movement sends and keeps nothing.
    Mouse(0, 300, 200);
    Mouse(1, 300, 200);
    EXPECT_EQ(m_wnd->strokes.size(), 1u);
    EXPECT_EQ(board->GetDrawRecords().size(), 1u);

    // A load while the button is held changes nothing.
    CPaintControlUI::DrawList other;
    other.push_back(Pen(9, 1, kRed, 3));
    // The press alone counts as a stroke in progress, before any movement, so the load on the next
    // line is refused.
    Mouse(0, 300, 200);
    board->LoadDrawRecords(Raw(other));
    ASSERT_EQ(board->GetDrawRecords().size(), 1u);
    EXPECT_EQ(board->GetDrawRecords()[0]->m_userId, kOwnUser);
    Mouse(1, 300, 200);

    // With drawing off the mouse draws nothing.
    board->SetDrawEnabled(false);
    Mouse(0, 40, 250);
    Mouse(3, 200, 250);
    Mouse(1, 200, 250);
    EXPECT_FALSE(board->IsStrokeInProgress());
    EXPECT_EQ(m_wnd->strokes.size(), 1u);
}

TEST_F(PaintWindowTest, APaintedBoardShowsEachUsersPenAndRescalesWithTheWindow)
{
    Open(L"<Window size=\"400,300\"><PaintControl name=\"board\" bkcolor=\"#FFFFFFFF\" /></Window>");
    auto* board = static_cast<CPaintControlUI*>(m_wnd->Find(L"board"));
    ASSERT_NE(board, nullptr);
    CPaintControlUI::DrawList list;
    // In the 400 x 300 window the red line lies at y 150 from x 40 to 360, and user 8's line at x
    // 100 from y 30 to 270. Five pixels of width cover y 148 to 152, which is why 152 is red and
    // 145 white.
    list.push_back(Pen(7, 1, kRed, 5));
    list.push_back(Stroke(7, 2, Pts({{0.1f, 0.5f}, {0.9f, 0.5f}})));
    list.push_back(Stroke(8, 3, Pts({{0.25f, 0.1f}, {0.25f, 0.9f}})));
    list.push_back(Pen(0, 4, kGreen, 9));
    list.push_back(Stroke(0, 5, Pts({{0.1f, 0.8f}, {0.9f, 0.8f}})));
    board->LoadDrawRecords(Raw(list));

    EXPECT_TRUE(platform::ui::SaveWindowPng(m_hwnd, KIRAVO_TEST_OUTPUT "/PaintBoard.png"));
    struct Probe
    {
        int x, y;
        uint32_t colour;
    };
    const Probe at400x300[] = {
        {300, 150, kRed}, {300, 152, kRed}, {300, 145, kWhite}, // 5 px red line
        {100, 60, kBlack}, {100, 240, kBlack}, {104, 60, kWhite}, // 3 px black line of user 8
        {300, 240, kWhite},                                       // user 0 is not drawn
        {20, 20, kWhite},
    };
    for (const Probe& p : at400x300)
        EXPECT_TRUE(uitest::Near(Pixel(p.x, p.y), p.colour)) << p.x << "," << p.y << " " << std::hex << Pixel(p.x, p.y);

    // At double size the same fractions land at y 300 and x 200. The probes also look at (600,
    // 150) and (100, 60), where nothing may be left of the lines drawn at the old size.
    MoveWindow(m_hwnd, 0, 0, 800, 600, TRUE);
    UpdateWindow(m_hwnd);
    const Probe at800x600[] = {
        {600, 300, kRed}, {600, 150, kWhite}, {200, 120, kBlack}, {100, 60, kWhite}, {600, 480, kWhite},
    };
    for (const Probe& p : at800x600)
        EXPECT_TRUE(uitest::Near(Pixel(p.x, p.y), p.colour)) << p.x << "," << p.y << " " << std::hex << Pixel(p.x, p.y);
}

// The board sits 200 px from the window's left and 100 px from its top, as
// beside the whiteboard's tool column: points are fractions of the board's own
// area, so peers place them where they were drawn, and they are drawn there.
TEST_F(PaintWindowTest, ABoardAwayFromTheWindowCornerTakesAndDrawsPointsOnItsOwnArea)
{
    Open(L"<Window size=\"700,400\"><HorizontalLayout bkcolor=\"#FFFFFFFF\"><Control width=\"200\" />"
         L"<VerticalLayout width=\"400\"><Control height=\"100\" />"
         L"<PaintControl name=\"board\" height=\"200\" bkcolor=\"#FFFFFFFF\" /><Control /></VerticalLayout>"
         L"<Control /></HorizontalLayout></Window>");
    auto* board = static_cast<CPaintControlUI*>(m_wnd->Find(L"board"));
    ASSERT_NE(board, nullptr);
    // The expected strokes and probes below are worked out from this rectangle: an area of 400 x
    // 200 with its corner at (200, 100). The check stops the test if the layout gives anything
    // else.
    const RECT& rc = board->GetPos();
    ASSERT_EQ(std::vector<long>({rc.left, rc.top, rc.right, rc.bottom}), std::vector<long>({200, 100, 600, 300}));

    // 50 px right of and 50 px below the board's corner is (0.125, 0.25).
    Mouse(3, 250, 150);
    Mouse(0, 250, 150);
    Mouse(3, 450, 150);
    Mouse(3, 450, 250);
    Mouse(1, 450, 250);
    ASSERT_EQ(m_wnd->strokes.size(), 1u);
    // Trace for x 450: (450 - 200) / 400 = 0.625. For y 250: (250 - 100) / 200 = 0.75. Dividing by
    // the window's size without removing the offset would give 450 / 700, about 0.64.
    ExpectSamePoints(m_wnd->strokes[0]->m_points, Pts({{0.125f, 0.25f}, {0.625f, 0.25f}, {0.625f, 0.75f}}));

    // A peer's stroke down the board's middle.
    CPaintControlUI::DrawList list;
    list.push_back(Stroke(8, 0, Pts({{0.5f, 0.0f}, {0.5f, 1.0f}})));
    // Loading replaces the list, so the first own stroke is gone. The mouse draws another one
    // below to have an own stroke and a peer's on the board together.
    board->LoadDrawRecords(Raw(list));
    Mouse(0, 250, 150);
    Mouse(3, 450, 150);
    Mouse(1, 450, 150);
    UpdateWindow(m_hwnd);
    EXPECT_TRUE(platform::ui::SaveWindowPng(m_hwnd, KIRAVO_TEST_OUTPUT "/PaintBoardOffset.png"));
    // The peer's line is at x 200 + 0.5 * 400 = 400, from y 100 to 300. If strokes were drawn
    // without the board's offset, the own one would run from (50, 50) to (250, 50) and colour the
    // probe at (100, 50).
    const struct
    {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {350, 150, kBlack}, {250, 150, kBlack}, // the own stroke, where the mouse went
        {400, 110, kBlack}, {400, 290, kBlack}, // the peer's, on the board only
        {400, 50, kWhite},  {400, 350, kWhite},
        {100, 50, kWhite},  {150, 40, kWhite},  // nothing at the window's corner
    };
    for (const auto& p : probes)
        EXPECT_TRUE(uitest::Near(Pixel(p.x, p.y), p.colour)) << p.x << "," << p.y << " " << std::hex << Pixel(p.x, p.y);
}

// The layer of finished strokes is kept between paints and added to segment
// by segment while drawing; it must always equal a drawing made afresh from
// the same list (a half-transparent pen shows a stroke drawn twice).
TEST_F(PaintWindowTest, TheKeptLayerEqualsAFreshDrawingAfterMovesStrokesResizesAndClears)
{
    Open(L"<Window size=\"600,300\"><HorizontalLayout><PaintControl name=\"board\" bkcolor=\"#FFFFFFFF\" />"
         L"<PaintControl name=\"fresh\" bkcolor=\"#FFFFFFFF\" /></HorizontalLayout></Window>");
    auto* board = static_cast<CPaintControlUI*>(m_wnd->Find(L"board"));
    auto* fresh = static_cast<CPaintControlUI*>(m_wnd->Find(L"fresh"));
    ASSERT_NE(board, nullptr);
    ASSERT_NE(fresh, nullptr);
    // The second board is the reference and takes no strokes of its own; its content comes only
    // from the lists loaded into it.
    fresh->SetDrawEnabled(false);
    const uint32_t halfRed = 0x80FF0000;
    CPaintControlUI::DrawList list;
    // The pen belongs to the own user, so the strokes drawn with the mouse below are
    // half-transparent. A segment added twice to the layer would then come out darker than in the
    // fresh drawing.
    list.push_back(Pen(kOwnUser, 0, halfRed, 7));
    list.push_back(Stroke(8, 0, Pts({{0.1f, 0.5f}, {0.9f, 0.5f}})));
    board->LoadDrawRecords(Raw(list));
    UpdateWindow(m_hwnd);

    // Gives the board's current records to the second board, which draws them from the list, and
    // compares the two layers pixel by pixel. The records are only lent: loading copies them.
    auto expectSameLayers = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<DrawRecord*> now;
        for (const auto& r : board->GetDrawRecords())
            now.push_back(r.get());
        fresh->LoadDrawRecords(now);
        // Both layers are brought up to date by painting, so this has to come between the load and
        // the reads.
        UpdateWindow(m_hwnd);
        const DuiLib::CRenderLayer* kept = board->GetLayer();
        const DuiLib::CRenderLayer* made = fresh->GetLayer();
        ASSERT_EQ(kept->GetWidth(), board->GetWidth());
        ASSERT_EQ(kept->GetHeight(), board->GetHeight());
        ASSERT_EQ(made->GetWidth(), kept->GetWidth());
        int differing = 0, drawn = 0;
        for (int y = 0; y < kept->GetHeight(); ++y) {
            for (int x = 0; x < kept->GetWidth(); ++x) {
                differing += kept->GetPixel(x, y) != made->GetPixel(x, y);
                drawn += kept->GetPixel(x, y) != 0;
            }
        }
        EXPECT_EQ(differing, 0);
        // Two empty layers would also be equal, so at least one pixel has to be drawn.
        EXPECT_GT(drawn, 0);
    };

    // A stroke painted move by move, with paints between the moves and none
    // between the last move and the release.
    const POINT path[] = {{30, 40}, {80, 60}, {120, 140}, {200, 150}, {250, 60}, {270, 250}};
    Mouse(3, path[0].x, path[0].y);
    Mouse(0, path[0].x, path[0].y);
    for (const POINT& p : path) {
        Mouse(3, p.x, p.y);
        UpdateWindow(m_hwnd);
    }
    // This move is not followed by a paint, so its segment is not yet in the layer when the button
    // is released. It must still be added, and only once.
    Mouse(3, 60, 260);
    Mouse(1, 60, 260);
    // The pen and user 8's stroke that were loaded, plus the finished stroke.
    ASSERT_EQ(board->GetDrawRecords().size(), 3u);
    expectSameLayers("after a stroke");
    // (100, 100) is the midpoint of the segment from (80, 60) to (120, 140). One coat of half red
    // leaves green and blue near 128; a second coat would bring them to about 64, outside the
    // tolerance of 24.
    EXPECT_TRUE(uitest::Near(Pixel(100, 100), 0xFFFF8080, 24)) << std::hex << Pixel(100, 100); // half red on white

    // A second stroke, released without any paint while it was drawn.
    Mouse(0, 20, 20);
    Mouse(3, 280, 20);
    Mouse(3, 280, 280);
    Mouse(1, 280, 280);
    expectSameLayers("after an unpainted stroke");

    // Each board goes from 300 x 300 to 450 x 450. The layer has to take the new size, with the
    // strokes placed afresh from their fractions.
    MoveWindow(m_hwnd, 0, 0, 900, 450, TRUE);
    UpdateWindow(m_hwnd);
    EXPECT_EQ(board->GetWidth(), 450);
    expectSameLayers("after a resize");

    board->ClearDrawRecords();
    UpdateWindow(m_hwnd);
    int drawn = 0;
    // Looking at every third pixel is enough: the thinnest line drawn here is 3 pixels wide, so a
    // leftover stroke would be hit.
    for (int y = 0; y < board->GetLayer()->GetHeight(); y += 3) {
        for (int x = 0; x < board->GetLayer()->GetWidth(); x += 3)
            drawn += board->GetLayer()->GetPixel(x, y) != 0;
    }
    EXPECT_EQ(drawn, 0) << "a cleared board keeps nothing";
    // User 8's line ran through this point before the clear: y 0.5 * 450 = 225, with x from 45 to
    // 405.
    EXPECT_TRUE(uitest::Near(Pixel(150, 225), kWhite));
}

// ---------------------------------------------------------------------------
// Page view

TEST(ImagePaintFitTest, FitsCentresAndStretchesSmallPages)
{
    struct Case
    {
        int cw, ch, w, h;
        RECT dest;
        bool stretched;
    };
    // The smaller of the two scales wins. 1000 x 500 in 800 x 600 uses 0.8 and becomes 800 x 400,
    // with (600 - 400) / 2 = 100 above it. When the fitted page is too small the flag is set, but
    // the rectangle is still the centred one; spreading the page over the control is left to the
    // caller.
    const Case cases[] = {
        {800, 600, 1000, 500, {0, 100, 800, 500}, false},
        {800, 600, 500, 1000, {250, 0, 550, 600}, true}, // 300 wide: too small
        {800, 600, 1000, 1000, {100, 0, 700, 600}, false},
        {800, 600, 2000, 1000, {0, 100, 800, 500}, false},
        {1200, 600, 1000, 800, {225, 0, 975, 600}, false},
        {300, 300, 600, 300, {0, 75, 300, 225}, true}, // 300 x 150: too small
        {800, 600, 100000, 80000, {25, 0, 775, 600}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch);
        RECT dest{};
        bool stretched = false;
        ASSERT_TRUE(CImagePaintControlUI::FitImage(c.cw, c.ch, c.w, c.h, &dest, &stretched));
        EXPECT_EQ(dest.left, c.dest.left);
        EXPECT_EQ(dest.top, c.dest.top);
        EXPECT_EQ(dest.right, c.dest.right);
        EXPECT_EQ(dest.bottom, c.dest.bottom);
        EXPECT_EQ(stretched, c.stretched);
    }
    RECT dest{};
    bool stretched = false;
    // A page without width or height has no aspect ratio to fit, so the call reports failure.
    EXPECT_FALSE(CImagePaintControlUI::FitImage(800, 600, 0, 500, &dest, &stretched));
    EXPECT_FALSE(CImagePaintControlUI::FitImage(800, 600, 500, 0, &dest, &stretched));
}

// Short texts of our own in the session's language table.
void UseTestLanguage()
{
    CLanguageTable* language = CSessionContext::GetInstance()->GetLanguage();
    ASSERT_NE(language, nullptr);
    // The trailing slash matters here, because the file name is appended directly below.
    const std::string folder = TempFolder() + "Language/";
    // Two tests call this helper in the same folder; with -p an existing folder is no error.
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // One line per text, number before the equals sign. The temporary stream is closed at the end
    // of the statement, so Load further down reads a complete file.
    std::ofstream(folder + "English") << "4=T4\n5=T5\n6=T6\n7=T7\n8=T8\n9=T9\n34=T34\n35=T35\n38=T38\n";
    *language = CLanguageTable(Utf8ToWideString(folder));
    // The type has to be set before Load, which reads the texts for it; type 1 goes with the file
    // named English written above. The table belongs to the session, so these texts stay in place
    // for later tests in the same process.
    language->SetType(1);
    language->Load();
}

TEST(ImagePaintStatusTest, StatusTextsComeFromTheLanguageTable)
{
    UseTestLanguage();

    // The page needs no window here: the text depends on status, percentage, width and language
    // table.
    CImagePaintControlUI page;
    struct Case
    {
        int status;
        float percent;
        int width;
        std::wstring text;
    };
    // Percentages are cut, not rounded: 57.8 gives 57 and 42.9 gives 42. Status 7 depends on the
    // width: at 121 the second text follows a full-width comma, with the number in brackets, while
    // at 100 the number comes straight after the first text.
    const Case cases[] = {
        {0, 0, 300, L""},
        {1, 0, 300, L"T9"},
        {2, 0, 300, L"T6"},
        {3, 57.8f, 300, L"T3457%"},
        {4, 0, 300, L"T35"},
        {5, 0, 300, L"T4"},
        {6, 0, 300, L"T5"},
        {7, 42.9f, 100, L"T842%"}, // narrow: no second part
        {7, 42.9f, 121, L"T8\xFF0CT38(42%)"},
        {8, 0, 300, L"T7"},
        {9, 0, 300, L""}, // the annotations instead
        {10, 0, 300, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The position is set first because the width decides which form of the text is used.
        page.SetPos(RECT{0, 0, c.width, 50}, false);
        page.SetStatus(c.status, c.percent);
        EXPECT_EQ(page.GetStatusText(), c.text);
    }
}

class ImagePaintWindowTest : public PaintWindowTest
{
protected:
    void SetUp() override
    {
        Open(L"<Window size=\"800,600\"><ImagePaintControl name=\"page\" bkcolor=\"#FF000000\" /></Window>");
        m_page = static_cast<CImagePaintControlUI*>(m_wnd->Find(L"page"));
        ASSERT_NE(m_page, nullptr);
        // Both pages are 1000 x 500, so in the 800 x 600 window each is shown as 800 x 400 from y
        // 100 to 500. The centre pixel (400, 300) that the tests read lies well inside.
        m_red = WriteBmp("red.bmp", 1000, 500, kRed);
        m_blue = WriteBmp("blue.bmp", 1000, 500, kBlue);
    }
    // Pumps messages while waiting, since the fade's timer cannot fire otherwise. Returns false if
    // the fade is still on when the time is up, so callers assert the result.
    bool FadeEnds() { return uitest::PumpUntil([&]() { return !m_page->IsFadeOn(); }, 5000); }

    CImagePaintControlUI* m_page = nullptr;
    std::wstring m_red;
    std::wstring m_blue;
};

TEST_F(ImagePaintWindowTest, APageIsFittedAndShownAtOnceWithoutFade)
{
    m_page->SetImage(m_red);
    // KillTimer reports whether there was a timer to stop, so false shows that no fade was
    // started.
    EXPECT_FALSE(m_wnd->GetPaintManager()->KillTimer(m_page, CImagePaintControlUI::kFadeTimerId)) << "no timer";
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
    EXPECT_TRUE(uitest::Near(Pixel(400, 102), kRed));
    EXPECT_TRUE(uitest::Near(Pixel(400, 97), kBlack)); // 800 x 400 at y 100
    EXPECT_TRUE(uitest::Near(Pixel(400, 503), kBlack));
    EXPECT_EQ(m_page->GetPrevImage(), L"");
    m_page->SetImage(m_red); // the same page again: only forgets the previous one
    EXPECT_EQ(m_page->GetImage(), m_red);

    // Fitted 300 x 600, too narrow: spread over the whole control.
    m_page->SetImage(WriteBmp("tall.bmp", 500, 1000, kGreen));
    // Both probes lie outside the fitted rectangle, which would span x 250 to 550, and would be
    // black if the page were only centred.
    EXPECT_TRUE(uitest::Near(Pixel(20, 300), kGreen));
    EXPECT_TRUE(uitest::Near(Pixel(780, 20), kGreen));
}

TEST_F(ImagePaintWindowTest, AFadeShowsThePreviousPageFainterAtEachPaintThenEnds)
{
    m_page->SetImage(m_red);
    // The fade has to be switched on before the page changes: SetImage then keeps the old page to
    // blend over the new one.
    m_page->SetFadeOn(true);
    m_page->SetImage(m_blue);
    EXPECT_EQ(m_page->GetPrevImage(), m_red);
    EXPECT_FLOAT_EQ(m_page->GetFadeAlpha(), 0.4f);
    // Every read of the window paints it once: 0.4, 0.3, 0.2, 0.1 of red over blue.
    for (double alpha : {0.4, 0.3, 0.2, 0.1}) {
        SCOPED_TRACE(alpha);
        // Read once and kept: a second Pixel call for the blue channel would paint again and move
        // the fade on by a step.
        uint32_t px = Pixel(400, 300);
        // In the first frame red is 255 * 0.4 = 102 and blue 255 * 0.6 = 153. Each later frame
        // moves about 25 from red to blue.
        EXPECT_NEAR(uitest::Red(px), 255 * alpha, 4);
        EXPECT_NEAR(uitest::Blue(px), 255 * (1 - alpha), 4);
    }
    ASSERT_TRUE(FadeEnds());
    // The starting value is restored when the fade ends, so the next one begins at 0.4 again.
    EXPECT_FLOAT_EQ(m_page->GetFadeAlpha(), 0.4f);
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlue));
    EXPECT_FALSE(m_wnd->GetPaintManager()->KillTimer(m_page, CImagePaintControlUI::kFadeTimerId));
}

TEST_F(ImagePaintWindowTest, SettingTheSamePageDuringAFadeEndsIt)
{
    m_page->SetImage(m_red);
    m_page->SetFadeOn(true);
    m_page->SetImage(m_blue);
    // Setting the current page again drops the previous one, which leaves the running fade nothing
    // to blend. It must still come to an end.
    m_page->SetImage(m_blue);
    EXPECT_EQ(m_page->GetPrevImage(), L"");
    ASSERT_TRUE(FadeEnds());
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlue));
}

TEST_F(ImagePaintWindowTest, UnreadablePagesDrawNothingAndCannotHoldAFadeOpen)
{
    const std::string broken = TempFolder() + "broken.png";
    std::ofstream(broken) << "not an image";
    m_page->SetImage(Utf8ToWideString(broken));
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlack));

    m_page->SetImage(m_red);
    m_page->SetFadeOn(true);
    m_page->SetImage(Utf8ToWideString(TempFolder() + "missing.png"));
    // Black, not a faint red: when the new page cannot be read, the previous one is not drawn
    // either.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlack));
    ASSERT_TRUE(FadeEnds());
}

// The log's text from byte `from` on.
std::string LogSince(size_t from)
{
    // Opened afresh at each call to see what has been added since. Binary mode keeps the length of
    // the text equal to the bytes in the file, so sizes can serve as offsets.
    std::ifstream in(std::filesystem::path(CLogFile::GetInstance().GetPath()), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An offset at or past the end gives an empty string, where substr past the end would throw.
    return from < text.size() ? text.substr(from) : std::string();
}

size_t Count(const std::string& text, const std::string& needle)
{
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

TEST_F(ImagePaintWindowTest, APageRewrittenOnDiskIsShownAnewAtTheNextPaint)
{
    namespace fs = std::filesystem;
    const std::string file = TempFolder() + "rewritten.bmp";
    const std::wstring path = WriteBmp("rewritten.bmp", 1000, 500, kRed);
    m_page->SetImage(path);
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));

    struct Case
    {
        const char* what;
        int height;
        uint32_t colour;
        bool laterTime; // else the old modification time is put back
    };
    // Each row changes one of the two signs of a new file. 500 rows again give the same file size,
    // so only the time differs; 400 rows make the file smaller, and the old time is put back.
    // Either one must lead to a new read.
    const Case cases[] = {
        {"same size, written later", 500, kBlue, true},
        {"other size, same time", 400, kGreen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Paints first, so the red file is decoded before the counter is read. In the second round
        // this also picks up the file restored at the end of the first.
        EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
        // The counter is static and covers all pages decoded so far in the process, so tests
        // compare differences and not totals.
        const uint64_t decoded = CImagePaintControlUI::DecodedImageCount();
        EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed)) << "an unchanged file is not read again";
        EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), decoded);

        const fs::file_time_type before = fs::last_write_time(file);
        WriteBmp("rewritten.bmp", 1000, c.height, c.colour);
        // Set after the write, because writing changes the time itself. The two extra seconds make
        // the difference certain even if the clock has hardly moved between the writes.
        fs::last_write_time(file, c.laterTime ? before + std::chrono::seconds(2) : before);
        EXPECT_TRUE(uitest::Near(Pixel(400, 300), c.colour));
        EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), decoded + 1);
        EXPECT_TRUE(uitest::Near(Pixel(400, 300), c.colour));
        EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), decoded + 1);
        WriteBmp("rewritten.bmp", 1000, 500, kRed);
        // Four seconds differ from both times used above, so the restored red file is seen as
        // changed whichever row has just run.
        fs::last_write_time(file, before + std::chrono::seconds(4));
    }
}

TEST_F(ImagePaintWindowTest, ATurnDecodesTheNewPageOnceAndTheFadeFramesNothing)
{
    m_page->SetImage(m_red);
    // Decodes the red page before the count is taken, so only later reads are measured.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
    const uint64_t before = CImagePaintControlUI::DecodedImageCount();

    m_page->SetFadeOn(true);
    m_page->SetImage(m_blue);
    for (int frame = 0; frame < 4; ++frame)
        Pixel(400, 300); // one paint each, the red page fading out over the blue one
    ASSERT_TRUE(FadeEnds());
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlue));
    // One read, for the blue page. The red one was blended into four frames from the pixels
    // already held.
    EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), before + 1);

    // Back to the page that faded out: its pixels were kept with it.
    m_page->SetFadeOn(true);
    m_page->SetImage(m_red);
    // The first frame of the way back: red is the new page and blue the previous one at 0.4, so
    // the blue channel is about 102.
    uint32_t first = Pixel(400, 300);
    EXPECT_NEAR(uitest::Blue(first), 255 * 0.4, 4) << "the blue page fades out";
    ASSERT_TRUE(FadeEnds());
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
    EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), before + 1);

    // A third page is read once; the first of the three is no longer kept.
    m_page->SetImage(WriteBmp("green.bmp", 1000, 500, kGreen));
    // Now green is the current page and red the previous one, so blue is dropped. Showing blue
    // again below therefore costs a third read.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kGreen));
    EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), before + 2);
    m_page->SetImage(m_blue);
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlue));
    EXPECT_EQ(CImagePaintControlUI::DecodedImageCount(), before + 3);
}

TEST_F(ImagePaintWindowTest, AnUnreadablePageIsLoggedAtThePaintThatReadsIt)
{
    const std::string broken = TempFolder() + "broken-log.png";
    std::ofstream(broken) << "not an image";
    const std::wstring missing = Utf8ToWideString(TempFolder() + "missing-log.png");
    const std::string openFailed = "Error : Image paint Ctrl. open image failed Error(";
    // The log may already hold lines from other tests. Its present length marks where this test's
    // part begins.
    size_t from = LogSince(0).size();

    m_page->SetImage(Utf8ToWideString(broken));
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlack));
    // A second paint of the same unreadable file: the count of one below shows that it is not
    // logged again.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlack));
    std::string added = LogSince(from);
    // The number in the message tells the two failures apart: 13 is expected for a file that
    // exists but holds no image, and 10 further down for one that is missing.
    EXPECT_EQ(Count(added, openFailed + "13); image path : " + broken + ". return"), 1u) << added;

    // Written again (still no image): read and logged again.
    from += added.size();
    // The new text is longer, so the file counts as changed by its size even if both writes carry
    // the same time.
    std::ofstream(broken) << "still not an image, and longer";
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlack));
    added = LogSince(from);
    EXPECT_EQ(Count(added, openFailed + "13)"), 1u) << added;

    from += added.size();
    m_page->SetImage(missing);
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlack));
    added = LogSince(from);
    EXPECT_EQ(Count(added, openFailed + "10); image path : " + WideToUtf8String(missing) + ". return"), 1u)
        << added;

    // A previous page that cannot be read: logged once, the new page is drawn.
    from += added.size();
    m_page->SetFadeOn(true);
    m_page->SetImage(m_red);
    // Full red in the first frame: a previous page that cannot be read is left out of the blend,
    // and the new one is not dimmed.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
    ASSERT_TRUE(FadeEnds());
    added = LogSince(from);
    EXPECT_EQ(Count(added, "Error : Draw Image Ctrl (Mix paint --- 1). Get Image mask Failed, Image Mask Path is : " +
                               WideToUtf8String(missing) + ". Error = 10"),
              1u)
        << added;
    // Counts error lines of any kind, so nothing but the message about the previous page may have
    // been logged.
    EXPECT_EQ(Count(added, "Error : "), 1u) << added;
}

TEST_F(ImagePaintWindowTest, AStatusTextIsDrawnInWhiteInTheMiddle)
{
    UseTestLanguage();
    m_page->SetStatus(7, 42.0f);
    const std::string shot = KIRAVO_TEST_OUTPUT "/PageStatus.png";
    // The window is painted once into a picture that is then scanned. Asking Pixel for each point
    // would paint the window for each of 480,000 points.
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, shot));
    std::vector<uint32_t> argb;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::ui::LoadImagePixels(shot, &argb, &w, &h));
    int whiteInMiddle = 0, whiteElsewhere = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The wide tolerance also takes in the greyish edge pixels of smoothed letters.
            if (!uitest::Near(argb[static_cast<size_t>(y) * w + x], kWhite, 60))
                continue;
            // A band around the window's centre: x 251 to 549 and y 281 to 319. White outside it
            // would mean that the text is misplaced or too large.
            const bool middle = std::abs(x - 400) < 150 && std::abs(y - 300) < 20;
            ++(middle ? whiteInMiddle : whiteElsewhere);
        }
    }
    EXPECT_GT(whiteInMiddle, 10);
    EXPECT_EQ(whiteElsewhere, 0);
}

TEST_F(ImagePaintWindowTest, AnnotationsShowOnlyInTheDrawingStatus)
{
    m_page->SetImage(m_blue);
    CPaintControlUI::DrawList list;
    list.push_back(Pen(7, 1, kRed, 5));
    list.push_back(Stroke(7, 2, Pts({{0.0f, 0.5f}, {1.0f, 0.5f}})));
    m_page->LoadDrawRecords(Raw(list));
    // The strokes are loaded but the status is still 0, so the page shows without them.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kBlue)) << "status 0 hides the strokes";
    m_page->SetStatus(CImagePaintControlUI::kStatusDrawing, 0);
    // The stroke runs across the whole control at y 0.5 * 600 = 300, so the same pixel turns red
    // once the status allows drawing. The page itself stays visible beside it, as the next probe
    // shows.
    EXPECT_TRUE(uitest::Near(Pixel(400, 300), kRed));
    EXPECT_TRUE(uitest::Near(Pixel(400, 200), kBlue));
}

} // namespace
