// The window layer's Qt bridge: one QWidget per window handle, Qt's input,
// painting and timers turned into window messages, and the UI application.
#include "platform/ui/WindowBridge.h"

#include "platform/Sync.h"
#include "platform/TextSource.h"
#include "platform/ui/RenderContext.h"
#include "platform/ui/UIBase.h"
#include "platform/ui/WindowWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#ifdef KIRAVO_HAVE_XCB
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::ui::bridge {

UiState& State()
{
    static UiState* state = new UiState; // posting threads may outlive static destructors
    return *state;
}

bool OnUiThread()
{
    return std::this_thread::get_id() == State().uiThread;
}

WindowRecord* FindRecord(HWND hwnd)
{
    UiState& s = State();
    if (!hwnd || !OnUiThread())
        return nullptr;
    auto it = s.windows.find(hwnd);
    return it == s.windows.end() ? nullptr : it->second.get();
}

QWidget* WidgetOf(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->widget.data() : nullptr;
}

void Wake()
{
    UiState& s = State();
    if (s.loopObject)
        QCoreApplication::postEvent(s.loopObject.get(), new QEvent(static_cast<QEvent::Type>(kWakeEvent)));
}

bool WindowRecord::Post(HWND target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    UiState& s = State();
    if (!s.accepting.load())
        return false;
    if (s.queue.Push(MSG{target, msg, wParam, lParam}))
        Wake();
    return true;
}
namespace {

// Top-level window of a handle (itself when it has no parent).
HWND TopLevelOf(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    while (rec && (rec->style & WS_CHILD) && rec->owner) {
        WindowRecord* parent = FindRecord(rec->owner);
        if (!parent)
            break;
        rec = parent;
    }
    return rec ? rec->hwnd : nullptr;
}

bool AcceptsInput(HWND hwnd)
{
    for (WindowRecord* rec = FindRecord(hwnd); rec; rec = (rec->style & WS_CHILD) ? FindRecord(rec->owner) : nullptr) {
        if (!rec->enabled)
            return false;
    }
    return hwnd != nullptr;
}

// Runs the hook chain from its newest entry; nonzero swallows the message.
LRESULT RunMouseHook(UINT msg, HWND hwnd, POINT screenPt, UINT hitTest)
{
    UiState& s = State();
    if (s.hooks.empty())
        return 0;
    MOUSEHOOKSTRUCT info{screenPt, hwnd, hitTest};
    return s.hooks.back().proc(HC_ACTION, msg, reinterpret_cast<LPARAM>(&info));
}

} // namespace

// The one path for mouse input, from Qt or from a test: hit test, hook, then
// the window unless it (or its top-level window) is disabled.
void DeliverMouse(HWND hwnd, MouseAction action, bool right, int x, int y, int wheel)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget)
        return;
    QPoint global = widget->mapToGlobal(QPoint(x, y));
    POINT screenPt{global.x(), global.y()};
    LPARAM clientPos = MAKELPARAM(x, y);
    if (action == MouseAction::kLeave) {
        SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        return;
    }
    LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(screenPt.x, screenPt.y));
    if (hit == HTNOWHERE)
        hit = HTCLIENT;
    UINT msg = WM_MOUSEMOVE;
    WPARAM keys = 0;
    switch (action) {
    case MouseAction::kDown:
        if (hit != HTCLIENT)
            msg = right ? WM_NCRBUTTONDOWN : WM_NCLBUTTONDOWN;
        else
            msg = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        keys = right ? MK_RBUTTON : MK_LBUTTON;
        break;
    case MouseAction::kUp:
        msg = right ? WM_RBUTTONUP : WM_LBUTTONUP;
        break;
    case MouseAction::kDoubleClick:
        msg = right ? WM_RBUTTONDOWN : WM_LBUTTONDBLCLK;
        break;
    case MouseAction::kWheel:
        msg = WM_MOUSEWHEEL;
        keys = static_cast<WPARAM>(static_cast<uint32_t>(wheel) << 16);
        clientPos = MAKELPARAM(screenPt.x, screenPt.y);
        break;
    default:
        break;
    }
    if (RunMouseHook(msg, hwnd, screenPt, static_cast<UINT>(hit)) != 0)
        return;
    if (!AcceptsInput(hwnd))
        return;
    if (msg == WM_NCLBUTTONDOWN && hit == HTCAPTION) {
        SendMessageW(hwnd, msg, static_cast<WPARAM>(hit), MAKELPARAM(screenPt.x, screenPt.y));
        QWidget* top = WidgetOf(TopLevelOf(hwnd));
        if (top && top->windowHandle())
            top->windowHandle()->startSystemMove();
        return;
    }
    if (msg == WM_NCLBUTTONDOWN || msg == WM_NCRBUTTONDOWN) {
        SendMessageW(hwnd, msg, static_cast<WPARAM>(hit), MAKELPARAM(screenPt.x, screenPt.y));
        return;
    }
    SendMessageW(hwnd, msg, keys, clientPos);
    if (action == MouseAction::kMove || action == MouseAction::kUp) {
        // After the mouse message (not before it, as Windows does), so the
        // window already knows where the mouse is when it picks a cursor.
        if (!WidgetOf(hwnd))
            return; // the message destroyed the window
        HWND previous = platform::ui::SetCursorTarget(hwnd);
        SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(static_cast<int>(hit), static_cast<int>(msg)));
        platform::ui::SetCursorTarget(previous);
    }
}

