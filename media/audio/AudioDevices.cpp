// Capture and playback device lists of the audio library.
#include "media/audio/AudioDevices.h"

namespace {

// Turns the platform's sound devices for one direction into numbered entries, from which names are
// listed or a device is looked up. The list is cleared first, so each index equals the entry's
// position, from 0.
void Enum(platform::media::SoundDirection direction, std::vector<AudioDeviceEntry>& list)
{
    list.clear();
    for (auto& device : platform::media::ListSoundDevices(direction))
        list.push_back({static_cast<int>(list.size()), std::move(device)});
}

int Names(platform::media::SoundDirection direction, std::vector<std::string>& names)
{
    std::vector<AudioDeviceEntry> list;
    Enum(direction, list);
    for (const auto& entry : list)
        names.push_back(entry.device.name);
    // Counts this list alone: with two names already in the vector and three devices, the vector
    // ends at five and the result is 3.
    return static_cast<int>(list.size());
}

} // namespace

void EnumCaptureDevices(std::vector<AudioDeviceEntry>& list)
{
    Enum(platform::media::SoundDirection::Capture, list);
}

void EnumPlaybackDevices(std::vector<AudioDeviceEntry>& list)
{
    Enum(platform::media::SoundDirection::Playback, list);
}

int GetCaptureDeviceNames(std::vector<std::string>& names)
{
    return Names(platform::media::SoundDirection::Capture, names);
}

int GetPlaybackDeviceNames(std::vector<std::string>& names)
{
    return Names(platform::media::SoundDirection::Playback, names);
}

const platform::media::SoundDevice* DeviceAt(const std::vector<AudioDeviceEntry>& list, int index)
{
    if (index < 0 || index >= static_cast<int>(list.size()))
        return nullptr;
    // Points into the caller's list, so it holds only while that list is unchanged.
    return &list[index].device;
}
