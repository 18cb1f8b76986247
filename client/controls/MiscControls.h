// The skin builder's entry for the emoticon grid, the hosted window container,
// the small controls and the upward-opening combo box.
#pragma once

#include "platform/ui/UIControl.h"

// The control for a skin tag (compared without regard to case); null when the
// tag is none of this group's.
DuiLib::CControlUI* CreateMiscControl(LPCTSTR tag);
