// CControlUI and the attribute parsing helpers shared by the controls.
#include "platform/ui/UIControl.h"

#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

namespace DuiLib {
namespace {

// Implements the base behaviour of a UI control: text attributes become fields, fields drive
// layout requests and painting, and events are handled or passed to the parent. Setters that
// change only looks call Invalidate, while setters that change size or place go through
// NeedParentUpdate, which asks the parent and the manager for a new layout. SetPos then stores the
// resulting rectangle and clears the pending flag. DoPaint clips against that rectangle first,
// because the clip it stores is what DrawImage uses. The parsing and logging helpers at the top
// are free functions, and the log sink is shared by the whole process.
std::atomic<UiLogSink> g_logSink{nullptr};

// Encodes each wchar_t on its own as one code point, picking the byte count by range. For example
// 0x20AC falls in the three-byte branch and becomes E2 82 AC.
std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    for (wchar_t wc : text) {
        auto c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Reached only where wchar_t is wider than 16 bits, since a 16-bit value always fits
            // one of the branches above.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace

// Only the exact lower-case word "true" counts; null, "TRUE" and "1" all give false.
bool ParseBool(const wchar_t* value)
{
    return value && wcscmp(value, L"true") == 0;
}

// Reads hexadecimal digits after skipping leading '#' signs and white space, so "#FF102030" gives
// 0xFF102030. Null gives 0, which the painting code below treats as no colour.
DWORD ParseColor(const wchar_t* value)
{
    if (!value)
        return 0;
    while (*value == L'#' || iswspace(*value))
        ++value;
    return static_cast<DWORD>(wcstoul(value, nullptr, 16));
}

RECT ParseRect(const wchar_t* value)
{
    RECT rc;
    if (!value)
        return rc;
    wchar_t* end = nullptr;
    rc.left = static_cast<LONG>(wcstol(value, &end, 10));
    // Each further number is read only if the previous one ended right at a comma, so a short list
    // stops early. Spaces after a comma are skipped by wcstol, but a space before one ends the
    // parse.
    if (end && *end == L',')
        rc.top = static_cast<LONG>(wcstol(end + 1, &end, 10));
    if (end && *end == L',')
        rc.right = static_cast<LONG>(wcstol(end + 1, &end, 10));
    if (end && *end == L',')
        rc.bottom = static_cast<LONG>(wcstol(end + 1, &end, 10));
    return rc;
}

SIZE ParseSize(const wchar_t* value)
{
    SIZE sz;
    if (!value)
        return sz;
    wchar_t* end = nullptr;
    sz.cx = static_cast<LONG>(wcstol(value, &end, 10));
    if (end && *end == L',')
        sz.cy = static_cast<LONG>(wcstol(end + 1, &end, 10));
    return sz;
}

// Two null pointers compare equal, and a null never equals a string, not even an empty one.
bool EqualsNoCase(const wchar_t* a, const wchar_t* b)
{
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b) {
        if (towlower(*a) != towlower(*b))
            return false;
    }
    // The loop ends when at least one string is finished, so this is true only if both are. "ab"
    // against "abc" compares the terminator with 'c' and fails.
    return *a == *b;
}

void SetUiLogSink(UiLogSink sink)
{
    g_logSink.store(sink);
}

// Formats printf-style into a fixed buffer and hands the line to the sink, or to stderr as UTF-8
// when no sink is set.
void UiLog(const wchar_t* format, ...)
{
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    int n = vswprintf(buffer, sizeof(buffer) / sizeof(buffer[0]), format, args);
    va_end(args);
    // vswprintf returns a negative value when the text doesn't fit the buffer or can't be
    // converted. The raw format string is logged then, so the message is not lost entirely.
    std::wstring line = n < 0 ? std::wstring(format) : std::wstring(buffer);
    // The sink is loaded once into a local, so a SetUiLogSink call on another thread can't change
    // it between the test and the call.
    if (UiLogSink sink = g_logSink.load())
        sink(line);
    else
        fprintf(stderr, "%s\n", ToUtf8(line).c_str());
}

CControlUI::CControlUI()
{
    // The starting upper limit on both axes, which stays until SetMaxWidth or SetMaxHeight
    // replaces it.
    m_cxyMax.cx = 9999;
    m_cxyMax.cy = 9999;
}

CControlUI::~CControlUI()
{
    // Listeners are told first, while the fields of this base class still exist; after that the
    // manager is told about the dying control.
    OnDestroy(this);
    if (m_pManager)
        m_pManager->ReapObjects(this);
}

CDuiString CControlUI::GetName() const
{
    return m_sName;
}

void CControlUI::SetName(const CDuiString& name)
{
    m_sName = name;
}

LPCTSTR CControlUI::GetClass() const
{
    return L"ControlUI";
}

// The name match is exact and case-sensitive. The pointer is returned as void*, so the caller must
// cast it back to CControlUI*; a cast to another base of a multiply derived object would use a
// wrong address.
void* CControlUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"Control") == 0)
        return this;
    return nullptr;
}

