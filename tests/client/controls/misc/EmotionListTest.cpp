// The emoticon grid: loading a folder into rows, codes, hover animation,
// clicks and the picture of a row.
#include "MiscTestSupport.h"

#include "client/controls/EmotionListUI.h"
#include "client/core/LogFile.h"
#include "platform/ui/UIGifImage.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace DuiLib;
namespace fs = std::filesystem;

// The build passes in the source directory. Tests copy pictures out of the skin's folder and
// change only the copies.
const fs::path kSourceDir(KIRAVO_SOURCE_DIR);
const fs::path kSkinEmoticons = kSourceDir / "skin" / "Emotion";

// A fresh folder under the test's data root.
fs::path MakeFolder(const std::string& name)
{
    // KIRAVO_DATA_ROOT must be set before the tests run, since a path cannot be built from the
    // null that getenv returns otherwise. Removing the folder first keeps files of an earlier run
    // out of the counts.
    fs::path dir = fs::path(getenv("KIRAVO_DATA_ROOT")) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Counts the places where the text occurs in the whole log; a log that cannot be opened counts as
// 0. Each wide character is cut down to one byte, so the needle has to be plain ASCII.
size_t CountLogLines(const std::wstring& needle)
{
    std::ifstream in(fs::path(CLogFile::GetInstance().GetPath()));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string n(needle.begin(), needle.end());
    size_t count = 0;
    for (size_t at = text.find(n); at != std::string::npos; at = text.find(n, at + 1))
        ++count;
    return count;
}

class EmotionListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_hwnd = misctest::Open(m_wnd);
        ASSERT_NE(m_hwnd, nullptr);
        m_host = m_wnd.Find<CVerticalLayoutUI>(L"host");
        ASSERT_NE(m_host, nullptr);
    }
    void TearDown() override { DestroyWindow(m_hwnd); }

    // A grid over `folder`, added to the window (which initialises it).
    CEmotionListUI* AddGrid(const fs::path& folder, const wchar_t* column = nullptr)
    {
        // The host takes the grid over when it is added, so the returned pointer is good until the
        // grid is removed or the window is destroyed.
        auto* grid = new CEmotionListUI;
        grid->SetName(L"grid");
        grid->SetFixedHeight(200);
        if (column)
            grid->SetAttribute(L"column", column);
        // The column count and the folder must be set before Add, because adding is what makes the
        // grid load its files.
        grid->SetImageFolder(folder.wstring());
        m_host->Add(grid);
        UpdateWindow(m_hwnd);
        return grid;
    }

    uitest::Watchdog m_watchdog{30};
    // The width of 434 is 14 columns of 31 pixels, so with the default columns the cells come out
    // square with the 31 pixel rows.
    misctest::SkinWindow m_wnd{L"<VerticalLayout name=\"host\" width=\"434\" />", 434, 300};
    HWND m_hwnd = nullptr;
    CVerticalLayoutUI* m_host = nullptr;
};

TEST_F(EmotionListTest, ThirtyGifsFillRowsOfFourteenFourteenAndTwoAndEveryFileKeepsItsCode)
{
    fs::path dir = MakeFolder("grid30");
    for (int i = 0; i < 29; ++i) {
        char name[16];
        snprintf(name, sizeof name, "e%02d.gif", i);
        fs::copy_file(kSkinEmoticons / "smile.gif", dir / name);
    }
    // The code ends at the first dot; a file that is no image keeps its code.
    fs::copy_file(kSkinEmoticons / "laugh.gif", dir / "wave.big.gif");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the grid reads the folder.
    std::ofstream(dir / "broken.gif") << "not a picture";
    fs::create_directories(dir / "folder.gif");

    CEmotionListUI* grid = AddGrid(dir);
    EXPECT_EQ(grid->GetColumns(), 14);
    // 29 copies and "wave.big.gif" make 30. The broken file and the directory with a .gif name
    // take no cell.
    EXPECT_EQ(grid->GetEmotionCount(), 30);
    EXPECT_EQ(grid->GetRows(), 3);
    ASSERT_EQ(grid->GetCount(), 3);
    const size_t expected[] = {14, 14, 2};
    for (int r = 0; r < 3; ++r) {
        auto* row = dynamic_cast<CImageElementUI*>(grid->GetItemAt(r));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->GetImages().size(), expected[r]) << "row " << r;
        EXPECT_EQ(row->GetTag(), static_cast<UINT_PTR>(r));
        EXPECT_EQ(row->GetFixedHeight(), 31);
        EXPECT_STREQ(row->GetClass(), L"ImageElementUI");
        EXPECT_EQ(row->GetInterface(L"ImageElement"), row);
    }

    // A code is a backslash and the file name up to its first dot. An empty path is the answer for
    // an unknown code: the name up to the second dot, a name without the backslash, or a
    // directory.
    const struct
    {
        const wchar_t* code;
        fs::path path;
    } codes[] = {
        {L"\\e00", dir / "e00.gif"},
        {L"\\e28", dir / "e28.gif"},
        {L"\\wave", dir / "wave.big.gif"},
        {L"\\broken", dir / "broken.gif"},
        {L"\\wave.big", fs::path()},
        {L"e00", fs::path()},
        {L"\\folder", fs::path()},
    };
    for (const auto& c : codes)
        EXPECT_EQ(grid->GetPathByName(c.code), c.path.wstring()) << fs::path(c.code).string();
}

