// CMicSeqWnd: the presenter's popup list of the microphone queue (applying,
// invited and speaking participants). The presenter's decision for one of
// them goes back to the main window as WM_CLASSROOM_MIC_STATE.
#pragma once

#include "client/core/ParticipantRecord.h"
#include "platform/ui/WindowImplBase.h"

#include <vector>

class CMicSeqWnd : public DuiLib::WindowImplBase
{
public:
    static constexpr const wchar_t* kClassName = L"__KiravoMicSeqWnd__";
    // Rows shown before the list scrolls, and their height.
    static constexpr int kVisibleRows = 5;
    static constexpr int kRowHeight = 26;

    CMicSeqWnd();
    ~CMicSeqWnd() override;

    // The popup "MicListWnd" (style 0x96000000, a tool window) owned by `owner`, at the default place.
    HWND CreateMicSeqWindow(HWND owner);

    LPCTSTR GetWindowClassName() const override { return kClassName; }
    void OnFinalMessage(HWND hwnd) override; // deletes the window object

    int GetFillCount() const { return m_fills; }
    // The client height that shows `rows` rows (at most five, a longer queue scrolls).
    static int ClientHeightFor(int rows);

protected:
    DuiLib::CDuiString GetSkinFolder() override { return L"skin\\"; }
    DuiLib::CDuiString GetSkinFile() override { return L"MicSeqWnd.xml"; }
    void InitWindow() override;
    DuiLib::CControlUI* CreateControl(LPCTSTR className) override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;

private:
    void FillQueue(const std::vector<ParticipantRecord>& queue);

    HWND m_parent = nullptr;
    int m_fills = 0;
};
