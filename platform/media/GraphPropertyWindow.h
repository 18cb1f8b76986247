// A device's property page: a small modal window of the UI layer that shows
// the device's controls as sliders (changes apply at once) and closes with
// its button. Stands in for a camera driver's own property pages.
//
// Not done here: controls other than the device's colour balance (the ones
// GStreamer offers for every camera), and pages of other devices.
#pragma once

#include "platform/media/GraphDevices.h"

namespace platform::media {

// Runs the modal window on the calling (UI) thread until it is closed; true
// once it was shown and closed, false when it could not be made.
bool ShowDevicePropertyWindow(const CGraphDevice& device);

// The window's class name, for finding it while it is open.
inline constexpr const wchar_t* kDevicePropertyWindowClass = L"__KRDevicePropWnd__";

} // namespace platform::media
