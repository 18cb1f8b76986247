// The skin builder makes this group's controls from their tags.
#include "MiscTestSupport.h"

#include <cwctype>

namespace {

using namespace DuiLib;

// Builds one window whose markup holds one element for each of twelve tags, then checks that the
// control behind each element reports the expected class and answers to its interface name. The
// table drives both halves: its index becomes the element's name, t0 to t11, and the same index
// finds the control again. Direct calls to CreateMiscControl at the end cover names it must
// refuse.
TEST(MiscSkin, EveryTagBuildsItsControlWhateverItsCase)
{
    uitest::Watchdog watchdog{30};
    const struct
    {
        const wchar_t* tag;
        const wchar_t* className;
        const wchar_t* interfaceName;
    } tags[] = {
        {L"EmotionList", L"EmotionListUI", L"EmotionList"},
        {L"WinContainer", L"WinContainerUI", L"WinContainer"},
        {L"KRHintEdit", L"HintEditUI", L"HintEdit"},
        {L"ActSlider", L"ActSliderUI", L"ActSlider"},
        {L"MidEllipsisLabel", L"MidEllipsisLabelUI", L"MidEllipsisLabel"},
        {L"TipFlashBtn", L"TipFlashBtnUI", L"TipFlashBtn"},
        {L"OneClickBtn", L"OneClickBtnUI", L"OneClickBtn"},
        {L"PosVerLayout", L"PosVerLayoutUI", L"PosVerLayout"},
        {L"PosHorLayout", L"PosHorLayoutUI", L"PosHorLayout"},
        {L"ScrollHorLayout", L"ScrollHorLayoutUI", L"ScrollHorLayout"},
        {L"ShapeElement", L"ShapeElementUI", L"ShapeElement"},
        {L"KRListupCombo", L"KRListupComboUI", L"KRListupCombo"},
    };
    std::wstring body = L"<VerticalLayout>";
    for (size_t i = 0; i < std::size(tags); ++i) {
        std::wstring tag = tags[i].tag;
        // Odd indexes are lowered, so WinContainer (1) is looked up as "wincontainer" while
        // EmotionList (0) keeps its capitals.
        if (i % 2) // half of them written in lower case
            for (wchar_t& c : tag)
                c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        // ShapeElement is a list item and gets a List around it. Both spellings are compared
        // because its place in the table decides its case; at index 10 it keeps its capitals.
        if (tag == L"ShapeElement" || tag == L"shapeelement")
            body += L"<List><" + tag + L" name=\"t" + std::to_wstring(i) + L"\" /></List>";
        else if (i == 0)
            body += L"<" + tag + L" name=\"t0\" imagefolder=\"Emotion\" column=\"10\" />";
        else
            body += L"<" + tag + L" name=\"t" + std::to_wstring(i) + L"\" />";
    }
    body += L"</VerticalLayout>";
    misctest::SkinWindow wnd(body, 600, 800);
    HWND hwnd = misctest::Open(wnd);
    ASSERT_NE(hwnd, nullptr);
    for (size_t i = 0; i < std::size(tags); ++i) {
        CControlUI* control = wnd.GetPaintManager()->FindControl(L"t" + std::to_wstring(i));
        ASSERT_NE(control, nullptr) << i;
        EXPECT_STREQ(control->GetClass(), tags[i].className);
        EXPECT_EQ(control->GetInterface(tags[i].interfaceName), control) << i;
    }
    // A tag outside this group, a tag one letter short and a null name must each give null.
    EXPECT_EQ(CreateMiscControl(L"Button"), nullptr);
    EXPECT_EQ(CreateMiscControl(L"EmotionLis"), nullptr);
    EXPECT_EQ(CreateMiscControl(nullptr), nullptr);
    DestroyWindow(hwnd);
}

} // namespace