UINT CControlUI::GetControlFlags() const
{
    return 0;
}

// The base version performs no action and only reports whether the control is visible and enabled.
bool CControlUI::Activate()
{
    return IsVisible() && IsEnabled();
}

CPaintManagerUI* CControlUI::GetManager() const
{
    return m_pManager;
}

void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init)
{
    // NeedUpdate may have registered this control with the old manager, so that manager is told
    // before its pointer is overwritten here.
    if (m_pManager && m_pManager != manager)
        m_pManager->ForgetUpdateWithin(this);
    m_pManager = manager;
    m_pParent = parent;
    // Init runs only when a parent is given, so attaching a control without one doesn't initialise
    // it here.
    if (init && m_pParent)
        Init();
}

CControlUI* CControlUI::GetParent() const
{
    return m_pParent;
}

CDuiString CControlUI::GetText() const
{
    return m_sText;
}

void CControlUI::SetText(const CDuiString& text)
{
    // Setting the same text again costs no repaint.
    if (m_sText == text)
        return;
    m_sText = text;
    Invalidate();
}

void CControlUI::SetBkColor(DWORD color)
{
    m_dwBackColor = color;
    Invalidate();
}

void CControlUI::SetBkImage(const CDuiString& image)
{
    m_sBkImage = image;
    Invalidate();
}

void CControlUI::SetBorderColor(DWORD color)
{
    m_dwBorderColor = color;
    Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD color)
{
    m_dwFocusBorderColor = color;
    Invalidate();
}

void CControlUI::SetBorderSize(int size)
{
    m_nBorderSize = size;
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE round)
{
    m_cxyBorderRound = round;
    Invalidate();
}

// Uses m_rcPaint, which ClipPaintRect sets, so it belongs inside a paint pass that has already
// clipped.
bool CControlUI::DrawImage(HDC hDC, const CDuiString& image, LPCTSTR modify)
{
    return CRenderEngine::DrawImageString(hDC, m_pManager, m_rcItem, m_rcPaint, image, modify);
}

const RECT& CControlUI::GetPos() const
{
    return m_rcItem;
}

void CControlUI::SetPos(RECT rc, bool needInvalidate)
{
    // An inverted rectangle collapses to zero size at its left or top edge, so GetWidth and
    // GetHeight don't go negative. Left 50 with right 30 becomes width 0 at 50.
    if (rc.right < rc.left)
        rc.right = rc.left;
    if (rc.bottom < rc.top)
        rc.bottom = rc.top;
    // Invalidate uses the stored rectangle, so it is called before the change for the area being
    // left and again afterwards for the area being entered.
    if (needInvalidate)
        Invalidate();
    m_rcItem = rc;
    // Being placed completes the layout that NeedUpdate asked for.
    m_bUpdateNeeded = false;
    if (needInvalidate)
        Invalidate();
}

int CControlUI::GetWidth() const
{
    return m_rcItem.right - m_rcItem.left;
}

