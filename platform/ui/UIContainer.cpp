// Containers and the vertical, horizontal and tab layouts.
#include "platform/ui/UIContainer.h"

#include "platform/ui/RenderContext.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIScrollBar.h"

#include <algorithm>
#include <cwchar>

namespace DuiLib {
namespace {

// Holds child controls and places, paints, searches and scrolls them. Layout starts in SetPos: the
// plain container lays its children over one another, the vertical and horizontal layouts share
// LayOutLine, and the tab layout places its visible page. LayOutLine sizes the children with
// Distribute, shifts them by the scroll position and passes the needed size to ProcessScrollBar,
// which may show or hide a bar and run SetPos once more. Changes to the list or spacing call
// NeedUpdate to ask for a new layout. Children are plain pointers, deleted by the container unless
// auto-destroy is off.
int Clamp(int v, int lo, int hi)
{
    return std::max(lo, std::min(v, hi));
}

// Moves the four edges inwards: 0, 0, 100, 50 deflated by 5, 5, 5, 5 gives 5, 5, 95, 45. Margins
// larger than the rectangle turn it inside out, as nothing is clamped here.
RECT Deflate(RECT rc, const RECT& by)
{
    rc.left += by.left;
    rc.top += by.top;
    rc.right -= by.right;
    rc.bottom -= by.bottom;
    return rc;
}

// A scroll bar's line step; 8 without a bar.
int LineStep(const CScrollBarUI* bar)
{
    return bar ? bar->GetLineSize() : 8;
}

// Goes through SetScrollPos, so the children are laid out again if the position really changes.
void ScrollBy(CContainerUI& box, SIZE delta)
{
    SIZE pos = box.GetScrollPos();
    pos.cx += delta.cx;
    pos.cy += delta.cy;
    box.SetScrollPos(pos);
}

SIZE Transposed(SIZE s)
{
    return SIZE{s.cy, s.cx};
}

// Swaps x and y. Applying it twice gives the original back, which lets LayOutLine use one function
// for both directions of the conversion.
RECT Transposed(RECT r)
{
    return RECT{r.top, r.left, r.bottom, r.right};
}

// One child's length along the layout axis: the wish and limits go in, and Distribute fills in
// `size`.
struct Extent
{
    int estimate; // 0: takes a share
    int min;
    int max;
    int size = 0;
};

// Sizes along the layout's axis: fixed children keep their size; the others
// share what is left, the last one taking the rounding rest. A share below a
// child's minimum (or above its maximum) fixes that child there and the rest
// is shared again among the others.
void Distribute(std::vector<Extent>& items, int space)
{
    std::vector<bool> sharing(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        sharing[i] = items[i].estimate == 0;
        if (!sharing[i])
            items[i].size = Clamp(items[i].estimate, items[i].min, items[i].max);
    }
    // A round that fixes a child takes it out of the sharing group and starts over, so the loop
    // ends after at most one round per child plus a last one. With 100 to share among three and
    // one minimum of 50, the first share of 33 fixes that child at 50, and the others then get 25
    // each.
    for (;;) {
        int fixed = 0;
        int count = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (sharing[i])
                ++count;
            else
                fixed += items[i].size;
        }
        if (count == 0)
            return;
        // Fixed children may need more than there is. The rest is then 0 instead of negative, and
        // sharing children fall back to their minimum.
        int left = std::max(0, space - fixed);
        int share = left / count;
        bool changed = false;
        for (size_t i = 0; i < items.size(); ++i) {
            if (sharing[i] && (share < items[i].min || share > items[i].max)) {
                items[i].size = Clamp(share, items[i].min, items[i].max);
                sharing[i] = false;
                changed = true;
            }
        }
        if (changed)
            continue;
        // Integer division loses a few pixels: 100 among three gives 33 each and a rest of 1, so
        // the last one becomes 34 and the line is filled exactly.
        int rest = left - share * count;
        int seen = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (sharing[i])
                items[i].size = share + (++seen == count ? rest : 0);
        }
        return;
    }
}

} // namespace

