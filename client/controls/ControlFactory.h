// The one entry through which windows build the client's own controls from
// their skin tags (their CreateControl callback).
#pragma once

#include "platform/ui/UIControl.h"

// A new control for any own tag (compared without regard to case); null for
// every other tag. The caller (the skin builder) owns the result.
DuiLib::CControlUI* CreateClientControl(LPCTSTR tag);