int CControlUI::GetHeight() const
{
    return m_rcItem.bottom - m_rcItem.top;
}

int CControlUI::GetX() const
{
    return m_rcItem.left;
}

int CControlUI::GetY() const
{
    return m_rcItem.top;
}

RECT CControlUI::GetPadding() const
{
    return m_rcPadding;
}

void CControlUI::SetPadding(RECT padding)
{
    m_rcPadding = padding;
    NeedParentUpdate();
}

SIZE CControlUI::GetFixedXY() const
{
    return m_cXY;
}

void CControlUI::SetFixedXY(SIZE xy)
{
    m_cXY = xy;
    NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const
{
    return m_cxyFixed.cx;
}

// A negative width is ignored and the old value stays, with no layout request. The other size,
// minimum and maximum setters follow the same rule.
void CControlUI::SetFixedWidth(int cx)
{
    if (cx < 0)
        return;
    m_cxyFixed.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetFixedHeight() const
{
    return m_cxyFixed.cy;
}

void CControlUI::SetFixedHeight(int cy)
{
    if (cy < 0)
        return;
    m_cxyFixed.cy = cy;
    NeedParentUpdate();
}

int CControlUI::GetMinWidth() const
{
    return m_cxyMin.cx;
}

void CControlUI::SetMinWidth(int cx)
{
    if (cx < 0)
        return;
    m_cxyMin.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetMaxWidth() const
{
    return m_cxyMax.cx;
}

void CControlUI::SetMaxWidth(int cx)
{
    if (cx < 0)
        return;
    m_cxyMax.cx = cx;
    NeedParentUpdate();
}

int CControlUI::GetMinHeight() const
{
    return m_cxyMin.cy;
}

void CControlUI::SetMinHeight(int cy)
{
    if (cy < 0)
        return;
    m_cxyMin.cy = cy;
    NeedParentUpdate();
}

int CControlUI::GetMaxHeight() const
{
    return m_cxyMax.cy;
}

void CControlUI::SetMaxHeight(int cy)
{
    if (cy < 0)
        return;
    m_cxyMax.cy = cy;
    NeedParentUpdate();
}

CDuiString CControlUI::GetToolTip() const
{
    return m_sToolTip;
}

void CControlUI::SetToolTip(const CDuiString& tip)
{
    m_sToolTip = tip;
}

CDuiString CControlUI::GetUserData() const
{
    return m_sUserData;
}

void CControlUI::SetUserData(const CDuiString& text)
{
    m_sUserData = text;
}

UINT_PTR CControlUI::GetTag() const
{
    return m_pTag;
}

void CControlUI::SetTag(UINT_PTR tag)
{
    m_pTag = tag;
}

// Visibility needs both flags: the one set by SetVisible and the one set by SetInternVisible.
// Either can hide the control without disturbing the other.
bool CControlUI::IsVisible() const
{
    return m_bVisible && m_bInternVisible;
}

void CControlUI::SetVisible(bool visible)
{
    if (m_bVisible == visible)
        return;
    // Taken before the flag changes, so a layout is requested only if the effective visibility
    // changed. A control that is hidden internally can switch this flag without moving its
    // siblings.
    bool wasVisible = IsVisible();
    m_bVisible = visible;
    if (m_bFocused)
        m_bFocused = false;
    if (!visible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
    if (IsVisible() != wasVisible)
        NeedParentUpdate();
}

// Unlike SetVisible, this requests neither layout nor repaint, so a caller that needs them must
// ask for them itself. Hiding the focused control still makes the manager drop the focus.
void CControlUI::SetInternVisible(bool visible)
{
    m_bInternVisible = visible;
    if (!visible && m_pManager && m_pManager->GetFocus() == this)
        m_pManager->SetFocus(nullptr);
}

bool CControlUI::IsEnabled() const
{
    return m_bEnabled;
}

void CControlUI::SetEnabled(bool enable)
{
    if (m_bEnabled == enable)
        return;
    m_bEnabled = enable;
    Invalidate();
}

bool CControlUI::IsMouseEnabled() const
{
    return m_bMouseEnabled;
}

void CControlUI::SetMouseEnabled(bool enable)
{
    m_bMouseEnabled = enable;
}

bool CControlUI::IsKeyboardEnabled() const
{
    return m_bKeyboardEnabled;
}

void CControlUI::SetKeyboardEnabled(bool enable)
{
    m_bKeyboardEnabled = enable;
}

bool CControlUI::IsFocused() const
{
    return m_bFocused;
}

void CControlUI::SetFocus()
{
    if (m_pManager)
        m_pManager->SetFocus(this);
}

bool CControlUI::IsFloat() const
{
    return m_bFloat;
}

void CControlUI::SetFloat(bool isFloat)
{
    if (m_bFloat == isFloat)
        return;
    m_bFloat = isFloat;
    NeedParentUpdate();
}

// Applies the filters chosen by the flags and then lets proc decide, returning whatever proc
// returns. With UIFIND_HITTEST, data must point to a POINT, because it is cast without a check.
CControlUI* CControlUI::FindControl(FINDCONTROLPROC proc, void* data, UINT flags)
{
    if ((flags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((flags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    if ((flags & UIFIND_HITTEST) && !IsMouseEnabled())
        return nullptr;
    if (flags & UIFIND_HITTEST) {
        auto* pt = static_cast<POINT*>(data);
        // Left and top are inside, right and bottom are outside. A control spanning x 10 to 20 is
        // hit at 10 but not at 20, so neighbours sharing an edge don't both match.
        if (!(pt->x >= m_rcItem.left && pt->x < m_rcItem.right && pt->y >= m_rcItem.top && pt->y < m_rcItem.bottom))
            return nullptr;
    }
    return proc(this, data);
}

// Hidden controls and controls without a manager have nothing on screen to refresh, so the call
// does nothing for them.
void CControlUI::Invalidate()
{
    if (!IsVisible() || !m_pManager)
        return;
    m_pManager->Invalidate(m_rcItem);
}

bool CControlUI::IsUpdateNeeded() const
{
    return m_bUpdateNeeded;
}

void CControlUI::NeedUpdate()
{
    // A hidden control records no request at all. NeedParentUpdate makes up for this by going to
    // the manager directly.
    if (!IsVisible())
        return;
    m_bUpdateNeeded = true;
    Invalidate();
    if (!m_pManager)
        return;
    // A control that was never placed has no area of its own to lay out in.
    if (m_bLayoutWithin && m_rcItem.right > m_rcItem.left && m_rcItem.bottom > m_rcItem.top)
        m_pManager->NeedUpdateWithin(this);
    else
        m_pManager->NeedUpdate();
}

// Used when a change affects how the parent arranges its children. A control without a parent asks
// for its own layout instead.
void CControlUI::NeedParentUpdate()
{
    if (m_pParent) {
        m_pParent->NeedUpdate();
        m_pParent->Invalidate();
    } else {
        NeedUpdate();
    }
    // A parent that lays out within itself has told the manager what to do.
    if (m_pManager && !(m_pParent && m_pParent->IsLayoutWithin() && m_pParent->IsVisible()))
        m_pManager->NeedUpdate();
}

// The class's own DoInit runs before OnInit, so listeners see the control after its own set-up.
void CControlUI::Init()
{
    DoInit();
    OnInit(this);
}

void CControlUI::DoInit()
{
}

// OnEvent sees the event first, and a false result keeps it from DoEvent.
void CControlUI::Event(TEventUI& event)
{
    if (OnEvent(&event))
        DoEvent(event);
}

// Cases that return consume the event; those that break let it climb to the parent. The focus
// cases only update the flag and repaint, since the focus itself is kept by the manager.
void CControlUI::DoEvent(TEventUI& event)
{
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
        m_bFocused = true;
        Invalidate();
        return;
    case UIEVENT_KILLFOCUS:
        m_bFocused = false;
        Invalidate();
        return;
    case UIEVENT_SETCURSOR:
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        return;
    case UIEVENT_TIMER:
        if (m_pManager)
            m_pManager->SendNotify(this, L"timer", event.wParam, event.lParam);
        return;
    case UIEVENT_CONTEXTMENU:
        // Consumed only if the "menu" attribute was turned on. Otherwise the event climbs, and the
        // first ancestor with it on that handles events this way reports the menu with itself as
        // the sender.
        if (m_bMenuUsed && m_pManager) {
            m_pManager->SendNotify(this, L"menu", event.wParam, event.lParam);
            return;
        }
        break;
    default:
        break;
    }
    // Calls the parent's DoEvent rather than Event, so the parent's OnEvent listeners aren't run
    // for events that climb from a child.
    if (m_pParent)
        m_pParent->DoEvent(event);
}

// Maps one attribute to a setter, so the setters' own checks apply. Both strings must be non-null.
// Numbers are read up to the first character that isn't a digit, so "12px" gives 12, and an
// unknown name is only logged.
void CControlUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"pos") == 0) {
        // The value holds edges, not a size: "10,20,110,50" gives position 10,20, width 100 and
        // height 30. If right is less than left, the position still changes but the old fixed
        // width stays.
        RECT rc = ParseRect(value);
        SIZE xy{rc.left, rc.top};
        SetFixedXY(xy);
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (wcscmp(name, L"padding") == 0)
        SetPadding(ParseRect(value));
    else if (wcscmp(name, L"bkcolor") == 0 || wcscmp(name, L"bkcolor1") == 0)
        SetBkColor(ParseColor(value));
    else if (wcscmp(name, L"bordercolor") == 0)
        SetBorderColor(ParseColor(value));
    else if (wcscmp(name, L"focusbordercolor") == 0)
        SetFocusBorderColor(ParseColor(value));
    else if (wcscmp(name, L"bordersize") == 0)
        SetBorderSize(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"borderround") == 0)
        SetBorderRound(ParseSize(value));
    else if (wcscmp(name, L"bkimage") == 0)
        SetBkImage(value);
    else if (wcscmp(name, L"width") == 0)
        SetFixedWidth(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"height") == 0)
        SetFixedHeight(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"minwidth") == 0)
        SetMinWidth(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"minheight") == 0)
        SetMinHeight(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"maxwidth") == 0)
        SetMaxWidth(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"maxheight") == 0)
        SetMaxHeight(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"name") == 0)
        SetName(value);
    else if (wcscmp(name, L"text") == 0)
        SetText(value);
    else if (wcscmp(name, L"tooltip") == 0)
        SetToolTip(value);
    else if (wcscmp(name, L"userdata") == 0)
        SetUserData(value);
    else if (wcscmp(name, L"enabled") == 0)
        SetEnabled(ParseBool(value));
    else if (wcscmp(name, L"mouse") == 0)
        SetMouseEnabled(ParseBool(value));
    else if (wcscmp(name, L"keyboard") == 0)
        SetKeyboardEnabled(ParseBool(value));
    else if (wcscmp(name, L"visible") == 0)
        SetVisible(ParseBool(value));
    else if (wcscmp(name, L"float") == 0)
        SetFloat(ParseBool(value));
    else if (wcscmp(name, L"menu") == 0)
        m_bMenuUsed = ParseBool(value);
    else
        UiLog(L"Error : skin attribute \"%ls\"=\"%ls\" is unknown to %ls \"%ls\"", name, value, GetClass(),
              m_sName.c_str());
}