// The list is emptied before the children are deleted, so code that runs in a child's destructor
// finds no half-deleted siblings here.
CContainerUI::~CContainerUI()
{
    // Nothing to lay out: whoever removed this container has asked already,
    // and a window going away lays out nothing.
    std::vector<CControlUI*> items;
    items.swap(m_items);
    if (m_bAutoDestroy) {
        for (CControlUI* c : items)
            delete c;
    }
}

LPCTSTR CContainerUI::GetClass() const
{
    return L"ContainerUI";
}

// The interface is a base class with its own place in the object, so the casts fix which address
// goes into the void pointer; the caller must cast back to the matching type.
void* CContainerUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"IContainer") == 0)
        return static_cast<IContainerUI*>(this);
    if (name && wcscmp(name, L"Container") == 0)
        return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return nullptr;
    return m_items[index];
}

int CContainerUI::GetItemIndex(CControlUI* control) const
{
    auto it = std::find(m_items.begin(), m_items.end(), control);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// `index` is the position after the move. In A, B, C, D, moving A to 2 gives B, C, A, D, because A
// is taken out before it is inserted.
bool CContainerUI::SetItemIndex(CControlUI* control, int index)
{
    int from = GetItemIndex(control);
    if (from < 0 || index < 0 || index >= static_cast<int>(m_items.size()))
        return false;
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + index, control);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const
{
    return static_cast<int>(m_items.size());
}

bool CContainerUI::Add(CControlUI* control)
{
    return AddAt(control, static_cast<int>(m_items.size()));
}

// An index equal to the count appends. A control may be in the list just once and in one owning
// container, since the destructor deletes each entry.
bool CContainerUI::AddAt(CControlUI* control, int index)
{
    if (!control || index < 0 || index > static_cast<int>(m_items.size()))
        return false;
    // The child gets its parent even without a manager; once this container is given one,
    // SetManager passes it down.
    if (m_pManager)
        m_pManager->InitControls(control, this);
    else
        control->SetManager(nullptr, this, false);
    // A child added to a hidden container is hidden along with it, without touching the child's
    // own visible setting.
    if (!IsVisible())
        control->SetInternVisible(false);
    m_items.insert(m_items.begin() + index, control);
    NeedUpdate();
    return true;
}

bool CContainerUI::Remove(CControlUI* control)
{
    int index = GetItemIndex(control);
    if (index < 0)
        return false;
    return RemoveAt(index);
}

// With auto-destroy the control is gone on return and the caller's pointer is dead. Without it the
// caller keeps the control, which still has this container as parent until SetManager is called on
// it.
bool CContainerUI::RemoveAt(int index)
{
    CControlUI* control = GetItemAt(index);
    if (!control)
        return false;
    m_items.erase(m_items.begin() + index);
    NeedUpdate();
    if (m_bAutoDestroy)
        delete control;
    return true;
}

void CContainerUI::RemoveAll()
{
    std::vector<CControlUI*> items;
    items.swap(m_items);
    if (m_bAutoDestroy) {
        for (CControlUI* c : items)
            delete c;
    }
    NeedUpdate();
}

RECT CContainerUI::GetInset() const
{
    return m_rcInset;
}

void CContainerUI::SetInset(RECT inset)
{
    m_rcInset = inset;
    NeedUpdate();
}

int CContainerUI::GetChildPadding() const
{
    return m_iChildPadding;
}

// Used by LayOutLine as the gap between neighbours; the plain container and the tab layout place
// their children without it.
void CContainerUI::SetChildPadding(int padding)
{
    m_iChildPadding = padding;
    NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const
{
    return m_bAutoDestroy;
}

void CContainerUI::SetAutoDestroy(bool autoDestroy)
{
    m_bAutoDestroy = autoDestroy;
}

bool CContainerUI::IsMouseChildEnabled() const
{
    return m_bMouseChildEnabled;
}

void CContainerUI::SetMouseChildEnabled(bool enable)
{
    m_bMouseChildEnabled = enable;
}

// Children receive the result of IsVisible, not the argument, because this container may itself
// sit inside a hidden parent.
void CContainerUI::SetVisible(bool visible)
{
    if (m_bVisible == visible)
        return;
    CControlUI::SetVisible(visible);
    for (CControlUI* c : m_items)
        c->SetInternVisible(IsVisible());
}

// Called by a parent whose visibility changed. Nested containers repeat it for their own children,
// so the change reaches the whole tree below.
void CContainerUI::SetInternVisible(bool visible)
{
    CControlUI::SetInternVisible(visible);
    for (CControlUI* c : m_items)
        c->SetInternVisible(IsVisible());
}

void CContainerUI::SetMouseEnabled(bool enable)
{
    CControlUI::SetMouseEnabled(enable);
}

// Hands the manager to the children and scroll bars too, with this container as their parent. Bars
// are kept outside m_items, so they need their own calls.
void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init)
{
    for (CControlUI* c : m_items)
        c->SetManager(manager, this, init);
    if (m_pVerticalScrollBar)
        m_pVerticalScrollBar->SetManager(manager, this, init);
    if (m_pHorizontalScrollBar)
        m_pHorizontalScrollBar->SetManager(manager, this, init);
    CControlUI::SetManager(manager, parent, init);
}

// Searches the subtree and returns the first control that `proc` accepts, or null. A container
// that fails the visible or enabled filter hides its whole subtree from the search. With
// UIFIND_HITTEST, `data` must point to a POINT; otherwise it is simply passed on to `proc`.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC proc, void* data, UINT flags)
{
    if ((flags & UIFIND_VISIBLE) && !IsVisible())
        return nullptr;
    if ((flags & UIFIND_ENABLED) && !IsEnabled())
        return nullptr;
    if (flags & UIFIND_HITTEST) {
        auto* pt = static_cast<POINT*>(data);
        // The right and bottom edges do not belong to the control, so a point on the border
        // between two neighbours hits one of them.
        if (!(pt->x >= m_rcItem.left && pt->x < m_rcItem.right && pt->y >= m_rcItem.top && pt->y < m_rcItem.bottom))
            return nullptr;
        // With mouse children off, the container answers for everything inside it, or nobody does
        // if it ignores the mouse itself.
        if (!m_bMouseChildEnabled) {
            return IsMouseEnabled() ? proc(this, data) : nullptr;
        }
    }
    // Bars are asked before the children because they are painted last and lie on top.
    for (CScrollBarUI* bar : {m_pVerticalScrollBar.get(), m_pHorizontalScrollBar.get()}) {
        if (bar && bar->IsVisible()) {
            if (CControlUI* found = bar->FindControl(proc, data, flags))
                return found;
        }
    }
    if (flags & UIFIND_ME_FIRST) {
        CControlUI* me = CControlUI::FindControl(proc, data, flags);
        if (me)
            return me;
    }
    if (flags & UIFIND_TOP_FIRST) {
        // Children are painted in list order, so the last one is on top and must be asked first.
        for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
            if (CControlUI* found = (*it)->FindControl(proc, data, flags))
                return found;
        }
    } else {
        for (CControlUI* c : m_items) {
            if (CControlUI* found = c->FindControl(proc, data, flags))
                return found;
        }
    }
    // With UIFIND_ME_FIRST the container has already been asked above and must not be asked again.
    if (!(flags & UIFIND_ME_FIRST))
        return CControlUI::FindControl(proc, data, flags);
    return nullptr;
}