TEST_F(EmotionListTest, ColumnAttributeBelowOneIsIgnored)
{
    const struct
    {
        const wchar_t* value;
        int columns;
        // Five emoticons in 2 columns need 3 rows (2, 2 and 1). A refused value leaves the default
        // of 14 columns, so everything fits in one row.
        int rows; // of 5 emoticons
    } cases[] = {{L"7", 7, 1}, {L"2", 2, 3}, {L"1", 1, 5}, {L"0", 14, 1}, {L"-3", 14, 1}, {L"x", 14, 1}};
    fs::path dir = MakeFolder("grid5");
    for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif", "e.gif"})
        fs::copy_file(kSkinEmoticons / "smile.gif", dir / name);
    for (const auto& c : cases) {
        CEmotionListUI* grid = AddGrid(dir, c.value);
        EXPECT_EQ(grid->GetColumns(), c.columns) << fs::path(c.value).string();
        EXPECT_EQ(grid->GetRows(), c.rows) << fs::path(c.value).string();
        // Takes the grid away before the next case adds its own; the pointer is not used after
        // this.
        m_host->Remove(grid);
    }
}

TEST_F(EmotionListTest, MissingFolderLeavesAnEmptyGridAndOneLogLine)
{
    fs::path dir = fs::path(getenv("KIRAVO_DATA_ROOT")) / "no-such-folder";
    std::wstring line = L"Error : Load Emotion Failed. The Path is wrong. Path = " + dir.wstring() + L"/*.gif";
    // The log may already hold the same line from an earlier run, so the test compares the count
    // before and after.
    size_t before = CountLogLines(line);
    CEmotionListUI* grid = AddGrid(dir);
    EXPECT_EQ(grid->GetEmotionCount(), 0);
    EXPECT_EQ(grid->GetCount(), 0);
    EXPECT_EQ(CountLogLines(line), before + 1);
}

TEST_F(EmotionListTest, HoverAnimatesOnlyTheGifUnderTheCursorAndAnEmptyCellSelectsNothing)
{
    fs::path dir = MakeFolder("grid3");
    for (const char* name : {"a.gif", "b.gif", "c.gif"})
        fs::copy_file(kSkinEmoticons / "smile.gif", dir / name);
    CEmotionListUI* grid = AddGrid(dir);
    ASSERT_EQ(grid->GetEmotionCount(), 3);
    const RECT& rc = grid->GetPos();
    // 434 / 14 = 31, so cell 1 spans x 31 to 61 from the left edge and its middle is at 31 + 15 =
    // 46.
    int cell = (rc.right - rc.left) / 14;
    auto cellPoint = [&](int index) {
        return POINT{rc.left + (index % 14) * cell + cell / 2, rc.top + (index / 14) * 31 + 15};
    };
    // Fit only for cells that hold a picture, since the index goes straight into the row's images.
    // Here that means 0 to 2.
    auto activeFrame = [&](int index) {
        auto* row = static_cast<CImageElementUI*>(grid->GetItemAt(index / 14));
        return row->GetImages()[static_cast<size_t>(index % 14)]->image->GetActiveFrame();
    };

    // 100 ms frames under a 50 ms timer: a new frame every second tick.
    POINT a = cellPoint(0);
    std::vector<int> frames;
    for (int tick = 0; tick < 6; ++tick) {
        grid->AnimateHover(50, a.x, a.y);
        frames.push_back(activeFrame(0));
    }
    // The first tick only starts the hover, so frame 0 stays for three ticks. Frame 1 then lasts
    // two ticks, and the picture wraps to frame 0.
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(grid->GetSelectedPath(), (dir / "a.gif").wstring());
    grid->AnimateHover(50, a.x, a.y);
    grid->AnimateHover(50, a.x, a.y);
    // The first picture must have left frame 0, or the reset checked below would prove nothing.
    ASSERT_EQ(activeFrame(0), 1);

    // Moving on puts the first back to its first frame.
    POINT b = cellPoint(1);
    grid->AnimateHover(50, b.x, b.y);
    EXPECT_EQ(activeFrame(0), 0);
    EXPECT_EQ(grid->GetSelectedPath(), (dir / "b.gif").wstring());

    // An empty cell of the last row and a point below the grid choose nothing.
    for (POINT empty : {cellPoint(5), POINT{rc.left + 5, rc.top + 31 + 10}, POINT{rc.right + 5, rc.top + 5}}) {
        // Each round first selects b.gif again, so the empty path can only come from the point
        // under test. The points are an unused cell of the row, a spot below the single row but
        // within the grid's height of 200, and one past the right edge.
        grid->AnimateHover(50, b.x, b.y);
        ASSERT_FALSE(grid->GetSelectedPath().empty());
        grid->AnimateHover(50, empty.x, empty.y);
        EXPECT_TRUE(grid->GetSelectedPath().empty()) << empty.x << "," << empty.y;
    }
}