namespace {

WPARAM VirtualKeyOf(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Space:
        return VK_SPACE;
    default:
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return static_cast<WPARAM>(qtKey);
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return static_cast<WPARAM>(qtKey);
        return 0;
    }
}

// Whether the window system blends a translucent window with what lies
// beneath it. On X that takes a compositing manager, the owner of the
// _NET_WM_CM_S<screen> selection; without one the server shows a window's
// pixels as they are, so a nearly clear cover would show black. Asked at most
// once a second: a compositing manager may come or go.
bool ScreenBlendsWindows()
{
#ifdef KIRAVO_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    static bool blends = true;
    static std::chrono::steady_clock::time_point asked{};
    const auto now = std::chrono::steady_clock::now();
    if (asked != std::chrono::steady_clock::time_point{} && now - asked < std::chrono::seconds(1))
        return blends;
    asked = now;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return blends = true;
    xcb_connection_t* c = x11->connection();
    int screen = 0;
    if (const char* display = getenv("DISPLAY"); display && strchr(display, '.'))
        screen = atoi(strchr(display, '.') + 1);
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    xcb_window_t owner = XCB_NONE;
    if (atom) {
        if (xcb_get_selection_owner_reply_t* reply =
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
            owner = reply->owner;
            free(reply);
        }
        free(atom);
    }
    return blends = owner != XCB_NONE;
#else
    return true;
#endif
}

// Set while an owner is drawn beneath one of its layered windows.
bool g_drawingBeneath = false;

// What the layered window `w` lies over in its owner's window, its children
// (a video) included: the picture the window system would blend it with.
QImage OwnerBeneath(QWidget* w)
{
    QImage beneath(w->size(), QImage::Format_ARGB32_Premultiplied);
    beneath.fill(Qt::black);
    QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
    if (!owner || !owner->isVisible() || g_drawingBeneath)
        return beneath;
    const QPoint at = owner->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
    g_drawingBeneath = true;
    owner->render(&beneath, QPoint(), QRegion(QRect(at, w->size())),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren);
    g_drawingBeneath = false;
    return beneath;
}

