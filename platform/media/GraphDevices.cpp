// Device listing for the media graph: the device monitor's cameras and
// microphones, or the fixed test sources, and the controls of a camera.
#include "platform/media/GraphDevicesImpl.h"

#include "platform/media/GraphPipeline.h"
#include "platform/media/SoundBackend.h"

#include <gst/video/colorbalance.h>

#include <cstdlib>
#include <cstring>

namespace platform::media {

namespace {

struct TestSource
{
    const char* name;
    const char* factory;
    std::vector<std::pair<std::string, std::string>> properties;
};

// The test sources stand where real devices would; the second camera has a
// name outside ASCII so the wide names at the exports are exercised.
const std::vector<TestSource>& TestCameras()
{
    static const std::vector<TestSource> cameras = {
        {"Kiravo Test Camera", "videotestsrc", {{"pattern", "smpte"}, {"is-live", "true"}}},
        {"Kiravo Testkamera \xC3\x9C" "ber 2", "videotestsrc", {{"pattern", "red"}, {"is-live", "true"}}},
    };
    return cameras;
}

bool IsV4l2(GstDevice* device)
{
    GstStructure* props = gst_device_get_properties(device);
    if (!props)
        return false;
    const char* api = gst_structure_get_string(props, "device.api");
    bool v4l2 = api && strcmp(api, "v4l2") == 0;
    gst_structure_free(props);
    return v4l2;
}

// Opens the camera's element far enough to read its controls (state READY).
GstElement* OpenForControls(const CGraphDevice& device)
{
    GstElement* element = CreateDeviceElement(device, "controls");
    if (!element)
        return nullptr;
    gst_object_ref_sink(element);
    if (gst_element_set_state(element, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE || !GST_IS_COLOR_BALANCE(element)) {
        gst_element_set_state(element, GST_STATE_NULL);
        gst_object_unref(element);
        return nullptr;
    }
    return element;
}

void CloseForControls(GstElement* element)
{
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
}

} // namespace

CGraphDevice::CGraphDevice() = default;
CGraphDevice::~CGraphDevice() = default;
CGraphDevice::CGraphDevice(const CGraphDevice&) = default;
CGraphDevice& CGraphDevice::operator=(const CGraphDevice&) = default;

std::vector<CGraphDevice> EnumerateGraphDevices(GraphDeviceKind kind)
{
    std::vector<CGraphDevice> out;
    if (!StartGStreamer(nullptr))
        return out;
    if (kind == GraphDeviceKind::kMicrophone) {
        // The sound layer's list, in its order: a microphone index names the
        // same device for the recorder as for the audio library's capture.
        for (SoundDevice& sound : ListSoundDevices(SoundDirection::Capture)) {
            CGraphDevice device;
            device.m_name = sound.name;
            device.m_impl = std::make_shared<CGraphDevice::Impl>();
            device.m_impl->sound = std::move(sound);
            out.push_back(std::move(device));
        }
        return out;
    }
    if (UseTestMedia()) {
        for (const TestSource& source : TestCameras()) {
            CGraphDevice device;
            device.m_name = source.name;
            device.m_impl = std::make_shared<CGraphDevice::Impl>();
            device.m_impl->factory = source.factory;
            device.m_impl->properties = source.properties;
            out.push_back(std::move(device));
        }
        return out;
    }

    GstDeviceMonitor* monitor = gst_device_monitor_new();
    // Other providers (PipeWire) hide the v4l2 devices unless asked for all.
    gst_device_monitor_set_show_all_devices(monitor, TRUE);
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    if (!gst_device_monitor_start(monitor)) {
        gst_object_unref(monitor);
        return out;
    }
    GList* devices = gst_device_monitor_get_devices(monitor);
    gst_device_monitor_stop(monitor);
    // The monitor lists the newest first; the list is turned round so the
    // order stays the same while devices come and go at the end.
    devices = g_list_reverse(devices);
    for (GList* item = devices; item; item = item->next) {
        auto* gstDevice = GST_DEVICE(item->data);
        gchar* name = gst_device_get_display_name(gstDevice);
        bool usable = name && *name && IsV4l2(gstDevice);
        if (usable) {
            CGraphDevice device;
            device.m_name = name;
            device.m_impl = std::make_shared<CGraphDevice::Impl>();
            device.m_impl->device = GST_DEVICE(gst_object_ref(gstDevice));
            out.push_back(std::move(device));
        }
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    return out;
}

GstElement* CreateDeviceElement(const CGraphDevice& device, const std::string& name)
{
    const CGraphDevice::Impl* impl = device.GetImpl();
    if (!impl)
        return nullptr;
    if (impl->sound.impl) {
        GstElement* element = impl->sound.impl->CreateElement();
        if (element)
            gst_object_set_name(GST_OBJECT(element), name.c_str());
        return element;
    }
    if (impl->device)
        return gst_device_create_element(impl->device, name.c_str());
    GstElement* element = gst_element_factory_make(impl->factory.c_str(), name.c_str());
    if (!element)
        return nullptr;
    for (const auto& [property, value] : impl->properties)
        gst_util_set_object_arg(G_OBJECT(element), property.c_str(), value.c_str());
    return element;
}

std::vector<GraphControl> ReadDeviceControls(const CGraphDevice& device)
{
    std::vector<GraphControl> out;
    GstElement* element = OpenForControls(device);
    if (!element)
        return out;
    GstColorBalance* balance = GST_COLOR_BALANCE(element);
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        GraphControl control;
        control.name = channel->label ? channel->label : "";
        control.minimum = channel->min_value;
        control.maximum = channel->max_value;
        control.value = gst_color_balance_get_value(balance, channel);
        out.push_back(std::move(control));
    }
    CloseForControls(element);
    return out;
}

bool WriteDeviceControl(const CGraphDevice& device, const std::string& name, int value)
{
    GstElement* element = OpenForControls(device);
    if (!element)
        return false;
    bool found = false;
    GstColorBalance* balance = GST_COLOR_BALANCE(element);
    for (const GList* item = gst_color_balance_list_channels(balance); item; item = item->next) {
        auto* channel = GST_COLOR_BALANCE_CHANNEL(item->data);
        if (channel->label && name == channel->label) {
            gst_color_balance_set_value(balance, channel, value);
            found = true;
            break;
        }
    }
    CloseForControls(element);
    return found;
}

} // namespace platform::media