// Gives each visible child the same inner area, less its own padding, so children overlap. A fixed
// width or height replaces the far edge: an area from x 10 to 210 with a fixed width of 50 gives
// 10 to 60.
void CContainerUI::SetPos(RECT rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate);
    if (m_items.empty())
        return;
    RECT inner = Deflate(m_rcItem, m_rcInset);
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        RECT padding = c->GetPadding();
        RECT r = Deflate(inner, padding);
        SIZE fixed{c->GetFixedWidth(), c->GetFixedHeight()};
        if (fixed.cx > 0)
            r.right = r.left + fixed.cx;
        if (fixed.cy > 0)
            r.bottom = r.top + fixed.cy;
        c->SetPos(r, false);
    }
}

// Positions count from the container's own corner, ignoring inset and scrolling. With the corner
// at 100, 50, a child at 10, 5 sized 30 by 20 lands at 110, 55, 140, 75.
void CContainerUI::SetFloatPos(int index)
{
    CControlUI* c = GetItemAt(index);
    if (!c)
        return;
    SIZE xy = c->GetFixedXY();
    int w = c->GetFixedWidth();
    int h = c->GetFixedHeight();
    RECT r{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, m_rcItem.left + xy.cx + w, m_rcItem.top + xy.cy + h};
    c->SetPos(r, false);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    RECT inter{std::max(rcPaint.left, m_rcItem.left), std::max(rcPaint.top, m_rcItem.top),
               std::min(rcPaint.right, m_rcItem.right), std::min(rcPaint.bottom, m_rcItem.bottom)};
    // Nothing of this container lies in the area to repaint, so the whole subtree can be skipped.
    if (inter.left >= inter.right || inter.top >= inter.bottom)
        return;
    CControlUI::DoPaint(hDC, rcPaint);
    RECT clip = inter;
    bool scrolling = (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible()) ||
                     (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible());
    if (scrolling) {
        RECT view = ViewRect();
        clip = RECT{std::max(inter.left, view.left), std::max(inter.top, view.top), std::min(inter.right, view.right),
                    std::min(inter.bottom, view.bottom)};
    }
    // A child scrolled partly out of view draws only inside the view: text
    // and lines do not stop at the paint rectangle by themselves.
    QPainter* painter = scrolling && hDC ? hDC->painter : nullptr;
    if (painter) {
        painter->save();
        painter->setClipRect(ToQRect(clip), Qt::IntersectClip);
    }
    for (CControlUI* c : m_items) {
        if (c->IsVisible() && clip.left < clip.right && clip.top < clip.bottom)
            c->DoPaint(hDC, c->IsFloat() ? inter : clip);
    }
    // Must come before the bars are drawn: they lie outside the view, and the clip set above would
    // cut them off.
    if (painter)
        painter->restore();
    for (CScrollBarUI* bar : {m_pVerticalScrollBar.get(), m_pHorizontalScrollBar.get()}) {
        if (bar && bar->IsVisible())
            bar->DoPaint(hDC, inter);
    }
}

