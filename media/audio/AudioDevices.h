// The lists of capture and playback devices. One list serves both showing
// the names and opening a device, so a listed index opens that device.
#pragma once

#include "platform/media/SoundDevice.h"

#include <string>
#include <vector>

struct AudioDeviceEntry
{
    int index = 0;                      // position in the list when added
    platform::media::SoundDevice device; // name (UTF-8) and what opens it
};

void EnumCaptureDevices(std::vector<AudioDeviceEntry>& list);
void EnumPlaybackDevices(std::vector<AudioDeviceEntry>& list);

// Append the names in list order; return the list's count.
int GetCaptureDeviceNames(std::vector<std::string>& names);
int GetPlaybackDeviceNames(std::vector<std::string>& names);

// The entry at index, or null (the default device) when outside the list.
const platform::media::SoundDevice* DeviceAt(const std::vector<AudioDeviceEntry>& list, int index);
