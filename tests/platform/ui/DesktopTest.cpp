// The windows under a real X server with a window manager (Xvfb and openbox,
// started here), driven by real mouse events: owned windows name their owner
// as the window they are transient for, stay out of the task bar and above
// their owner after a click in it; a resting mouse shows a control's tooltip;
// a presenter's own camera shows through the vice screen's cover, where no
// compositing manager blends windows. Skipped when the desktop tools are missing.
#include "UiTestSupport.h"

#include "client/windows/PreviewCoverWnd.h"
#include "client/windows/ViceScreenCoverWnd.h"
#include "platform/media/GraphVideoWindow.h"
#include "platform/ui/RenderContext.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using uitest::PumpUntil;
using uitest::Watchdog;

bool OnPath(const char* tool)
{
    return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

pid_t Spawn(const std::vector<std::string>& args, int keepFd = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Xvfb on a display it picks itself, and openbox on it.
class Desktop
{
public:
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten",
                          "tcp"},
                         fds[1]);
        close(fds[1]);
        // Xvfb writes the number and then its newline in a second write, and
        // ends if the pipe is closed between the two: read up to the newline.
        char number[16] = {};
        size_t got = 0;
        while (got < sizeof number - 1 && (got == 0 || number[got - 1] != '\n')) {
            ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        close(fds[0]);
        if (got == 0 || number[got - 1] != '\n')
            return false;
        m_display = ":" + std::to_string(atoi(number));
        setenv("DISPLAY", m_display.c_str(), 1);
        m_manager = Spawn({"openbox"});
        for (int i = 0; i < 300; ++i) {
            if (Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos)
                return true;
            usleep(50 * 1000);
        }
        return false;
    }
    ~Desktop()
    {
        for (pid_t pid : {m_manager, m_server}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

private:
    pid_t m_server = -1;
    pid_t m_manager = -1;
    std::string m_display;
};

class PlainWindow : public CWindowWnd
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoDesktopTest__"; }
};

unsigned long XidOf(HWND hwnd)
{
    QWidget* w = platform::ui::NativeWidgetOf(hwnd);
    return w ? static_cast<unsigned long>(w->winId()) : 0;
}

std::string Hex(unsigned long id)
{
    char text[32];
    snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// The managed windows bottom to top, as the window manager keeps them.
std::vector<unsigned long> Stacking()
{
    std::vector<unsigned long> ids;
    std::string out = Shell("xprop -root _NET_CLIENT_LIST_STACKING");
    size_t at = out.find('#');
    while (at != std::string::npos && (at = out.find("0x", at)) != std::string::npos) {
        ids.push_back(std::stoul(out.substr(at), nullptr, 16));
        at += 2;
    }
    return ids;
}

int IndexIn(const std::vector<unsigned long>& ids, unsigned long id)
{
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == id)
            return static_cast<int>(i);
    }
    return -1;
}

// The owned windows of the client, by their styles: the control panel (and
// its tab, the covers and message boxes share its style), the microphone
// queue, and a bubble menu.
struct OwnedCase
{
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};
constexpr OwnedCase kOwned[] = {
    {L"ControlPanelWnd", 0x96C80000, 0},
    {L"MicListWnd", 0x96000000, WS_EX_TOOLWINDOW},
    {L"OptionMenu", 0x94000000, 0x00020008},
};

// One desktop for the whole program; the UI application lives on it.
class DesktopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* tool : {"Xvfb", "openbox", "xprop", "xdotool"}) {
            if (!OnPath(tool)) {
                s_missing = tool;
                return;
            }
        }
        // A server racing another test's for a display number may fail once.
        for (int attempt = 0; attempt < 3 && !s_ready; ++attempt) {
            delete s_desktop;
            s_desktop = new Desktop;
            s_ready = s_desktop->Start();
        }
        if (!s_ready)
            return;
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        platform::ui::EnsureUiApplication();
    }
    static void TearDownTestSuite()
    {
        platform::ui::ShutdownUiApplication();
        delete s_desktop;
        s_desktop = nullptr;
    }
    void SetUp() override
    {
        if (s_missing)
            GTEST_SKIP() << s_missing << " is not installed";
        ASSERT_TRUE(s_ready) << "Xvfb or openbox did not start";
    }

    Watchdog m_watchdog{60};
    static inline Desktop* s_desktop = nullptr;
    static inline const char* s_missing = nullptr;
    static inline bool s_ready = false;
};

