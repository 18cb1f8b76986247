// The recorder's microphones and the audio library's capture devices are one
// list: the same names in the same order, so one index names one device.
#include "platform/media/GraphDevices.h"
#include "platform/media/SoundDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(MicrophoneListTest, RecorderAndCaptureListTheSameMicrophonesInOneOrder)
{
    for (const char* media : {"test", ""}) {
        SCOPED_TRACE(*media ? "test sources" : "system devices");
        setenv("KIRAVO_MEDIA", media, 1);
        auto graph = platform::media::EnumerateGraphDevices(platform::media::GraphDeviceKind::kMicrophone);
        auto sound = platform::media::ListSoundDevices(platform::media::SoundDirection::Capture);
        ASSERT_EQ(graph.size(), sound.size());
        for (size_t i = 0; i < graph.size(); ++i)
            EXPECT_EQ(graph[i].Name(), sound[i].name) << "index " << i;
    }
    setenv("KIRAVO_MEDIA", "test", 1);
}

} // namespace
