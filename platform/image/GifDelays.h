// Reads the frame delays of a GIF file as the file gives them (its graphic
// control extensions), since the image reader rounds small delays up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::image {

// One delay per image in the file, in hundredths of a second (0 for an image
// without a graphic control extension). Reading stops at the trailer or at
// the first block that runs past the data; the images before it count.
std::vector<uint32_t> ReadGifFrameDelays(const uint8_t* data, size_t size);

} // namespace platform::image
