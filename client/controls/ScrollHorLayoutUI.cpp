// The sideways scrolling layout. The bars themselves are the container's: a
// horizontal one appears when the children need more width than there is.
#include "client/controls/ScrollHorLayoutUI.h"

#include <cwchar>

using namespace DuiLib;

namespace {

// Turns keys and the wheel into sideways scrolling while the horizontal bar is visible and
// enabled. Events that DoEvent uses end there; the others, and all of them when the bar cannot be
// used, go on to the base layout.
constexpr wchar_t kKeyPrior = 0x21;
constexpr wchar_t kKeyNext = 0x22;
constexpr wchar_t kKeyEnd = 0x23;
constexpr wchar_t kKeyHome = 0x24;
constexpr wchar_t kKeyLeft = 0x25;
constexpr wchar_t kKeyUp = 0x26;
constexpr wchar_t kKeyRight = 0x27;
constexpr wchar_t kKeyDown = 0x28;

} // namespace

LPCTSTR CScrollHorLayoutUI::GetClass() const
{
    return L"ScrollHorLayoutUI";
}

void* CScrollHorLayoutUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ScrollHorLayout") == 0)
        return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

void CScrollHorLayoutUI::DoEvent(TEventUI& event)
{
    CScrollBarUI* bar = GetHorizontalScrollBar();
    if (bar && bar->IsVisible() && bar->IsEnabled()) {
        if (event.Type == UIEVENT_KEYDOWN) {
            switch (event.chKey) {
            // The left and right keys move by a whole page, like Page Up and Page Down; the
            // smaller line step is on the up and down keys.
            case kKeyPrior:
            case kKeyLeft:
                PageLeft();
                return;
            case kKeyNext:
            case kKeyRight:
                PageRight();
                return;
            case kKeyHome:
                HomeLeft();
                return;
            case kKeyEnd:
                EndRight();
                return;
            case kKeyUp:
                LineLeft();
                return;
            case kKeyDown:
                LineRight();
                return;
            // Other keys leave just the switch and reach the base class below.
            default:
                break;
            }
        } else if (event.Type == UIEVENT_SCROLLWHEEL) {
            // The low word carries the direction: 0 goes left, anything else right.
            if (LOWORD(event.wParam) == 0)
                LineLeft();
            else
                LineRight();
            return;
        }
    }
    CHorizontalLayoutUI::DoEvent(event);
}