TEST_F(EmotionListTest, ClickSendsItemclickThenSelectImageWithTheCellsPathAndEmptyCellsGiveNone)
{
    fs::path dir = MakeFolder("gridclick");
    for (const char* name : {"a.gif", "b.gif"})
        fs::copy_file(kSkinEmoticons / "smile.gif", dir / name);
    CEmotionListUI* grid = AddGrid(dir);
    const RECT& rc = grid->GetPos();
    int cell = (rc.right - rc.left) / 14;
    std::vector<std::wstring> selected;
    // The path is read while the notification is being handled, as a receiver would do it.
    m_wnd.onNote = [&](TNotifyUI& msg) {
        if (msg.sType == L"SelectImage")
            selected.push_back(grid->GetSelectedPath());
    };
    auto click = [&](int x, int y) {
        platform::ui::InjectMouse(m_hwnd, 3, false, x, y);
        platform::ui::InjectMouse(m_hwnd, 0, false, x, y);
        platform::ui::InjectMouse(m_hwnd, 1, false, x, y);
    };
    m_wnd.notes.clear();
    click(rc.left + cell + cell / 2, rc.top + 15);
    std::vector<std::wstring> types;
    // Other notes are left out. What counts is the order and the sender: "itemclick" comes from
    // the row, then "SelectImage" from the grid.
    for (const misctest::Note& n : m_wnd.notes) {
        if (n.type == L"itemclick" || n.type == L"SelectImage")
            types.push_back(n.type + L":" + n.control->GetClass());
    }
    EXPECT_EQ(types, (std::vector<std::wstring>{L"itemclick:ImageElementUI", L"SelectImage:EmotionListUI"}));
    // A click on the empty part of the row inserts nothing.
    click(rc.left + 5 * cell + cell / 2, rc.top + 15);
    // A click on an empty cell still sends "SelectImage", but with an empty path, so a receiver
    // must treat an empty path as no choice.
    EXPECT_EQ(selected, (std::vector<std::wstring>{(dir / "b.gif").wstring(), L""}));
}

TEST_F(EmotionListTest, RowsDrawTheirGifsCentredWithGridLines)
{
    fs::path dir = MakeFolder("gridpaint");
    fs::copy_file(kSkinEmoticons / "smile.gif", dir / "a.gif");
    CEmotionListUI* grid = AddGrid(dir);
    // Marks the whole window for painting; UpdateWindow then paints at once, so the pixels read
    // below are current.
    InvalidateRect(m_hwnd, nullptr, FALSE);
    UpdateWindow(m_hwnd);
    const RECT& rc = grid->GetPos();
    int cell = (rc.right - rc.left) / 14;
    // The grid line along the cell's right and bottom edges.
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left + cell - 1, rc.top + 5), 0xFFCCCCCC));
    // Rows are 31 pixels high, so offset 30 is the last line of the cell, just as cell - 1 is its
    // last column.
    EXPECT_TRUE(uitest::Near(platform::ui::GetWindowPixel(m_hwnd, rc.left + 5, rc.top + 30), 0xFFCCCCCC));
    // The face's yellow in the middle of the cell.
    RECT middle{rc.left + cell / 2 - 4, rc.top + 15 - 4, rc.left + cell / 2 + 4, rc.top + 15 + 4};
    // The square is 8 by 8, so more than 20 of its 64 pixels must be close to the yellow.
    EXPECT_GT(misctest::CountNear(m_hwnd, middle, 0xFFFFD640), 20);
}

TEST(EmoticonSkinSet, EveryEmoticonOfTheSkinIsAnAnimatedGifWhoseCodeIsItsName)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSkinEmoticons)) {
        std::string name = entry.path().filename().string();
        ASSERT_EQ(entry.path().extension(), ".gif") << name;
        // The first dot must be the one of ".gif". For "smile.gif" that is 9 - 4 = 5; an earlier
        // dot would cut the code short.
        EXPECT_EQ(name.find('.'), name.size() - 4) << name << ": one dot, so the code is the whole name";
        CGifImage image;
        ASSERT_TRUE(image.Load(entry.path().wstring())) << name;
        EXPECT_EQ(image.GetWidth(), 24) << name;
        EXPECT_GE(image.GetFrameCount(), 2) << name;
        // GIF delays are in hundredths of a second, so 10 is the 100 ms per frame that the hover
        // test relies on.
        for (int delay : image.GetFrameDelays())
            EXPECT_EQ(delay, 10) << name;
        ++count;
    }
    EXPECT_EQ(count, 30);
}

} // namespace
