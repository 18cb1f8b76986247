// Builds the paint controls from their skin tags.
#pragma once

#include "platform/ui/UIControl.h"

// "PaintControl" and "ImagePaintControl" (any case); null for any other tag.
// The caller (the skin builder) owns the control.
DuiLib::CControlUI* CreatePaintControl(LPCTSTR tag);
