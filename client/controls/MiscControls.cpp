// Skin tags of the emoticon grid, the hosted window container, the small
// controls and the upward-opening combo box.
#include "client/controls/MiscControls.h"

#include "client/controls/ActSliderUI.h"
#include "client/controls/EmotionListUI.h"
#include "client/controls/HintEditUI.h"
#include "client/controls/KRListupComboUI.h"
#include "client/controls/MidEllipsisLabelUI.h"
#include "client/controls/OneClickBtnUI.h"
#include "client/controls/PosHorLayoutUI.h"
#include "client/controls/PosVerLayoutUI.h"
#include "client/controls/ScrollHorLayoutUI.h"
#include "client/controls/ShapeElementUI.h"
#include "client/controls/TextFlashBtnUI.h"
#include "client/controls/WinContainerUI.h"

using namespace DuiLib;

namespace {

// Looks a skin tag up in a table and calls the maker stored beside it. Make has the same return
// type for every class, which lets different controls share one function pointer type;
// CreateMiscControl walks the rows and runs the maker of the matching one only, so no other
// control is built.
template <class T>
CControlUI* Make()
{
    return new T; // the skin builder hands it to its parent, which owns it
}

struct TagEntry
{
    const wchar_t* tag;
    CControlUI* (*make)();
};

// A further control needs just its include and a row here. Rows are tried from the top, so of two
// equal tags the upper one would win.
const TagEntry kTags[] = {
    {L"EmotionList", &Make<CEmotionListUI>},
    {L"WinContainer", &Make<CWinContainerUI>},
    {L"KRHintEdit", &Make<CHintEditUI>},
    {L"ActSlider", &Make<CActSliderUI>},
    {L"MidEllipsisLabel", &Make<CMidEllipsisLabelUI>},
    {L"TipFlashBtn", &Make<CTextFlashBtnUI>},
    {L"OneClickBtn", &Make<COneClickBtnUI>},
    {L"PosVerLayout", &Make<CPosVerLayoutUI>},
    {L"PosHorLayout", &Make<CPosHorLayoutUI>},
    {L"ScrollHorLayout", &Make<CScrollHorLayoutUI>},
    {L"ShapeElement", &Make<CShapeElementUI>},
    {L"KRListupCombo", &Make<CKRListupComboUI>},
};

} // namespace

CControlUI* CreateMiscControl(LPCTSTR tag)
{
    if (!tag)
        return nullptr;
    for (const TagEntry& entry : kTags) {
        if (EqualsNoCase(tag, entry.tag))
            return entry.make();
    }
    return nullptr;
}
