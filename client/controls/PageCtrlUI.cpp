// CPageCtrlUI: button layout and the renumbering when a page is chosen.
#include "client/controls/PageCtrlUI.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIManager.h"

#include <algorithm>
#include <cwchar>
#include <cstdlib>

namespace {

// Shows a long range of pages on a fixed row of number buttons between a previous and a next
// button. DoInit builds the buttons, LayoutFromStart labels them for a new total, and ChooseButton
// relabels them around a chosen page. Clicks, the previous and next buttons and the selection made
// by LayoutFromStart all lead to ChooseButton, which updates the selected index and current page
// and sends "pageclick". A button's page is kept only as its text, which PageOf reads back.
constexpr wchar_t kEllipsis[] = L"\u2026";
// The renumbering keeps the first and last page and two ellipses around the
// chosen one; with fewer buttons than this and more pages than buttons the
// pager shows a run of consecutive pages around the chosen one instead.
constexpr int kMinButtonsForEllipses = 6;

} // namespace

LPCTSTR CPageCtrlUI::GetClass() const
{
    return L"PageCtrlUI";
}

void* CPageCtrlUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"PageCtrl") == 0)
        return this;
    return CContainerUI::GetInterface(name);
}

void CPageCtrlUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    // Zero, a negative value or text that is no number becomes 1, so there is at least one number
    // button.
    if (wcscmp(name, L"maxpages") == 0)
        m_maxPages = std::max(1, static_cast<int>(wcstol(value, nullptr, 10)));
    else if (wcscmp(name, L"frontattr") == 0)
        m_frontAttr = value;
    else if (wcscmp(name, L"backattr") == 0)
        m_backAttr = value;
    else if (wcscmp(name, L"numattr") == 0)
        m_numAttr = value;
    else
        CContainerUI::SetAttribute(name, value);
}

SIZE CPageCtrlUI::EstimateSize(SIZE available)
{
    return CControlUI::EstimateSize(available);
}

void CPageCtrlUI::DoEvent(DuiLib::TEventUI& event)
{
    if (!IsMouseEnabled() && event.Type > DuiLib::UIEVENT__MOUSEBEGIN && event.Type < DuiLib::UIEVENT__MOUSEEND) {
        if (m_pParent)
            m_pParent->DoEvent(event);
        return;
    }
    CContainerUI::DoEvent(event);
}

void CPageCtrlUI::DoInit()
{
    // A second call would build a second set of buttons. The attributes are read below, so they
    // must be set before the first call.
    if (m_layout)
        return;
    using namespace DuiLib;
    auto* layout = new CHorizontalLayoutUI();
    layout->SetMouseEnabled(false);
    Add(layout);
    m_layout = layout;

    m_prev = new CButtonUI();
    m_prev->ApplyAttributeList(m_frontAttr.c_str());
    m_prev->OnNotify += MakeDelegate(this, &CPageCtrlUI::OnPrevNotify);
    layout->Add(m_prev);
    for (int i = 0; i < m_maxPages; ++i) {
        auto* option = new COptionUI();
        option->ApplyAttributeList(m_numAttr.c_str());
        option->OnNotify += MakeDelegate(this, &CPageCtrlUI::OnNumberNotify);
        layout->Add(option);
        m_numbers.push_back(option);
    }
    m_next = new CButtonUI();
    m_next->ApplyAttributeList(m_backAttr.c_str());
    m_next->OnNotify += MakeDelegate(this, &CPageCtrlUI::OnNextNotify);
    layout->Add(m_next);
    // The two empty controls at the ends share the spare width, which centres the buttons between
    // them.
    layout->AddAt(new CControlUI(), 0);
    layout->Add(new CControlUI());

    // Starts with as many pages as buttons. This overwrites an earlier total, so SetTotalPages has
    // to come after DoInit.
    m_visibleCount = m_maxPages;
    m_totalPages = m_maxPages;
    LayoutFromStart();
}