// Parses pairs such as width="80" text='a "b"' and applies them in order, so a repeated name takes
// effect again with its later value. Malformed input stops the parse, but pairs already applied
// stay. It returns this so calls can be chained.
CControlUI* CControlUI::ApplyAttributeList(LPCTSTR list)
{
    if (!list)
        return this;
    std::wstring text(list);
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && iswspace(text[i]))
            ++i;
        size_t nameStart = i;
        while (i < text.size() && text[i] != L'=' && !iswspace(text[i]))
            ++i;
        std::wstring name = text.substr(nameStart, i - nameStart);
        while (i < text.size() && iswspace(text[i]))
            ++i;
        // A name without an equals sign ends the parse without a log line.
        if (i >= text.size() || text[i] != L'=')
            break;
        ++i;
        while (i < text.size() && iswspace(text[i]))
            ++i;
        if (i >= text.size() || (text[i] != L'"' && text[i] != L'\''))
            break;
        // The value ends at the next quote of the same kind, so the other kind may appear inside
        // it. There are no escape sequences.
        wchar_t quote = text[i++];
        size_t end = text.find(quote, i);
        if (end == std::wstring::npos) {
            UiLog(L"Error : attribute list \"%ls\" has an unclosed value", list);
            break;
        }
        std::wstring value = text.substr(i, end - i);
        i = end + 1;
        // SetAttribute is virtual, so a derived class's own attributes can be set through the same
        // list.
        if (!name.empty())
            SetAttribute(name.c_str(), value.c_str());
    }
    return this;
}

