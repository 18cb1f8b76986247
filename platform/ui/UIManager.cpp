// CPaintManagerUI: control tree, notifications, timers, focus, fonts, images
// and default attributes of one window; its window messages are in UIManagerMessages.cpp.
#include "platform/ui/UIManager.h"

#include "platform/Folders.h"
#include "platform/Sync.h"
#include "platform/ui/RenderContext.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIManagerImpl.h"
#include "platform/ui/WindowApi.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QSvgRenderer>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <set>

namespace DuiLib {
namespace {

// Shared by every manager in the process. Kept either empty, which makes GetResourcePath() fall
// back to the program's folder, or ending in a slash.
std::wstring g_resourcePath;

// Callback for the name searches; `data` must point to a CDuiString that outlives the search. The
// comparison is exact, including case.
CControlUI* FindByName(CControlUI* control, void* data)
{
    auto* name = static_cast<const CDuiString*>(data);
    return control->GetName() == *name ? control : nullptr;
}

// Accepts whichever control it is offered: in a hit search the flags and the point passed to
// FindControl() do the choosing.
CControlUI* FindHit(CControlUI* control, void*)
{
    return control;
}

// Search state for FindByClass(). `index` counts down as matches are passed over, so a query
// serves one search only.
struct ClassQuery
{
    LPCTSTR className;
    int index;
};

// Returns the match that finds the counter at zero. With index 2, the first two matches see 2 and
// 1 and are passed over, and the third sees 0 and is returned. The decrement happens on matches
// only, so controls of other classes don't count.
CControlUI* FindByClass(CControlUI* control, void* data)
{
    auto* q = static_cast<ClassQuery*>(data);
    if (wcscmp(control->GetClass(), q->className) != 0)
        return nullptr;
    return q->index-- == 0 ? control : nullptr;
}

// A skin font's name may list several families, separated by commas; a glyph
// missing from one is taken from the next (CJK text from the CJK family).
QFont MakeFont(const TFontInfo& info)
{
    QStringList families;
    // Blank parts are dropped and the rest trimmed: "A, ,B" gives the families A and B. If nothing
    // remains, the font keeps Qt's default family.
    for (const QString& part : QString::fromStdWString(info.sFontName).split(QLatin1Char(','))) {
        if (!part.trimmed().isEmpty())
            families << part.trimmed();
    }
    QFont font;
    if (!families.isEmpty())
        font.setFamilies(families);
    // Qt refuses a pixel size of zero or less, so the size is raised to at least 1.
    font.setPixelSize(std::max(info.iSize, 1));
    font.setBold(info.bBold);
    font.setUnderline(info.bUnderline);
    font.setItalic(info.bItalic);
    return font;
}

// Fills in the metric fields from the finished font. It has to run after MakeFont(), which builds
// that font from the same info's name, size and style.
void Measure(TFontInfo* info, const QFont& font)
{
    QFontMetrics fm(font);
    info->tmHeight = fm.height();
    info->tmAscent = fm.ascent();
    info->tmExternalLeading = fm.leading();
    info->tmAveCharWidth = fm.averageCharWidth();
}

// An absolute `file` ignores the folder. Otherwise one slash is put between the two if needed:
// "skin" and "a.png" give "skin/a.png", while an empty folder leaves "a.png" relative.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& file)
{
    if (!file.empty() && file[0] == L'/')
        return file;
    std::wstring out = folder;
    if (!out.empty() && out.back() != L'/')
        out += L'/';
    return out + file;
}

// Notifiers and message filters: each one at most once, null refused.
template <class T>
bool AddListener(std::vector<T*>& list, T* listener)
{
    if (!listener || std::find(list.begin(), list.end(), listener) != list.end())
        return false;
    list.push_back(listener);
    return true;
}

// Returns false when the listener isn't in the list; the others keep their order, which for
// notifiers is the order they are called in.
template <class T>
bool RemoveListener(std::vector<T*>& list, T* listener)
{
    auto it = std::find(list.begin(), list.end(), listener);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

} // namespace

// Without a manager the caller still gets a usable font: Qt's default family at 12 pixels, the
// size the built-in font also has.
QFont PaintManagerAccess::FontOf(const CPaintManagerUI* manager, int index)
{
    if (!manager) {
        QFont f;
        f.setPixelSize(12);
        return f;
    }
    return manager->m_impl->Font(index).font;
}

// Looks at the last four characters only, ignoring case, so "Icon.SVG" counts. The length test
// comes first because size() - 4 would wrap around for a shorter name.
bool IsSvgFile(const std::wstring& file)
{
    if (file.size() < 4)
        return false;
    std::wstring ext = file.substr(file.size() - 4);
    for (wchar_t& c : ext)
        c = static_cast<wchar_t>(towlower(c));
    return ext == L".svg";
}

// Loads each SVG once and keeps its renderer in the manager, which owns it; callers must not
// delete the result. The cache key is the name as passed in, not the joined path. Null means no
// manager, an empty name or a file that can't be loaded.
QSvgRenderer* PaintManagerAccess::SvgOf(CPaintManagerUI* manager, const std::wstring& file)
{
    if (!manager || file.empty())
        return nullptr;
    CPaintManagerUI::Impl& d = *manager->m_impl;
    auto it = d.svgs.find(file);
    if (it != d.svgs.end())
        return it->second.get();
    // Failed names are remembered, so a missing picture costs one load attempt and one log line
    // instead of one at each paint. ImageOf() uses the same set.
    if (d.missingImages.count(file))
        return nullptr;
    std::wstring path = JoinPath(manager->GetResourceFolder(), file);
    auto svg = std::make_unique<QSvgRenderer>(QString::fromStdWString(path));
    if (!svg->isValid()) {
        UiLog(L"Error : skin image \"%ls\" cannot be loaded", path.c_str());
        d.missingImages.insert(file);
        return nullptr;
    }
    // The raw pointer is taken before the move, which leaves `svg` null; the renderer itself stays
    // at the same address.
    QSvgRenderer* result = svg.get();
    d.svgs[file] = std::move(svg);
    return result;
}

// Renders part of an SVG to a bitmap and caches it for each combination of file, source rectangle,
// size and pixel ratio. `source` is in the SVG's own units, `size` in logical pixels. The picture
// belongs to the manager. Null when the SVG can't be loaded or the size is empty.
const QImage* PaintManagerAccess::SvgPicture(CPaintManagerUI* manager, const std::wstring& file,
                                             const QRectF& source, const QSize& size, qreal dpr)
{
    QSvgRenderer* svg = SvgOf(manager, file);
    if (!svg || size.isEmpty())
        return nullptr;
    // Everything that affects the pixels must be in the key, or a picture drawn for another size
    // or ratio would be returned. For "a.svg", source 0,0,24,24, size 16x16 and ratio 2, the key
    // is "a.svg|0,0,24,24|16,16|2" and the bitmap is 32x32.
    wchar_t key[96];
    swprintf(key, sizeof key / sizeof key[0], L"|%g,%g,%g,%g|%d,%d|%g", source.x(), source.y(), source.width(),
             source.height(), size.width(), size.height(), dpr);
    std::wstring id = file + key;
    CPaintManagerUI::Impl& d = *manager->m_impl;
    auto it = d.svgPictures.find(id);
    if (it != d.svgPictures.end())
        return &it->second;
    // Drawn at the device's own pixel count, so edges stay sharp at 2x.
    QImage picture(QSize(qRound(size.width() * dpr), qRound(size.height() * dpr)),
                   QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, and the SVG need not cover them all.
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is changed further and moved into
        // the cache.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Making the source rectangle the view box maps just that part of the drawing onto the
        // whole bitmap.
        svg->setViewBox(source);
        svg->render(&p, QRectF(QPointF(0, 0), QSizeF(picture.size())));
    }
    // Set only after drawing: with the ratio already in place, the painter would work in logical
    // units and the device-pixel target rectangle above would be scaled a second time.
    picture.setDevicePixelRatio(dpr);
    return &(d.svgPictures[id] = std::move(picture));
}

// The bitmap counterpart of SvgOf(): one load per name, owned by the manager, null on failure.
// `quiet` only suppresses the log line; the failure is remembered either way, so the file isn't
// tried again.
const QImage* PaintManagerAccess::ImageOf(CPaintManagerUI* manager, const std::wstring& file, bool quiet)
{
    if (!manager || file.empty())
        return nullptr;
    CPaintManagerUI::Impl& d = *manager->m_impl;
    auto it = d.images.find(file);
    if (it != d.images.end())
        return it->second.get();
    if (d.missingImages.count(file))
        return nullptr;
    std::wstring path = JoinPath(manager->GetResourceFolder(), file);
    auto image = std::make_unique<QImage>();
    if (!image->load(QString::fromStdWString(path))) {
        if (!quiet)
            UiLog(L"Error : skin image \"%ls\" cannot be loaded", path.c_str());
        d.missingImages.insert(file);
        return nullptr;
    }
    // In place: a copy would touch a second picture's worth of memory at
    // every start.
    image->convertTo(QImage::Format_ARGB32_Premultiplied);
    const QImage* result = image.get();
    d.images[file] = std::move(image);
    return result;
}

// The application object must exist before QApplication::font() is asked for the family. The
// built-in font is made here so that its info and metrics are ready before any AddFont() call.
CPaintManagerUI::CPaintManagerUI() : m_impl(std::make_unique<Impl>())
{
    platform::ui::EnsureUiApplication();
    m_impl->builtinFont.info.sFontName = QApplication::font().family().toStdWString();
    m_impl->builtinFont.info.iSize = 12;
    m_impl->builtinFont.font = MakeFont(m_impl->builtinFont.info);
    Measure(&m_impl->builtinFont.info, m_impl->builtinFont.font);
}

// The order matters. Timers, queued notifications, notifiers and the focus, hover and click
// pointers go first, so nothing here still refers to a control while the tree is being deleted.
CPaintManagerUI::~CPaintManagerUI()
{
    for (const ControlTimer& t : m_impl->timers)
        ::KillTimer(m_impl->hwnd, t.windowId);
    m_impl->timers.clear();
    m_impl->asyncNotify.clear();
    m_impl->notifiers.clear();
    m_impl->focus = m_impl->hover = m_impl->click = nullptr;
    // Moving the root out leaves the manager without one, so GetRoot() and the searches from the
    // root return null while the controls are destroyed.
    std::unique_ptr<CControlUI> root = std::move(m_impl->root);
    root.reset(); // controls reap themselves from this manager while it still exists
}

// The instance handle is ignored; the call only makes sure the UI application exists.
void CPaintManagerUI::SetInstance(HINSTANCE)
{
    platform::ui::EnsureUiApplication();
}

// The folder arrives as a narrow string, which Qt reads as UTF-8 before it is widened.
CDuiString CPaintManagerUI::GetInstancePath()
{
    std::string folder = platform::ProgramFolder();
    return QString::fromStdString(folder).toStdWString();
}

CDuiString CPaintManagerUI::GetResourcePath()
{
    return g_resourcePath.empty() ? GetInstancePath() : g_resourcePath;
}

// Adds the closing slash if it is missing. An empty path stays empty and so restores the fallback
// to the program's folder.
void CPaintManagerUI::SetResourcePath(const CDuiString& path)
{
    g_resourcePath = path;
    if (!g_resourcePath.empty() && g_resourcePath.back() != L'/')
        g_resourcePath += L'/';
}

// Runs until GetMessageW() returns 0 for the quit message, whose wParam becomes the return value.
int CPaintManagerUI::MessageLoop()
{
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0)) {
        if (!TranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

// False means "not consumed", so MessageLoop() translates and dispatches each message in the usual
// way.
bool CPaintManagerUI::TranslateMessage(const MSG*)
{
    return false;
}

void CPaintManagerUI::Term()
{
    platform::ui::ShutdownUiApplication();
}

// Timers can't be set before this call: SetTimer() refuses without a window, and Invalidate() does
// nothing.
void CPaintManagerUI::Init(HWND hwnd)
{
    m_impl->hwnd = hwnd;
}

// This window's own folder, which takes precedence over the process-wide resource path. An empty
// one makes GetResourceFolder() use that path again.
void CPaintManagerUI::SetResourceFolder(const CDuiString& folder)
{
    m_impl->resourceFolder = folder;
    if (!folder.empty() && folder.back() != L'/')
        m_impl->resourceFolder += L'/';
}

CDuiString CPaintManagerUI::GetResourceFolder() const
{
    return m_impl->resourceFolder.empty() ? GetResourcePath() : m_impl->resourceFolder;
}

HWND CPaintManagerUI::GetPaintWindow() const
{
    return m_impl->hwnd;
}

// Points to a member of the manager, so it is valid only as long as the manager and must not be
// freed by the caller.
HDC CPaintManagerUI::GetPaintDC() const
{
    return &m_impl->measureDc;
}

POINT CPaintManagerUI::GetMousePos() const
{
    return m_impl->mouse;
}

SIZE CPaintManagerUI::GetClientSize() const
{
    RECT rc;
    ::GetClientRect(m_impl->hwnd, &rc);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

SIZE CPaintManagerUI::GetInitSize() const
{
    return m_impl->initSize;
}

// The window is resized only while no root is attached. Once AttachDialog() has stored one, the
// call just records the size.
void CPaintManagerUI::SetInitSize(int cx, int cy)
{
    m_impl->initSize = SIZE{cx, cy};
    if (!m_impl->root && m_impl->hwnd)
        ::SetWindowPos(m_impl->hwnd, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

SIZE CPaintManagerUI::GetMinInfo() const
{
    return m_impl->minInfo;
}

void CPaintManagerUI::SetMinInfo(int cx, int cy)
{
    m_impl->minInfo = SIZE{cx, cy};
}

SIZE CPaintManagerUI::GetMaxInfo() const
{
    return m_impl->maxInfo;
}

void CPaintManagerUI::SetMaxInfo(int cx, int cy)
{
    m_impl->maxInfo = SIZE{cx, cy};
}

RECT CPaintManagerUI::GetSizeBox() const
{
    return m_impl->sizeBox;
}

void CPaintManagerUI::SetSizeBox(const RECT& rc)
{
    m_impl->sizeBox = rc;
}

RECT CPaintManagerUI::GetCaptionRect() const
{
    return m_impl->caption;
}

void CPaintManagerUI::SetCaptionRect(const RECT& rc)
{
    m_impl->caption = rc;
}

SIZE CPaintManagerUI::GetRoundCorner() const
{
    return m_impl->roundCorner;
}

void CPaintManagerUI::SetRoundCorner(int cx, int cy)
{
    m_impl->roundCorner = SIZE{cx, cy};
}

// Opacity runs from 0 to 255. Clamping comes before the cast because a BYTE would wrap: 300 would
// become 44 instead of 255.
void CPaintManagerUI::SetTransparent(int opacity)
{
    SetLayeredWindowAlpha(m_impl->hwnd, static_cast<BYTE>(std::clamp(opacity, 0, 255)));
}

DWORD CPaintManagerUI::GetDefaultFontColor() const
{
    return m_impl->defaultFontColor;
}

void CPaintManagerUI::SetDefaultFontColor(DWORD color)
{
    m_impl->defaultFontColor = color;
}

DWORD CPaintManagerUI::GetDefaultDisabledColor() const
{
    return m_impl->defaultDisabledColor;
}

void CPaintManagerUI::SetDefaultDisabledColor(DWORD color)
{
    m_impl->defaultDisabledColor = color;
}

// A negative id is replaced by the number of fonts so far, so the fourth font added with -1 gets
// id 3. Entries are appended without a check for an id already in use.
int CPaintManagerUI::AddFont(int id, const CDuiString& name, int size, bool bold, bool underline, bool italic,
                             bool isDefault)
{
    FontEntry entry;
    entry.id = id >= 0 ? id : static_cast<int>(m_impl->fonts.size());
    entry.info.sFontName = name;
    entry.info.iSize = size;
    entry.info.bBold = bold;
    entry.info.bUnderline = underline;
    entry.info.bItalic = italic;
    entry.font = MakeFont(entry.info);
    Measure(&entry.info, entry.font);
    m_impl->fonts.push_back(entry);
    // The default is stored as a position in the list, not as an id: a font added third with id 7
    // returns 7 but stores 2 here.
    if (isDefault)
        m_impl->defaultFont = static_cast<int>(m_impl->fonts.size()) - 1;
    return entry.id;
}

const TFontInfo* CPaintManagerUI::GetFontInfo(int index) const
{
    return &m_impl->Font(index).info;
}

// Index -1 stands for the default font in the lookup.
const TFontInfo* CPaintManagerUI::GetDefaultFontInfo() const
{
    return &m_impl->Font(-1).info;
}

// Loads the picture into the cache as a side effect. `size` may be null when only the picture's
// existence matters.
bool CPaintManagerUI::GetImageSize(const CDuiString& file, SIZE* size)
{
    if (IsSvgFile(file)) {
        QSvgRenderer* svg = PaintManagerAccess::SvgOf(this, file);
        if (!svg)
            return false;
        if (size) {
            // An SVG has no pixel size, so its view box is used, rounded to whole units: 23.6 by
            // 16.2 gives 24 by 16.
            QRectF box = svg->viewBoxF();
            *size = SIZE{qRound(box.width()), qRound(box.height())};
        }
        return true;
    }
    const QImage* img = PaintManagerAccess::ImageOf(this, file);
    if (!img)
        return false;
    if (size)
        *size = SIZE{img->width(), img->height()};
    return true;
}

// One list per control name; a second call replaces the first instead of adding to it.
void CPaintManagerUI::AddDefaultAttributeList(const CDuiString& controlName, const CDuiString& list)
{
    m_impl->defaultAttributes[controlName] = list;
}

// An unknown name gives an empty string and, thanks to find(), adds no entry.
CDuiString CPaintManagerUI::GetDefaultAttributeList(const CDuiString& controlName) const
{
    auto it = m_impl->defaultAttributes.find(controlName);
    return it == m_impl->defaultAttributes.end() ? CDuiString() : it->second;
}

// Takes ownership of `root` and deletes the previous tree. Null is refused and leaves the current
// tree in place. The root already attached must not be passed again, as reset() would delete it.
bool CPaintManagerUI::AttachDialog(CControlUI* root)
{
    if (!root)
        return false;
    // Cleared before the old tree is deleted, since these pointers may lead into it.
    m_impl->focus = m_impl->hover = m_impl->click = nullptr;
    m_impl->root.reset(root);
    m_impl->updateNeeded = true;
    m_impl->firstLayout = true;
    return InitControls(root, nullptr);
}

// With no parent given, the control keeps the one it has; this also lets a subtree already inside
// the window be initialised.
bool CPaintManagerUI::InitControls(CControlUI* control, CControlUI* parent)
{
    if (!control)
        return false;
    control->SetManager(this, parent ? parent : control->GetParent(), true);
    return true;
}

// Removes the raw pointers to a control that is going away: pending layout, focus, hover, click,
// timers, queued notifications and option groups. Only this exact control is matched, so its
// children have to be reaped themselves. A new place that stores control pointers needs its own
// cleanup here.
void CPaintManagerUI::ReapObjects(CControlUI* control)
{
    Impl& d = *m_impl;
    ForgetUpdateWithin(control);
    if (d.focus == control)
        d.focus = nullptr;
    if (d.hover == control)
        d.hover = nullptr;
    if (d.click == control)
        d.click = nullptr;
    for (auto it = d.timers.begin(); it != d.timers.end();) {
        if (it->control == control) {
            ::KillTimer(d.hwnd, it->windowId);
            it = d.timers.erase(it);
        } else {
            ++it;
        }
    }
    // A queued notification would otherwise be delivered later with a deleted sender.
    d.asyncNotify.erase(std::remove_if(d.asyncNotify.begin(), d.asyncNotify.end(),
                                       [control](const TNotifyUI& n) { return n.pSender == control; }),
                        d.asyncNotify.end());
    for (auto& [name, group] : d.optionGroups)
        group.erase(std::remove(group.begin(), group.end(), control), group.end());
}

CControlUI* CPaintManagerUI::GetRoot() const
{
    return m_impl->root.get();
}

// Finds the control under a point, considering only visible controls that take hits and looking at
// the topmost first.
CControlUI* CPaintManagerUI::FindControl(POINT pt) const
{
    if (!m_impl->root)
        return nullptr;
    return m_impl->root->FindControl(FindHit, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(const CDuiString& name) const
{
    if (!m_impl->root || name.empty())
        return nullptr;
    // The callback's data is a non-const pointer, so the const name is copied; the copy lives
    // until the search returns.
    CDuiString key = name;
    return m_impl->root->FindControl(FindByName, &key, UIFIND_ALL);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* parent, const CDuiString& name) const
{
    if (!parent || name.empty())
        return nullptr;
    CDuiString key = name;
    return parent->FindControl(FindByName, &key, UIFIND_ALL);
}

// `index` counts from zero among the matches, so 0 asks for the first control of that class.
CControlUI* CPaintManagerUI::FindSubControlByClass(CControlUI* parent, LPCTSTR className, int index) const
{
    if (!parent || !className)
        return nullptr;
    ClassQuery q{className, index};
    return parent->FindControl(FindByClass, &q, UIFIND_ALL);
}

// Creates the group on first use. False means the control was already a member.
bool CPaintManagerUI::AddOptionGroup(const CDuiString& group, CControlUI* control)
{
    auto& list = m_impl->optionGroups[group];
    if (std::find(list.begin(), list.end(), control) != list.end())
        return false;
    list.push_back(control);
    return true;
}

// Returns a copy, so a caller can walk it while controls join or leave the group. An unknown group
// gives an empty list.
std::vector<CControlUI*> CPaintManagerUI::GetOptionGroup(const CDuiString& group) const
{
    auto it = m_impl->optionGroups.find(group);
    return it == m_impl->optionGroups.end() ? std::vector<CControlUI*>() : it->second;
}

void CPaintManagerUI::RemoveOptionGroup(const CDuiString& group, CControlUI* control)
{
    auto it = m_impl->optionGroups.find(group);
    if (it == m_impl->optionGroups.end())
        return;
    auto& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), control), list.end());
}

bool CPaintManagerUI::AddNotifier(INotifyUI* notifier)
{
    return AddListener(m_impl->notifiers, notifier);
}

bool CPaintManagerUI::RemoveNotifier(INotifyUI* notifier)
{
    return RemoveListener(m_impl->notifiers, notifier);
}

// Delivers a notification at once or queues a copy. Mouse position and time are stamped here, so a
// queued one carries the values from when it was sent, not from when it is delivered.
void CPaintManagerUI::SendNotify(TNotifyUI& msg, bool async)
{
    msg.ptMouse = m_impl->mouse;
    msg.dwTimestamp = GetTickCount();
    if (async) {
        m_impl->asyncNotify.push_back(msg);
        // One posted message stands for the whole queue, so further notifications don't post again
        // while it is pending. If posting fails the flag stays false and the next asynchronous
        // call tries again.
        if (!m_impl->asyncPosted && m_impl->hwnd) {
            m_impl->asyncPosted = ::PostMessageW(m_impl->hwnd, kMsgAsyncNotify, 0, 0) != FALSE;
        }
        return;
    }
    // The sender's own delegates first, then the window's notifiers.
    if (msg.pSender && !msg.pSender->OnNotify(&msg))
        return;
    // A notifier may add or remove notifiers while it runs, so the loop walks a copy and checks
    // that each entry is still registered. One added during the loop doesn't get this message.
    std::vector<INotifyUI*> notifiers = m_impl->notifiers;
    for (INotifyUI* n : notifiers) {
        if (std::find(m_impl->notifiers.begin(), m_impl->notifiers.end(), n) != m_impl->notifiers.end())
            n->Notify(msg);
    }
}

void CPaintManagerUI::SendNotify(CControlUI* control, const CDuiString& type, WPARAM wParam, LPARAM lParam,
                                 bool async)
{
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg, async);
}

bool CPaintManagerUI::AddMessageFilter(IMessageFilterUI* filter)
{
    return AddListener(m_impl->filters, filter);
}

bool CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* filter)
{
    return RemoveListener(m_impl->filters, filter);
}

// Timer ids are local to a control, so two controls can both use id 1; each pair of control and id
// gets its own window timer. Setting an existing pair again restarts that timer with the new
// interval. False without a control or window, or when the system call fails.
bool CPaintManagerUI::SetTimer(CControlUI* control, UINT timerId, UINT elapse)
{
    Impl& d = *m_impl;
    if (!control || !d.hwnd)
        return false;
    for (ControlTimer& t : d.timers) {
        if (t.control == control && t.localId == timerId) {
            return ::SetTimer(d.hwnd, t.windowId, elapse, nullptr) != 0;
        }
    }
    UINT_PTR windowId = d.nextTimer++;
    if (!::SetTimer(d.hwnd, windowId, elapse, nullptr))
        return false;
    // Recorded only after the window timer was created, so each entry has a timer to kill.
    d.timers.push_back(ControlTimer{control, timerId, windowId});
    return true;
}

// Stops one timer and returns false if this control has none with that id.
bool CPaintManagerUI::KillTimer(CControlUI* control, UINT timerId)
{
    Impl& d = *m_impl;
    for (auto it = d.timers.begin(); it != d.timers.end(); ++it) {
        if (it->control == control && it->localId == timerId) {
            ::KillTimer(d.hwnd, it->windowId);
            d.timers.erase(it);
            return true;
        }
    }
    return false;
}

// Stops every timer of the control; erase() returns the next entry, so the iterator advances only
// when nothing was removed.
void CPaintManagerUI::KillTimer(CControlUI* control)
{
    Impl& d = *m_impl;
    for (auto it = d.timers.begin(); it != d.timers.end();) {
        if (it->control == control) {
            ::KillTimer(d.hwnd, it->windowId);
            it = d.timers.erase(it);
        } else {
            ++it;
        }
    }
}

CControlUI* CPaintManagerUI::GetFocus() const
{
    return m_impl->focus;
}

// Moves the focus in two steps: the old control loses it and is told, then the new one gains it.
// Each step sends the control's event first and the notification after it. Null just takes the
// focus away.
void CPaintManagerUI::SetFocus(CControlUI* control)
{
    Impl& d = *m_impl;
    if (control == d.focus)
        return;
    // Keyboard input goes to the window with the system focus, so the window takes it before one
    // of its controls does.
    if (d.hwnd && ::GetFocus() != d.hwnd && control)
        ::SetFocus(d.hwnd);
    if (CControlUI* old = d.focus) {
        // Cleared before the event, so handlers that ask GetFocus() no longer see the old control.
        // The event's sender is the control about to gain the focus, possibly null.
        d.focus = nullptr;
        TEventUI event;
        event.Type = UIEVENT_KILLFOCUS;
        event.pSender = control;
        event.dwTimestamp = GetTickCount();
        old->Event(event);
        SendNotify(old, L"killfocus");
    }
    // Checked after the old control was told. A hidden or disabled control, or one of another
    // manager, is not focused, and the focus then stays empty.
    if (control && control->GetManager() == this && control->IsVisible() && control->IsEnabled()) {
        d.focus = control;
        TEventUI event;
        event.Type = UIEVENT_SETFOCUS;
        event.pSender = control;
        event.dwTimestamp = GetTickCount();
        control->Event(event);
        SendNotify(control, L"setfocus");
    }
}

// Only sets a flag in the manager; the system's mouse capture isn't touched here.
void CPaintManagerUI::SetCapture()
{
    m_impl->captured = true;
}

void CPaintManagerUI::ReleaseCapture()
{
    m_impl->captured = false;
}

bool CPaintManagerUI::IsCaptured() const
{
    return m_impl->captured;
}

// Requests a new layout of the whole window and a repaint; NeedUpdateWithin() is the narrower
// request for one control.
void CPaintManagerUI::NeedUpdate()
{
    m_impl->updateNeeded = true;
    Invalidate();
}

// Withdraws a pending layout request. ReapObjects() relies on it so that no deleted control stays
// in the list.
void CPaintManagerUI::ForgetUpdateWithin(CControlUI* control)
{
    Impl& d = *m_impl;
    d.updateWithin.erase(std::remove(d.updateWithin.begin(), d.updateWithin.end(), control), d.updateWithin.end());
}

// Each control is listed at most once, however often it asks before the next paint. Null is
// ignored.
void CPaintManagerUI::NeedUpdateWithin(CControlUI* control)
{
    Impl& d = *m_impl;
    if (!control)
        return;
    if (std::find(d.updateWithin.begin(), d.updateWithin.end(), control) == d.updateWithin.end())
        d.updateWithin.push_back(control);
    // Its area is painted again, and the paint lays it out first.
    control->Invalidate();
}

// Marks the whole client area for painting without erasing the background first. Before Init()
// there is no window and nothing happens.
void CPaintManagerUI::Invalidate()
{
    if (m_impl->hwnd)
        ::InvalidateRect(m_impl->hwnd, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(const RECT& rc)
{
    if (m_impl->hwnd)
        ::InvalidateRect(m_impl->hwnd, &rc, FALSE);
}

// Reports only the whole-window request; controls waiting through NeedUpdateWithin() don't show
// here.
bool CPaintManagerUI::IsUpdateNeeded() const
{
    return m_impl->updateNeeded;
}

} // namespace DuiLib