// Creates or removes the bars to match the flags. A bar that is already there is kept with its
// position and settings.
void CContainerUI::EnableScrollBar(bool enableVertical, bool enableHorizontal)
{
    auto make = [this](bool horizontal) {
        auto bar = std::make_unique<CScrollBarUI>();
        bar->SetHorizontal(horizontal);
        bar->SetOwner(this);
        // Starts hidden; ProcessScrollBar shows it once the content needs more room than there is.
        bar->SetVisible(false);
        bar->SetManager(m_pManager, this, false);
        if (m_pManager) {
            CDuiString defaults = m_pManager->GetDefaultAttributeList(L"ScrollBar");
            if (!defaults.empty())
                bar->ApplyAttributeList(defaults.c_str());
        }
        return bar;
    };
    if (enableVertical && !m_pVerticalScrollBar)
        m_pVerticalScrollBar = make(false);
    else if (!enableVertical)
        m_pVerticalScrollBar.reset();
    if (enableHorizontal && !m_pHorizontalScrollBar)
        m_pHorizontalScrollBar = make(true);
    else if (!enableHorizontal)
        m_pHorizontalScrollBar.reset();
    NeedUpdate();
}

CScrollBarUI* CContainerUI::GetVerticalScrollBar() const
{
    return m_pVerticalScrollBar.get();
}

CScrollBarUI* CContainerUI::GetHorizontalScrollBar() const
{
    return m_pHorizontalScrollBar.get();
}

// An axis is read from its bar when the bar exists and is visible, so the position of a hidden bar
// does not shift the children.
SIZE CContainerUI::GetScrollPos() const
{
    SIZE pos;
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        pos.cx = m_pHorizontalScrollBar->GetScrollPos();
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        pos.cy = m_pVerticalScrollBar->GetScrollPos();
    return pos;
}