DuiLib::COptionUI* CPageCtrlUI::GetNumberButton(int i) const
{
    return i >= 0 && i < static_cast<int>(m_numbers.size()) ? m_numbers[i] : nullptr;
}

bool CPageCtrlUI::SetTotalPages(int n)
{
    if (n < 1)
        return false;
    if (n != m_totalPages) {
        // Three pages on eight buttons show the first three and hide the rest; twenty pages show
        // all eight.
        m_visibleCount = std::min(n, static_cast<int>(m_numbers.size()));
        for (size_t i = 0; i < m_numbers.size(); ++i)
            m_numbers[i]->SetVisible(static_cast<int>(i) < m_visibleCount);
        m_totalPages = n;
    }
    m_currentPage = 1;
    LayoutFromStart();
    return true;
}

void CPageCtrlUI::SetButtonPage(int index, int page)
{
    if (index < 0 || index >= m_visibleCount)
        return;
    m_numbers[index]->SetText(std::to_wstring(page));
    // The button may have been an ellipsis before, which is disabled.
    m_numbers[index]->SetEnabled(true);
}

void CPageCtrlUI::SetButtonEllipsis(int index)
{
    if (index < 0 || index >= m_visibleCount)
        return;
    m_numbers[index]->SetText(kEllipsis);
    // Disabled so that it cannot be clicked; ChooseButton turns an ellipsis away as well.
    m_numbers[index]->SetEnabled(false);
}

bool CPageCtrlUI::IsEllipsis(int index) const
{
    return index >= 0 && index < m_visibleCount && m_numbers[index]->GetText() == kEllipsis;
}

int CPageCtrlUI::PageOf(int index) const
{
    if (index < 0 || index >= m_visibleCount || IsEllipsis(index))
        return -1;
    // Relies on the label being a bare number: any word put before it would make this 0.
    return static_cast<int>(wcstol(m_numbers[index]->GetText().c_str(), nullptr, 10));
}

void CPageCtrlUI::SelectButton(int index, bool triggerEvent)
{
    if (index < 0 || index >= m_visibleCount)
        return;
    m_numbers[index]->Selected(true, triggerEvent);
}

void CPageCtrlUI::LayoutFromStart()
{
    const int v = m_visibleCount;
    const int t = m_totalPages;
    if (v < t && v < kMinButtonsForEllipses) {
        for (int i = 0; i < v; ++i)
            SetButtonPage(i, i + 1);
        if (m_currentPage >= 1 && m_currentPage <= v)
            SelectButton(m_currentPage - 1, true);
        return;
    }
    if (v < t) {
        // With 8 buttons and 20 pages this gives 1 2 3 4 5 6 … 20.
        for (int i = 0; i <= v - 3; ++i)
            SetButtonPage(i, i + 1);
        SetButtonEllipsis(v - 2);
        SetButtonPage(v - 1, t);
    } else {
        for (int i = 0; i < v; ++i)
            SetButtonPage(i, i + 1);
    }
    const int a = m_currentPage;
    if (a >= 1 && a <= t) {
        int index;
        if (v >= t || a <= v - 2)
            index = a - 1;
        else if (t - a + 1 > v - 2)
            index = v - 3;
        else
            index = v - 1 - (t - a);
        // The option's "selectchanged" comes back as a choice of this button.
        if (index >= 0 && index < v && !IsEllipsis(index))
            SelectButton(index, true);
    }
}

