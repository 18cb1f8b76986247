// CreateClientControl: asks each group of controls in turn.
#include "client/controls/ControlFactory.h"

#include "client/controls/ListsControls.h"
#include "client/controls/MiscControls.h"
#include "client/controls/PaintControls.h"

// Asks the list, paint and misc creators in that order and returns the first control made, so the
// earlier group wins a shared tag.
DuiLib::CControlUI* CreateClientControl(LPCTSTR tag)
{
    if (!tag)
        return nullptr;
    for (auto create : {&CreateListsControl, &CreatePaintControl, &CreateMiscControl}) {
        if (DuiLib::CControlUI* control = create(tag))
            return control;
    }
    return nullptr;
}