// The base control ignores the available size and reports its fixed size.
SIZE CControlUI::EstimateSize(SIZE)
{
    return m_cxyFixed;
}

// Stores the overlap of the dirty area and the control in m_rcPaint. Item 0,0,100,50 with dirty
// area 80,40,200,200 gives 80,40,100,50. Rectangles that merely touch count as no overlap, and
// m_rcPaint then keeps its old value.
bool CControlUI::ClipPaintRect(const RECT& rcPaint)
{
    RECT inter{std::max(rcPaint.left, m_rcItem.left), std::max(rcPaint.top, m_rcItem.top),
               std::min(rcPaint.right, m_rcItem.right), std::min(rcPaint.bottom, m_rcItem.bottom)};
    if (inter.left >= inter.right || inter.top >= inter.bottom)
        return false;
    m_rcPaint = inter;
    return true;
}

void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    if (!ClipPaintRect(rcPaint))
        return;
    // The order is back to front: each step draws over the earlier ones, so the border ends up on
    // top.
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC)
{
    if (m_dwBackColor != 0)
        PaintStateColor(hDC, m_dwBackColor);
}

// Fills the whole item rectangle. A positive radius on either axis is enough to choose the rounded
// shape.
void CControlUI::PaintStateColor(HDC hDC, DWORD color)
{
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
        CRenderEngine::DrawRoundColor(hDC, m_rcItem, m_cxyBorderRound.cx, m_cxyBorderRound.cy, color);
    else
        CRenderEngine::DrawColor(hDC, m_rcItem, color);
}

void CControlUI::PaintBkImage(HDC hDC)
{
    // A missing image is logged once by the manager, which remembers it.
    if (!m_sBkImage.empty())
        DrawImage(hDC, m_sBkImage);
}

// An empty step in the paint order, between background image and text, for derived classes to
// fill.
void CControlUI::PaintStatusImage(HDC)
{
}

void CControlUI::PaintText(HDC)
{
}

void CControlUI::PaintBorder(HDC hDC)
{
    // The focus colour is used only while focused and only if it is non-zero. With no ordinary
    // colour set, the border therefore appears just while the control has focus.
    DWORD color = (m_bFocused && m_dwFocusBorderColor) ? m_dwFocusBorderColor : m_dwBorderColor;
    if (m_nBorderSize <= 0 || color == 0)
        return;
    if (m_cxyBorderRound.cx > 0 || m_cxyBorderRound.cy > 0)
        CRenderEngine::DrawRoundRect(hDC, m_rcItem, m_nBorderSize, m_cxyBorderRound.cx, m_cxyBorderRound.cy, color);
    else
        CRenderEngine::DrawRect(hDC, m_rcItem, m_nBorderSize, color);
}

} // namespace DuiLib
