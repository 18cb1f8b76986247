// The skin tags of the list controls: "KRListEx", "KRPageCtrl",
// "KRStudentList" and "MicList".
#pragma once

#include "platform/ui/UIControl.h"

// A new control for the tag (compared without regard to case); null when the
// tag is none of these. The caller (the skin builder) owns the result.
DuiLib::CControlUI* CreateListsControl(LPCTSTR tag);