void CPageCtrlUI::ChooseButton(int a)
{
    const int v = m_visibleCount;
    const int t = m_totalPages;
    // Previous on the first button and next on the last arrive as -1 and v and stop here. The test
    // against m_selectedIndex also ends the round trip when SelectButton below reports its own
    // selection.
    if (a < 0 || a >= v || a == m_selectedIndex || IsEllipsis(a))
        return;
    int newIndex = a;
    if (v < t && v < kMinButtonsForEllipses) {
        // Too few buttons for the ellipses: a run of consecutive pages around
        // the chosen one.
        int page = PageOf(a);
        // With 5 buttons and 9 pages, choosing page 5 gives first = 3, the run 3 to 7 and index 2.
        // Page 9 is clamped to first = 5, the run 5 to 9 and index 4.
        int first = std::clamp(page - v / 2, 1, t - v + 1);
        for (int i = 0; i < v; ++i)
            SetButtonPage(i, first + i);
        newIndex = page - first;
    } else {
        const int e = PageOf(a);
        bool renumber = true;
        // A page next to an ellipsis moves one place away from it, so that its neighbour on that
        // side becomes visible. From six buttons on, no button lies beside both ellipses, so one
        // direction is enough. The first and last buttons keep their place.
        if (a > 0 && IsEllipsis(a - 1)) {
            if (a != v - 1) {
                SetButtonPage(a, e - 1);
                newIndex = a + 1;
            } else {
                newIndex = a;
            }
        } else if (a < v - 1 && IsEllipsis(a + 1)) {
            if (a != 0) {
                SetButtonPage(a, e + 1);
                newIndex = a - 1;
            } else {
                newIndex = 0;
            }
        } else {
            newIndex = a;
            renumber = false;
        }
        // Button a now holds the right number, and the others are counted outwards from it. From 1
        // 2 3 4 5 6 … 20, choosing 6 at index 5 writes 7 there and yields 1 … 4 5 6 7 … 20 with
        // index 4 selected.
        if (renumber) {
            int page = PageOf(a);
            for (int i = a - 1; i >= 1; --i)
                SetButtonPage(i, --page);
            // An ellipsis is set only where pages are left out: a 2 right after page 1 stays, as
            // does t - 1 right before the last page.
            if (PageOf(1) != 2)
                SetButtonEllipsis(1);
            page = PageOf(a);
            for (int i = a + 1; i <= v - 2; ++i)
                SetButtonPage(i, ++page);
            if (PageOf(v - 2) != t - 1)
                SetButtonEllipsis(v - 2);
        }
    }
    if (IsEllipsis(newIndex) || PageOf(newIndex) < 1)
        return;
    int old = m_selectedIndex;
    // Both fields must be set before SelectButton, whose "selectchanged" can re-enter this method
    // and has to find the index already current.
    m_selectedIndex = newIndex;
    m_currentPage = PageOf(newIndex);
    // Without an option group the old button would stay selected beside the new one.
    if (old >= 0 && old != newIndex && old < static_cast<int>(m_numbers.size()))
        m_numbers[old]->Selected(false, false);
    SelectButton(newIndex, true);
    // Sent even when the index stays the same, since renumbering can put a new page on that
    // button. It can also follow SetTotalPages, not just a click.
    if (m_pManager)
        m_pManager->SendNotify(this, L"pageclick");
}

bool CPageCtrlUI::OnPrevNotify(void* param)
{
    auto* msg = static_cast<DuiLib::TNotifyUI*>(param);
    // Steps by button, not by page number; ChooseButton renumbers when the step lands beside an
    // ellipsis.
    if (msg->sType == L"click" && m_selectedIndex >= 0)
        ChooseButton(m_selectedIndex - 1);
    return true;
}

bool CPageCtrlUI::OnNextNotify(void* param)
{
    auto* msg = static_cast<DuiLib::TNotifyUI*>(param);
    if (msg->sType == L"click" && m_selectedIndex >= 0)
        ChooseButton(m_selectedIndex + 1);
    return true;
}

bool CPageCtrlUI::OnNumberNotify(void* param)
{
    auto* msg = static_cast<DuiLib::TNotifyUI*>(param);
    if (msg->sType != L"selectchanged")
        return true;
    auto* option = static_cast<DuiLib::COptionUI*>(msg->pSender);
    // A group also reports the button it unselected; only a selection is a choice.
    if (!option || !option->IsSelected())
        return true;
    auto it = std::find(m_numbers.begin(), m_numbers.end(), option);
    if (it != m_numbers.end())
        ChooseButton(static_cast<int>(it - m_numbers.begin()));
    return true;
}
