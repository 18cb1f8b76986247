// GStreamer's one start per process and the switch to the test sources,
// shared by the sound and the graph layers.
#pragma once

#include <string>

namespace platform::media {

// Starts GStreamer once per process; false (with the reason) when it cannot start.
bool StartGStreamer(std::string* error);

// True when KIRAVO_MEDIA=test picks the test sources and sinks.
bool UseTestMedia();

} // namespace platform::media