// The Qt face of one window handle.
class WindowHost : public QWidget
{
public:
    WindowHost(HWND hwnd, QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags), m_hwnd(hwnd)
    {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // As on the desktop the suite comes from: a resting mouse explains a
        // control of any window, active or not.
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    int Busy() const { return m_busy; }

protected:
    bool event(QEvent* ev) override
    {
        if (ev->type() == QEvent::ToolTip) {
            // The mouse has rested for the hover delay: the window shows the
            // tooltip of what lies under it, if any.
            BusyScope busy(m_busy);
            QPoint p = static_cast<QHelpEvent*>(ev)->pos();
            SendMessageW(m_hwnd, WM_MOUSEHOVER, 0, MAKELPARAM(p.x(), p.y()));
            return true;
        }
        if (ev->type() == QEvent::UpdateRequest && isWindow()) {
            if (WindowRecord* rec = FindRecord(m_hwnd))
                ++rec->paints;
            // Controls laid out inside the paint would invalidate their
            // neighbours and make Qt paint a second and third time.
            BusyScope busy(m_busy);
            SendMessageW(m_hwnd, kMsgLayoutBeforePaint, 0, 0);
            for (QWidget* widget : findChildren<QWidget*>()) {
                auto* child = dynamic_cast<WindowHost*>(widget);
                if (child && !child->isWindow() && child->isVisible())
                    SendMessageW(child->m_hwnd, kMsgLayoutBeforePaint, 0, 0);
            }
        }
        return QWidget::event(ev);
    }

    struct BusyScope
    {
        explicit BusyScope(int& n) : count(n) { ++count; }
        ~BusyScope() { --count; }
        int& count;
    };

    void paintEvent(QPaintEvent* ev) override
    {
        BusyScope busy(m_busy);
        WindowRecord* rec = FindRecord(m_hwnd);
        QRect r = ev->rect();
        RECT rcPaint{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        if (rec && (!rec->layeredImage.isNull() || rec->colorKeyed)) {
            QPainter painter(this);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (!ScreenBlendsWindows()) {
                // Nothing blends this window with what lies beneath: its
                // owner's pixels there are drawn first, the window over them.
                painter.drawImage(0, 0, OwnerBeneath(this));
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
            if (!rec->layeredImage.isNull())
                painter.drawImage(0, 0, rec->layeredImage);
            else
                painter.drawImage(r, ColorKeyedPicture(*rec, rcPaint), r);
            return;
        }
        {
            QPainter painter(this);
            HDC__ dc;
            dc.painter = &painter;
            SendMessageW(m_hwnd, WM_PAINT, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(&rcPaint));
        }
        if (!g_drawingBeneath && !ScreenBlendsWindows())
            RefreshLayeredOver();
    }
    // Paints off screen, then clears every pixel of the key colour.
    QImage ColorKeyedPicture(const WindowRecord& rec, RECT rcPaint)
    {
        QImage canvas(size(), QImage::Format_ARGB32);
        canvas.fill(Qt::transparent);
        {
            QPainter offscreen(&canvas);
            HDC__ dc;
            dc.painter = &offscreen;
            SendMessageW(m_hwnd, WM_PAINT, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(&rcPaint));
        }
        QRgb key = rec.colorKey | 0xFF000000u;
        for (int y = 0; y < canvas.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
            for (int x = 0; x < canvas.width(); ++x) {
                if (line[x] == key)
                    line[x] = 0;
            }
        }
        return canvas;
    }
    // A layered window over this one shows a copy of it (see OwnerBeneath):
    // each change here draws the copy again.
    void RefreshLayeredOver()
    {
        QWidget* top = window();
        const QRect mine(mapToGlobal(QPoint(0, 0)), size());
        for (QObject* child : top->children()) {
            auto* w = dynamic_cast<WindowHost*>(child);
            if (!w || !w->isWindow() || !w->isVisible() ||
                !QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).intersects(mine))
                continue;
            const WindowRecord* rec = FindRecord(w->m_hwnd);
            if (rec && (!rec->layeredImage.isNull() || rec->colorKeyed))
                w->update();
        }
    }
    void mousePressEvent(QMouseEvent* ev) override
    {
        BusyScope busy(m_busy);
        State().pressed = m_hwnd;
        QPoint p = ev->position().toPoint();
        DeliverMouse(m_hwnd, MouseAction::kDown, ev->button() == Qt::RightButton, p.x(), p.y(), 0);
    }
    void mouseReleaseEvent(QMouseEvent* ev) override
    {
        BusyScope busy(m_busy);
        // The release belongs to the window that got the press, as under a
        // capture: a pop-up opened by that press (a drop list) grabs the mouse
        // and would otherwise take the release as a click outside itself.
        HWND target = std::exchange(State().pressed, nullptr);
        QWidget* widget = target && target != m_hwnd ? WidgetOf(target) : nullptr;
        if (!widget) {
            target = m_hwnd;
            widget = this;
        }
        QPoint p = widget->mapFromGlobal(ev->globalPosition().toPoint());
        DeliverMouse(target, MouseAction::kUp, ev->button() == Qt::RightButton, p.x(), p.y(), 0);
    }
    void mouseDoubleClickEvent(QMouseEvent* ev) override
    {
        BusyScope busy(m_busy);
        QPoint p = ev->position().toPoint();
        DeliverMouse(m_hwnd, MouseAction::kDoubleClick, ev->button() == Qt::RightButton, p.x(), p.y(), 0);
    }
    void mouseMoveEvent(QMouseEvent* ev) override
    {
        BusyScope busy(m_busy);
        QPoint p = ev->position().toPoint();
        DeliverMouse(m_hwnd, MouseAction::kMove, false, p.x(), p.y(), 0);
    }
    void wheelEvent(QWheelEvent* ev) override
    {
        BusyScope busy(m_busy);
        QPoint p = ev->position().toPoint();
        DeliverMouse(m_hwnd, MouseAction::kWheel, false, p.x(), p.y(), ev->angleDelta().y());
    }
    void leaveEvent(QEvent*) override
    {
        BusyScope busy(m_busy);
        DeliverMouse(m_hwnd, MouseAction::kLeave, false, 0, 0, 0);
    }
    void keyPressEvent(QKeyEvent* ev) override
    {
        BusyScope busy(m_busy);
        if (!AcceptsInput(m_hwnd))
            return;
        if (WPARAM vk = VirtualKeyOf(ev->key()))
            SendMessageW(m_hwnd, WM_KEYDOWN, vk, 0);
        std::u32string text = ev->text().toStdU32String();
        for (char32_t ch : text) {
            if (ch >= 0x20)
                SendMessageW(m_hwnd, WM_CHAR, ch, 0);
        }
    }
    void focusInEvent(QFocusEvent*) override
    {
        BusyScope busy(m_busy);
        State().focus = m_hwnd;
        SendMessageW(m_hwnd, WM_SETFOCUS, 0, 0);
    }
    void focusOutEvent(QFocusEvent*) override
    {
        BusyScope busy(m_busy);
        QWidget* now = QApplication::focusWidget();
        if (now && isAncestorOf(now) && !now->isWindow())
            return; // focus went to a native edit inside this window
        if (State().focus == m_hwnd)
            State().focus = nullptr;
        SendMessageW(m_hwnd, WM_KILLFOCUS, 0, 0);
    }
    void resizeEvent(QResizeEvent* ev) override
    {
        BusyScope busy(m_busy);
        WPARAM kind = isMaximized() ? SIZE_MAXIMIZED : (isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED);
        SendMessageW(m_hwnd, WM_SIZE, kind, MAKELPARAM(ev->size().width(), ev->size().height()));
    }
    void moveEvent(QMoveEvent* ev) override
    {
        BusyScope busy(m_busy);
        SendMessageW(m_hwnd, WM_MOVE, 0, MAKELPARAM(ev->pos().x(), ev->pos().y()));
    }
    void closeEvent(QCloseEvent* ev) override
    {
        BusyScope busy(m_busy);
        ev->ignore(); // the window decides through WM_SYSCOMMAND and WM_CLOSE
        SendMessageW(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    }

private:
    HWND m_hwnd;
    int m_busy = 0;
};

} // namespace

void LoopObject::timerEvent(QTimerEvent* ev)
{
    UiState& s = State();
    auto it = s.timers.find(ev->timerId());
    if (it == s.timers.end())
        return;
    TimerKey key = it->second;
    if (key.proc) {
        key.proc(key.hwnd, WM_TIMER, key.id, GetTickCount());
        return;
    }
    SendMessageW(key.hwnd, WM_TIMER, key.id, 0);
}

void KillWindowTimers(HWND hwnd)
{
    UiState& s = State();
    for (auto it = s.timers.begin(); it != s.timers.end();) {
        if (it->second.hwnd == hwnd && !it->second.proc) {
            s.loopObject->killTimer(it->first);
            it = s.timers.erase(it);
        } else {
            ++it;
        }
    }
}

void DeletePendingWidgets()
{
    UiState& s = State();
    std::vector<QPointer<QWidget>> later;
    std::vector<QPointer<QWidget>> now;
    now.swap(s.pendingDeletes);
    for (QPointer<QWidget>& w : now) {
        if (!w)
            continue;
        auto* host = dynamic_cast<WindowHost*>(w.data());
        if (host && host->Busy() > 0)
            later.push_back(w);
        else
            delete w.data();
    }
    for (auto& w : later)
        s.pendingDeletes.push_back(w);
}

namespace {

// True for a top-level window that belongs to its owner: it stays above the
// owner and has no task-bar entry of its own (unless it asks for one).
bool BelongsToOwner(const WindowRecord& rec)
{
    return rec.owner && !(rec.style & WS_CHILD) && !(rec.exStyle & WS_EX_APPWINDOW);
}

Qt::WindowFlags FlagsFor(DWORD style, DWORD exStyle, bool owned)
{
    if (style & WS_CHILD)
        return Qt::Widget;
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (exStyle & WS_EX_NOACTIVATE)
        return Qt::Popup | Qt::FramelessWindowHint;
    // A window manager keeps only transient windows above their owner, and
    // the toolkit makes a window transient only when it is not a plain one.
    if ((exStyle & WS_EX_TOOLWINDOW) || (owned && !(exStyle & WS_EX_APPWINDOW)))
        flags |= Qt::Tool;
    if (exStyle & WS_EX_TOPMOST)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

} // namespace

// Names the owner's top-level window as the one this window is transient for
// (the toolkit does so only when the owner already had a native window when
// this one was made), and keeps the window out of task bars and pagers.
void BindToOwner(WindowRecord& rec)
{
    QWidget* w = rec.widget.data();
    QWidget* owner = WidgetOf(rec.owner);
    if (!w || !owner || !BelongsToOwner(rec) || !w->isWindow())
        return;
    QWidget* ownerTop = owner->window();
    ownerTop->winId(); // makes its native window when it has none yet
    w->winId();
    QWindow* window = w->windowHandle();
    if (!window || !ownerTop->windowHandle())
        return;
    window->setTransientParent(ownerTop->windowHandle());
#ifdef KIRAVO_HAVE_XCB
    if (w->windowType() == Qt::Popup)
        return; // not managed: nothing lists it
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    // The toolkit merges the states it sets with these when it maps the window.
    xcb_connection_t* c = x11->connection();
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return a;
    };
    const xcb_atom_t states[] = {atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(w->winId()), atom("_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(c);
#endif
}

} // namespace platform::ui::bridge

using namespace platform::ui::bridge;

namespace platform::ui {

void EnsureUiApplication()
{
    UiState& s = State();
    if (s.app)
        return;
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "kiravo";
    static char* argv[] = {name, nullptr};
    s.app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt's painter cuts a fill taller than about a hundred lines into strips
    // for the shared pool's threads and waits for them, so a repaint of the
    // chat's scroll bar woke up to eight threads. One kept helper does the
    // same work with one wake-up, which matters more to a class of clients on
    // one machine than the strips run side by side.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    s.loopObject = std::make_unique<LoopObject>();
    s.uiThread = std::this_thread::get_id();
    s.accepting.store(true);
}

void ShutdownUiApplication()
{
    UiState& s = State();
    if (!s.app)
        return;
    std::vector<HWND> tops;
    for (auto& [hwnd, rec] : s.windows) {
        if (!(rec->style & WS_CHILD))
            tops.push_back(hwnd);
    }
    for (HWND hwnd : tops)
        DestroyWindow(hwnd);
    s.accepting.store(false);
    for (auto& [id, key] : s.timers)
        s.loopObject->killTimer(id);
    s.timers.clear();
    DeletePendingWidgets();
    for (QPointer<QWidget>& w : s.pendingDeletes)
        delete w.data();
    s.pendingDeletes.clear();
    MSG dropped;
    while (s.queue.Pop(&dropped))
        platform::ReleasePostedRecord(dropped.message, dropped.wParam, dropped.lParam);
    s.hooks.clear();
    s.loopObject.reset();
    s.toolkitTexts.reset();
    s.toolkitLocale.clear();
    s.app.reset();
}

HWND CreateWindowFor(CWindowWnd* wnd, HWND owner, const std::wstring& className, const std::wstring& title,
                     DWORD style, DWORD exStyle, int x, int y, int cx, int cy)
{
    EnsureUiApplication();
    UiState& s = State();
    if (!OnUiThread() || !wnd)
        return nullptr;
    QWidget* ownerWidget = WidgetOf(owner);
    if ((style & WS_CHILD) && !ownerWidget)
        return nullptr;

    auto rec = std::make_unique<WindowRecord>();
    rec->wnd = wnd;
    rec->className = className;
    rec->title = title;
    rec->style = style;
    rec->exStyle = exStyle;
    rec->owner = ownerWidget ? owner : nullptr;
    rec->enabled = !(style & WS_DISABLED);
    rec->order = s.nextOrder++;
    HWND hwnd = platform::RegisterMessageTarget(rec.get());
    rec->hwnd = hwnd;

    auto* widget = new WindowHost(hwnd, ownerWidget, FlagsFor(style, exStyle, ownerWidget != nullptr));
    if (exStyle & WS_EX_LAYERED) {
        widget->setAttribute(Qt::WA_TranslucentBackground);
        widget->setAutoFillBackground(false);
    }
    if (exStyle & WS_EX_TRANSPARENT)
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    widget->setWindowTitle(QString::fromStdWString(title));
    int px = x == CW_USEDEFAULT ? 0 : x;
    int py = y == CW_USEDEFAULT ? 0 : y;
    int pw = cx == CW_USEDEFAULT ? 0 : cx;
    int ph = cy == CW_USEDEFAULT ? 0 : cy;
    widget->setGeometry(px, py, std::max(pw, 1), std::max(ph, 1));
    rec->widget = widget;
    s.windows[hwnd] = std::move(rec);

    if (wnd->DispatchFromLayer(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!FindRecord(hwnd))
        return nullptr;
    if (style & WS_VISIBLE)
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

QWidget* NativeWidgetOf(HWND hwnd)
{
    return WidgetOf(hwnd);
}

CWindowWnd* WindowFromHandle(HWND hwnd)
{
    WindowRecord* rec = FindRecord(hwnd);
    return rec ? rec->wnd : nullptr;
}

void SetWindowOpaque(HWND hwnd)
{
    if (QWidget* widget = WidgetOf(hwnd)) {
        widget->setAttribute(Qt::WA_OpaquePaintEvent, true);
        widget->setAttribute(Qt::WA_NoSystemBackground, true);
    }
}

bool LoadImagePixels(const std::string& path, std::vector<uint32_t>* argb, int* width, int* height)
{
    EnsureUiApplication();
    QImage image;
    if (!argb || !width || !height || !image.load(QString::fromStdString(path)))
        return false;
    // An opaque RGB32 image (what JPEG gives) already holds premultiplied
    // 0xFFRRGGBB pixels; converting it would only copy 8 MB of a large page.
    if (image.format() != QImage::Format_RGB32)
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    *width = image.width();
    *height = image.height();
    argb->resize(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y)
        memcpy(argb->data() + static_cast<size_t>(y) * image.width(), image.constScanLine(y), image.width() * 4);
    return true;
}

void ShowToolTip(HWND hwnd, POINT at, const RECT& area, const std::wstring& text)
{
    QWidget* widget = WidgetOf(hwnd);
    if (!widget || text.empty()) {
        QToolTip::hideText();
        return;
    }
    static const bool styled = [] {
        // The suite's surface, text and control border instead of the toolkit's yellow.
        QPalette palette = QToolTip::palette();
        palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xFF));
        palette.setColor(QPalette::ToolTipText, QColor(0x1F, 0x29, 0x37));
        palette.setColor(QPalette::WindowText, QColor(0x1F, 0x29, 0x37));
        QToolTip::setPalette(palette);
        return true;
    }();
    (void)styled;
    QToolTip::showText(widget->mapToGlobal(QPoint(at.x, at.y)), QString::fromStdWString(text), widget,
                       QRect(area.left, area.top, area.right - area.left, area.bottom - area.top));
}

void UseToolkitLanguage()
{
    UiState& s = State();
    const std::string locale = platform::LookupLocale();
    if (!s.app || locale == s.toolkitLocale)
        return;
    s.toolkitLocale = locale;
    if (s.toolkitTexts) {
        QCoreApplication::removeTranslator(s.toolkitTexts.get());
        s.toolkitTexts.reset();
    }
    if (locale.empty() || locale == "en")
        return; // the toolkit's own language
    auto texts = std::make_unique<QTranslator>();
    if (!texts->load(QStringLiteral("qtbase_") + QString::fromStdString(locale),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        DuiLib::UiLog(L"Warn: the toolkit has no texts for \"%ls\"; its dialogs stay in English",
                      QString::fromStdString(locale).toStdWString().c_str());
        return;
    }
    QCoreApplication::installTranslator(texts.get());
    s.toolkitTexts = std::move(texts);
}

bool GetOpenFilePath(HWND owner, const std::vector<std::pair<std::wstring, std::wstring>>& filters,
                     std::wstring* path)
{
    if (!path || !State().app || !OnUiThread())
        return false;
    UseToolkitLanguage();
    QStringList parts;
    for (const auto& [description, pattern] : filters)
        parts << QString::fromStdWString(description) + QStringLiteral(" (") +
                     QString::fromStdWString(pattern).replace(QLatin1Char(';'), QLatin1Char(' ')) + QLatin1Char(')');
    const QString chosen =
        QFileDialog::getOpenFileName(NativeWidgetOf(owner), QString(), QString(), parts.join(QStringLiteral(";;")));
    if (chosen.isEmpty())
        return false;
    *path = chosen.toStdWString();
    return true;
}

} // namespace platform::ui
