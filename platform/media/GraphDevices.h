// Capture devices of the media graph: cameras and microphones from
// GStreamer's device monitor, or the test sources when KIRAVO_MEDIA=test.
// One enumeration gives both the names and the devices to open, so an index
// from a listing opens the device listed there.
//
// Not done here: hot-plug notifications and devices other than cameras
// (v4l2) and microphones.
#pragma once

#include "platform/media/GstStart.h"
#include <memory>
#include <string>
#include <vector>

namespace platform::media {

enum class GraphDeviceKind { kCamera, kMicrophone };

// A device's adjustable control (brightness, contrast, ...).
struct GraphControl
{
    std::string name; // UTF-8
    int minimum = 0;
    int maximum = 0;
    int value = 0;
};

class CGraphDevice
{
public:
    CGraphDevice();
    ~CGraphDevice();
    CGraphDevice(const CGraphDevice&);
    CGraphDevice& operator=(const CGraphDevice&);

    // Display name, UTF-8.
    const std::string& Name() const { return m_name; }

    struct Impl;
    const Impl* GetImpl() const { return m_impl.get(); }

private:
    friend std::vector<CGraphDevice> EnumerateGraphDevices(GraphDeviceKind kind);
    std::string m_name;
    std::shared_ptr<Impl> m_impl;
};

// The devices of a kind, in a stable order: the test sources under
// KIRAVO_MEDIA=test, else the monitor's devices with a name (cameras: v4l2).
std::vector<CGraphDevice> EnumerateGraphDevices(GraphDeviceKind kind);

// The device's controls with their current values; empty when it offers none
// or cannot be opened.
std::vector<GraphControl> ReadDeviceControls(const CGraphDevice& device);
// Sets one control by name; false when the device has no such control.
bool WriteDeviceControl(const CGraphDevice& device, const std::string& name, int value);

} // namespace platform::media
