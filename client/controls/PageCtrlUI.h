// CPageCtrlUI: a numbered pager: previous and next buttons around a window of
// page buttons with ellipses; reports the chosen page with "pageclick".
#pragma once

#include "platform/ui/UIContainer.h"

#include <string>
#include <vector>

namespace DuiLib {
class CButtonUI;
class COptionUI;
} // namespace DuiLib

class CPageCtrlUI : public DuiLib::CContainerUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoInit() override;
    void DoEvent(DuiLib::TEventUI& event) override;
    SIZE EstimateSize(SIZE available) override;

    // Refuses n below 1; otherwise shows up to maxpages buttons for n pages and
    // goes back to page 1.
    bool SetTotalPages(int n);
    // 1-based; 0 before any page was chosen.
    int GetCurrentPage() const { return m_currentPage; }
    int GetTotalPages() const { return m_totalPages; }
    int GetVisibleCount() const { return m_visibleCount; }
    int GetSelectedIndex() const { return m_selectedIndex; }
    // The number button at index i (null outside the built buttons).
    DuiLib::COptionUI* GetNumberButton(int i) const;
    DuiLib::CButtonUI* GetPrevButton() const { return m_prev; }
    DuiLib::CButtonUI* GetNextButton() const { return m_next; }
    // Choose the number button at index i as a click would.
    void ChooseButton(int index);

private:
    bool OnPrevNotify(void* param);
    bool OnNextNotify(void* param);
    bool OnNumberNotify(void* param);

    void SetButtonPage(int index, int page);
    void SetButtonEllipsis(int index);
    bool IsEllipsis(int index) const;
    int PageOf(int index) const;
    void LayoutFromStart();
    void SelectButton(int index, bool triggerEvent);

    DuiLib::CContainerUI* m_layout = nullptr; // owned by this container
    DuiLib::CButtonUI* m_prev = nullptr;      // owned by m_layout
    DuiLib::CButtonUI* m_next = nullptr;
    std::vector<DuiLib::COptionUI*> m_numbers;
    int m_maxPages = 1;
    int m_visibleCount = 1;
    int m_totalPages = 1;
    int m_currentPage = 0;
    int m_selectedIndex = -1;
    std::wstring m_frontAttr;
    std::wstring m_backAttr;
    std::wstring m_numAttr;
};