SIZE CContainerUI::GetScrollRange() const
{
    SIZE range;
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        range.cx = m_pHorizontalScrollBar->GetScrollRange();
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        range.cy = m_pVerticalScrollBar->GetScrollRange();
    return range;
}

void CContainerUI::SetScrollPos(SIZE pos)
{
    SIZE old = GetScrollPos();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        m_pHorizontalScrollBar->SetScrollPos(pos.cx);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        m_pVerticalScrollBar->SetScrollPos(pos.cy);
    // Read back from the bars, because a bar decides itself which position it accepts. A request
    // that changes nothing, such as scrolling further at the end, then costs no layout.
    SIZE now = GetScrollPos();
    if (now.cx != old.cx || now.cy != old.cy) {
        // The same rectangle again: the layout reads the new scroll position and moves the
        // children by it.
        SetPos(m_rcItem, true);
        Invalidate();
    }
}

void CContainerUI::LineUp()
{
    ScrollBy(*this, SIZE{0, -LineStep(m_pVerticalScrollBar.get())});
}

void CContainerUI::LineDown()
{
    ScrollBy(*this, SIZE{0, LineStep(m_pVerticalScrollBar.get())});
}

// A page is the height of the visible area, without the inset and the space of a horizontal bar.
void CContainerUI::PageUp()
{
    RECT view = ViewRect();
    ScrollBy(*this, SIZE{0, -(view.bottom - view.top)});
}

void CContainerUI::PageDown()
{
    RECT view = ViewRect();
    ScrollBy(*this, SIZE{0, view.bottom - view.top});
}

void CContainerUI::HomeUp()
{
    SIZE pos = GetScrollPos();
    pos.cy = 0;
    SetScrollPos(pos);
}

void CContainerUI::EndDown()
{
    SIZE pos = GetScrollPos();
    // The range is how far the content exceeds the view, so it is also the last position.
    pos.cy = GetScrollRange().cy;
    SetScrollPos(pos);
}

void CContainerUI::LineLeft()
{
    ScrollBy(*this, SIZE{-LineStep(m_pHorizontalScrollBar.get()), 0});
}

void CContainerUI::LineRight()
{
    ScrollBy(*this, SIZE{LineStep(m_pHorizontalScrollBar.get()), 0});
}

void CContainerUI::PageLeft()
{
    RECT view = ViewRect();
    ScrollBy(*this, SIZE{-(view.right - view.left), 0});
}

void CContainerUI::PageRight()
{
    RECT view = ViewRect();
    ScrollBy(*this, SIZE{view.right - view.left, 0});
}

void CContainerUI::HomeLeft()
{
    SIZE pos = GetScrollPos();
    pos.cx = 0;
    SetScrollPos(pos);
}

void CContainerUI::EndRight()
{
    SIZE pos = GetScrollPos();
    pos.cx = GetScrollRange().cx;
    SetScrollPos(pos);
}

// The area left for children after the inset and the visible bars. Layout, clipping and paging
// share it, so they agree on where the content ends. Hidden bars take no room.
RECT CContainerUI::ViewRect() const
{
    RECT view = Deflate(m_rcItem, m_rcInset);
    if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible())
        view.right -= m_pVerticalScrollBar->GetFixedWidth();
    if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible())
        view.bottom -= m_pHorizontalScrollBar->GetFixedHeight();
    return view;
}

