// Inside the media graph layer only: what a device is on GStreamer.
#pragma once

#include "platform/media/GraphDevices.h"
#include "platform/media/SoundDevice.h"

#include <gst/gst.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::media {

struct CGraphDevice::Impl
{
    ~Impl()
    {
        if (device)
            gst_object_unref(device);
    }
    // A monitor device, or null for a test source made from `factory`.
    GstDevice* device = nullptr;
    // Microphones: the sound layer's own entry, so both layers open by one list.
    SoundDevice sound;
    std::string factory;
    std::vector<std::pair<std::string, std::string>> properties;
};

// A fresh source element for the device (floating reference), or null.
GstElement* CreateDeviceElement(const CGraphDevice& device, const std::string& name);

} // namespace platform::media