void MoveMouseTo(int x, int y)
{
    Shell("xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
}

TEST_F(DesktopTest, OwnedWindowsAreTransientForTheirOwnerAndStayAboveItAfterAClick)
{
    PlainWindow owner;
    ASSERT_TRUE(owner.Create(nullptr, L"Kiravo Classroom", 0x16CF0000, 0, 100, 100, 800, 500));
    PumpUntil([] { return false; }, 300);
    std::vector<std::unique_ptr<PlainWindow>> owned;
    int x = 150;
    for (const OwnedCase& c : kOwned) {
        owned.push_back(std::make_unique<PlainWindow>());
        ASSERT_TRUE(owned.back()->Create(owner, c.name, c.style, c.exStyle, x, 450, 200, 100));
        ::ShowWindow(*owned.back(), SW_SHOWNOACTIVATE);
        x += 220;
    }
    const unsigned long ownerId = XidOf(owner);
    ASSERT_TRUE(PumpUntil([&] { return Stacking().size() >= 1 + owned.size(); }, 5000));

    for (size_t i = 0; i < owned.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "window " << i);
        const std::string id = Hex(XidOf(*owned[i]));
        EXPECT_NE(Shell("xprop -id " + id + " WM_TRANSIENT_FOR").find("# " + Hex(ownerId)), std::string::npos);
        EXPECT_NE(Shell("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos);
    }

    // A real click in the owner, where no owned window lies: the window
    // manager raises and activates the owner.
    RECT rc{};
    GetWindowRect(owner, &rc);
    Shell("xdotool mousemove --sync " + std::to_string(rc.left + 400) + " " + std::to_string(rc.top + 100) +
        " click 1");
    ASSERT_TRUE(PumpUntil([&] {
        return Shell("xprop -root _NET_ACTIVE_WINDOW").find(Hex(ownerId)) != std::string::npos;
    }, 5000)) << "the click did not reach the owner";
    PumpUntil([] { return false; }, 200);
    const std::vector<unsigned long> stack = Stacking();
    for (size_t i = 0; i < owned.size(); ++i)
        EXPECT_GT(IndexIn(stack, XidOf(*owned[i])), IndexIn(stack, ownerId)) << "window " << i << " fell behind";

    for (auto& w : owned)
        DestroyWindow(*w);
    DestroyWindow(owner);
}

class TipWindow : public DuiLib::WindowImplBase
{
public:
    LPCTSTR GetWindowClassName() const override { return L"__KiravoToolTipTest__"; }
    DuiLib::CControlUI* Find(const wchar_t* name) { return m_PaintManager.FindControl(name); }

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override
    {
        return L"<Window size=\"300,120\"><HorizontalLayout bkcolor=\"#FFFFFFFF\">"
               L"<Button name=\"video\" width=\"40\" height=\"40\" tooltip=\"Switch to video\" />"
               L"<Button name=\"plain\" width=\"40\" height=\"40\" />"
               L"<Control /></HorizontalLayout></Window>";
    }
};

bool TipShows(const QString& text)
{
    return QToolTip::isVisible() && QToolTip::text() == text;
}

TEST_F(DesktopTest, RestingMouseShowsTheControlsTipAfterTheDelayAndLeavingHidesIt)
{
    uitest::UseSourceSkins();
    TipWindow wnd;
    HWND hwnd = wnd.Create(nullptr, L"tips", WS_VISIBLE, 0, 100, 100, 300, 120);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Shell("xprop -root _NET_CLIENT_LIST_STACKING").find(Hex(XidOf(hwnd))) !=
                                       std::string::npos; }, 5000));
    PumpUntil([] { return false; }, 300);
    auto screenCenter = [&](const wchar_t* name) {
        POINT pt = uitest::CenterOf(wnd.Find(name));
        ClientToScreen(hwnd, &pt);
        return pt;
    };

    POINT video = screenCenter(L"video");
    MoveMouseTo(video.x - 3, video.y);
    MoveMouseTo(video.x, video.y);
    PumpUntil([] { return false; }, 200);
    EXPECT_FALSE(QToolTip::isVisible()) << "shown before the hover delay";
    EXPECT_TRUE(PumpUntil([] { return TipShows(QStringLiteral("Switch to video")); }, 3000));

    // A control without a tooltip: the tip goes and none comes.
    POINT plain = screenCenter(L"plain");
    MoveMouseTo(plain.x, plain.y);
    EXPECT_TRUE(PumpUntil([] { return !QToolTip::isVisible(); }, 3000));
    PumpUntil([] { return false; }, 1200);
    EXPECT_FALSE(QToolTip::isVisible());

    DestroyWindow(hwnd);
}