// Compares the size the content needs with the view, then shows, hides or updates the bars.
// Content 500 high in a view of 300 gives an excess of 200, which becomes the scroll range.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired)
{
    // Set while SetPos runs below, which leads back here through LayOutLine. Without this check
    // the two would call each other again and again.
    if (m_bScrollProcess)
        return;
    bool again = false;
    CScrollBarUI* hbar = m_pHorizontalScrollBar.get();
    CScrollBarUI* vbar = m_pVerticalScrollBar.get();
    for (int pass = 0; pass < 2; ++pass) {
        CScrollBarUI* bar = pass == 0 ? hbar : vbar;
        if (!bar)
            continue;
        // Read anew in both passes: a horizontal bar shown in the first one lowers the view, which
        // can make the vertical bar necessary in the second.
        RECT view = ViewRect();
        int excess = pass == 0 ? cxRequired - (view.right - view.left) : cyRequired - (view.bottom - view.top);
        if (excess > 0 && !bar->IsVisible()) {
            bar->SetVisible(true);
            bar->SetScrollRange(excess);
            bar->SetScrollPos(0);
            // Showing or hiding a bar changes the room for the children, so they have to be placed
            // again; the bar itself is positioned at the end.
            again = true;
            continue;
        }
        if (excess <= 0 && bar->IsVisible()) {
            bar->SetVisible(false);
            bar->SetScrollRange(0);
            again = true;
            continue;
        }
        if (!bar->IsVisible())
            continue;
        RECT outer = Deflate(rc, m_rcInset);
        if (pass == 0) {
            int h = bar->GetFixedHeight();
            // A bar stops where the other begins. In an area 200 by 100 with both bars 10 thick,
            // the horizontal one covers 0, 90, 190, 100 and the vertical one 190, 0, 200, 90,
            // leaving the corner free.
            int right = outer.right - (vbar && vbar->IsVisible() ? vbar->GetFixedWidth() : 0);
            bar->SetPos(RECT{outer.left, outer.bottom - h, right, outer.bottom}, false);
        } else {
            int w = bar->GetFixedWidth();
            int bottom = outer.bottom - (hbar && hbar->IsVisible() ? hbar->GetFixedHeight() : 0);
            bar->SetPos(RECT{outer.right - w, outer.top, outer.right, bottom}, false);
        }
        int oldPos = bar->GetScrollPos();
        bar->SetScrollRange(excess);
        // A smaller range can move the position, and the children were placed using the old one.
        if (bar->GetScrollPos() != oldPos)
            again = true;
    }
    if (again) {
        m_bScrollProcess = true;
        SetPos(m_rcItem, false);
        m_bScrollProcess = false;
        // Place the bars for the new room (a second pass cannot flip them again).
        RECT outer = Deflate(rc, m_rcInset);
        if (hbar && hbar->IsVisible()) {
            int right = outer.right - (vbar && vbar->IsVisible() ? vbar->GetFixedWidth() : 0);
            hbar->SetPos(RECT{outer.left, outer.bottom - hbar->GetFixedHeight(), right, outer.bottom}, false);
        }
        if (vbar && vbar->IsVisible()) {
            int bottom = outer.bottom - (hbar && hbar->IsVisible() ? hbar->GetFixedHeight() : 0);
            vbar->SetPos(RECT{outer.right - vbar->GetFixedWidth(), outer.top, outer.right, bottom}, false);
        }
    }
}

// Names not handled here go to the base class. The two scroll bar attributes pass on whether the
// other bar exists, so setting one does not remove the other.
void CContainerUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"inset") == 0)
        SetInset(ParseRect(value));
    else if (wcscmp(name, L"childpadding") == 0)
        SetChildPadding(static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"mousechild") == 0)
        SetMouseChildEnabled(ParseBool(value));
    else if (wcscmp(name, L"autodestroy") == 0)
        SetAutoDestroy(ParseBool(value));
    else if (wcscmp(name, L"vscrollbar") == 0)
        EnableScrollBar(ParseBool(value), m_pHorizontalScrollBar != nullptr);
    else if (wcscmp(name, L"hscrollbar") == 0)
        EnableScrollBar(m_pVerticalScrollBar != nullptr, ParseBool(value));
    else
        CControlUI::SetAttribute(name, value);
}

void CContainerUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_SETFOCUS || event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = event.Type == UIEVENT_SETFOCUS;
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL) {
        if (m_pVerticalScrollBar && m_pVerticalScrollBar->IsVisible() && m_pVerticalScrollBar->IsEnabled()) {
            // One wheel event moves three lines, and a low word of 0 means up or left. The
            // vertical bar comes first; the horizontal one is used when no vertical bar is visible
            // and enabled, and without either the event goes to the base class.
            for (int i = 0; i < 3; ++i)
                (LOWORD(event.wParam) == 0) ? LineUp() : LineDown();
            return;
        }
        if (m_pHorizontalScrollBar && m_pHorizontalScrollBar->IsVisible() && m_pHorizontalScrollBar->IsEnabled()) {
            for (int i = 0; i < 3; ++i)
                (LOWORD(event.wParam) == 0) ? LineLeft() : LineRight();
            return;
        }
    }
    CControlUI::DoEvent(event);
}

// Written for a column; a row runs the same code with x and y swapped.
// Children with a fixed height keep it; the others share what is left.
// Widths fill the column unless fixed.
void CContainerUI::LayOutLine(bool vertical)
{
    // Turns real coordinates into column coordinates and back. From here on y runs along the line
    // and x across it, whatever the direction.
    auto axis = [vertical](auto v) { return vertical ? v : Transposed(v); };
    RECT inner = axis(ViewRect());
    SIZE available{inner.right - inner.left, inner.bottom - inner.top};
    SIZE scroll = axis(GetScrollPos());
    // Controls expect real width and height, so the available size is turned back before the call
    // and the answer turned again after it.
    auto estimate = [&](CControlUI* c) { return axis(c->EstimateSize(axis(available))); };
    auto minimum = [&](CControlUI* c) { return axis(SIZE{c->GetMinWidth(), c->GetMinHeight()}); };
    auto maximum = [&](CControlUI* c) { return axis(SIZE{c->GetMaxWidth(), c->GetMaxHeight()}); };

    std::vector<CControlUI*> flow;
    std::vector<Extent> extents;
    int space = available.cy;
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        // Padding along the line is taken from the shared room first. With 200 available, two
        // children, a gap of 10 and one child fixed at 50, 190 remain and the other child gets
        // 140.
        RECT p = axis(c->GetPadding());
        space -= p.top + p.bottom;
        flow.push_back(c);
        extents.push_back(Extent{estimate(c).cy, minimum(c).cy, maximum(c).cy});
    }
    if (flow.size() > 1)
        space -= static_cast<int>(flow.size() - 1) * m_iChildPadding;
    Distribute(extents, space);

    // Scrolling starts the line higher up; the children keep their sizes.
    int y = inner.top - scroll.cy;
    int widest = 0;
    for (size_t i = 0; i < flow.size(); ++i) {
        CControlUI* c = flow[i];
        RECT p = axis(c->GetPadding());
        int cx = estimate(c).cx;
        // An estimate of 0 across the line means filling it, less the padding. The limits are
        // applied afterwards, so they hold for filled and fixed children alike.
        if (cx == 0)
            cx = available.cx - p.left - p.right;
        cx = Clamp(cx, minimum(c).cx, maximum(c).cx);
        int cy = extents[i].size;
        RECT r{inner.left + p.left - scroll.cx, y + p.top, inner.left + p.left + cx - scroll.cx, y + p.top + cy};
        c->SetPos(axis(r), false);
        widest = std::max(widest, cx + p.left + p.right);
        y += cy + p.top + p.bottom + m_iChildPadding;
    }
    if (m_pVerticalScrollBar || m_pHorizontalScrollBar) {
        // Adding the scroll offset back gives the full length whatever the position, and the gap
        // counted after the last child is removed. Children of 50 and 140 with a gap of 10 end at
        // 210 and need 200.
        int needed = y + scroll.cy - inner.top - (flow.empty() ? 0 : m_iChildPadding);
        SIZE required = axis(SIZE{widest, needed});
        ProcessScrollBar(m_rcItem, required.cx, required.cy);
    }
}

LPCTSTR CVerticalLayoutUI::GetClass() const
{
    return L"VerticalLayoutUI";
}

void* CVerticalLayoutUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"VerticalLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

// Calls the CControlUI version directly: the container's SetPos would first lay the children over
// one another, only for LayOutLine to move them again.
void CVerticalLayoutUI::SetPos(RECT rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate);
    LayOutLine(true);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const
{
    return L"HorizontalLayoutUI";
}

void* CHorizontalLayoutUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"HorizontalLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate);
    LayOutLine(false);
}

LPCTSTR CTabLayoutUI::GetClass() const
{
    return L"TabLayoutUI";
}

void* CTabLayoutUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"TabLayout") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

bool CTabLayoutUI::Add(CControlUI* control)
{
    return AddAt(control, GetCount());
}

// The first visible control added while nothing is selected becomes the current page; the others
// are hidden on arrival.
bool CTabLayoutUI::AddAt(CControlUI* control, int index)
{
    if (!CContainerUI::AddAt(control, index))
        return false;
    if (m_iCurSel == -1 && control->IsVisible())
        m_iCurSel = GetItemIndex(control);
    else
        control->SetVisible(false);
    if (index <= m_iCurSel && GetItemIndex(control) != m_iCurSel)
        ++m_iCurSel;
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control)
{
    int index = GetItemIndex(control);
    if (!CContainerUI::Remove(control))
        return false;
    if (m_iCurSel == index) {
        // Cleared first, because SelectItem returns early for the current index: after removing
        // page 0, the new page 0 would otherwise stay hidden. The notification then reports -1 as
        // the old page.
        m_iCurSel = -1;
        if (GetCount() > 0)
            SelectItem(0);
    } else if (m_iCurSel > index) {
        // A page before the current one is gone, so with page 3 current and page 1 removed the
        // same page is now number 2.
        --m_iCurSel;
    }
    return true;
}

void CTabLayoutUI::RemoveAll()
{
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

int CTabLayoutUI::GetCurSel() const
{
    return m_iCurSel;
}

// Shows one page and hides the rest. Choosing the current page again succeeds without a
// notification, and an index out of range fails and changes nothing.
bool CTabLayoutUI::SelectItem(int index)
{
    if (index < 0 || index >= GetCount())
        return false;
    if (index == m_iCurSel)
        return true;
    int old = m_iCurSel;
    m_iCurSel = index;
    for (int i = 0; i < GetCount(); ++i)
        m_items[i]->SetVisible(i == index);
    NeedUpdate();
    if (m_pManager) {
        // The focused control may be on the page that was just hidden, so the focus is dropped
        // before listeners hear of the change.
        m_pManager->SetFocus(nullptr);
        m_pManager->SendNotify(this, L"tabselect", static_cast<WPARAM>(m_iCurSel), static_cast<LPARAM>(old));
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control)
{
    int index = GetItemIndex(control);
    return index >= 0 && SelectItem(index);
}

void CTabLayoutUI::SetPos(RECT rc, bool needInvalidate)
{
    CControlUI::SetPos(rc, needInvalidate);
    RECT inner = Deflate(m_rcItem, m_rcInset);
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* c = m_items[i];
        if (!c->IsVisible())
            continue;
        if (c->IsFloat()) {
            SetFloatPos(static_cast<int>(i));
            continue;
        }
        RECT p = c->GetPadding();
        RECT r = Deflate(inner, p);
        // A size of 0 fills the area on that axis, and other sizes are kept within the page's
        // limits: an estimate of 300 with a maximum of 250 gives 250.
        SIZE sz = c->EstimateSize(SIZE{r.right - r.left, r.bottom - r.top});
        if (sz.cx > 0)
            r.right = r.left + Clamp(sz.cx, c->GetMinWidth(), c->GetMaxWidth());
        if (sz.cy > 0)
            r.bottom = r.top + Clamp(sz.cy, c->GetMinHeight(), c->GetMaxHeight());
        c->SetPos(r, false);
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"selectedid") == 0) {
        int index = static_cast<int>(wcstol(value, nullptr, 10));
        // The pages must have been added before this attribute is applied; an index without a page
        // is ignored.
        if (index >= 0 && index < GetCount()) {
            // The skin's choice is no user action: no notification.
            m_iCurSel = index;
            for (int i = 0; i < GetCount(); ++i)
                m_items[i]->SetVisible(i == index);
        }
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

} // namespace DuiLib