// The top row of the test camera's colour bars (75 % white, yellow, cyan,
// green, magenta, red, blue), and a plain red camera.
const std::vector<uint32_t> kBars = {0xFFC0C0C0, 0xFFC0C000, 0xFF00C0C0, 0xFF00C000,
                                     0xFFC000C0, 0xFFC00000, 0xFF0000C0};
const std::vector<uint32_t> kRed = {0xFFFF0000};

// A frame of vertical bars as the camera delivers it: B, G, R, x bytes.
std::vector<uint32_t> BarsFrame(const std::vector<uint32_t>& bars, int width, int height)
{
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame[static_cast<size_t>(y) * width + x] = bars[static_cast<size_t>(x) * bars.size() / width];
    }
    return frame;
}

// What the X server shows, as a user sees it.
QImage ScreenPicture()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
           std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The nearly clear covers that lie over a picture: the vice screen's over the
// presenter's own camera, a thumbnail's over its page.
struct CoverCase
{
    const char* what;
    int width;
    int height;
    CTransparentCoverWnd* (*make)();
};
const CoverCase kCovers[] = {
    {"vice screen", 240, 160, [] { return static_cast<CTransparentCoverWnd*>(new CViceScreenCoverWnd); }},
    {"thumbnail", 120, 90, [] { return static_cast<CTransparentCoverWnd*>(new CPreviewCoverWnd); }},
};

TEST_F(DesktopTest, TheCameraAndThePageShowThroughTheirCoverWithoutACompositingManager)
{
    uitest::UseSourceSkins();
    MoveMouseTo(5, 5); // no hover bar on a cover
    PlainWindow owner;
    ASSERT_TRUE(owner.Create(nullptr, L"Kiravo Classroom", 0x16CF0000, 0, 100, 100, 800, 500));
    ASSERT_TRUE(PumpUntil([&] { return IndexIn(Stacking(), XidOf(owner)) >= 0; }, 5000));
    int left = 40;
    for (const CoverCase& c : kCovers) {
        SCOPED_TRACE(c.what);
        PlainWindow screen; // where the picture's window goes
        ASSERT_TRUE(screen.Create(owner, L"", WS_CHILD | WS_VISIBLE, 0, left, 40, c.width, c.height));
        left += c.width + 40;
        platform::media::CGraphVideoWindow video;
        ASSERT_TRUE(video.Attach(screen));
        PumpUntil([] { return false; }, 200);
        RECT rc{};
        GetWindowRect(screen, &rc);
        ASSERT_EQ(rc.right - rc.left, c.width);
        CTransparentCoverWnd* cover = c.make(); // deletes itself with its window
        HWND coverWnd = cover->CreateCover(owner, rc.left, rc.top, c.width, c.height);
        ASSERT_NE(coverWnd, nullptr);
        ::ShowWindow(coverWnd, SW_SHOWNOACTIVATE);

        // Each camera in turn: the middle of every bar shows its colour
        // through the cover, and the cover's border stays drawn around it.
        for (const auto* bars : {&kBars, &kRed}) {
            SCOPED_TRACE(testing::Message() << bars->size() << " bars");
            const int width = 320;
            const int height = 240;
            const std::vector<uint32_t> frame = BarsFrame(*bars, width, height);
            QImage shown;
            auto barsShow = [&] {
                if (!video.PutFrame(reinterpret_cast<const uint8_t*>(frame.data()), width, height, width * 4, false))
                    return false;
                PumpUntil([] { return false; }, 100);
                shown = ScreenPicture();
                for (size_t i = 0; i < bars->size(); ++i) {
                    const int x = rc.left + static_cast<int>((2 * i + 1) * c.width / (2 * bars->size()));
                    if (!Near(shown.pixel(x, (rc.top + rc.bottom) / 2), (*bars)[i]))
                        return false;
                }
                return true;
            };
            bool showing = false;
            for (int i = 0; i < 30 && !showing; ++i) // frames keep coming, as from a camera
                showing = barsShow();
            const int midY = (rc.top + rc.bottom) / 2;
            EXPECT_TRUE(showing) << "the middle shows " << std::hex << shown.pixel((rc.left + rc.right) / 2, midY);
            EXPECT_TRUE(Near(shown.pixel(rc.left, midY), 0xFFD5DAE1))
                << "the cover's border: " << std::hex << shown.pixel(rc.left, midY);
        }
        DestroyWindow(coverWnd);
        video.Attach(nullptr);
        DestroyWindow(screen);
    }
    DestroyWindow(owner);
}

} // namespace
