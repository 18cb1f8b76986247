// Reads the frame delays of a GIF file as the file gives them (its graphic
// control extensions), since the image reader rounds small delays up, and the
// sizes it announces, so a picture can be refused before it is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::image {

// One delay per image in the file, in hundredths of a second (0 for an image
// without a graphic control extension). Reading stops at the trailer or at
// the first block that runs past the data; the images before it count.
std::vector<uint32_t> ReadGifFrameDelays(const uint8_t* data, size_t size);

// What a GIF promises before any pixel is decoded: the canvas its frames are
// drawn on (the screen; in a direction where the screen has no size, the
// farthest any image reaches) and how many images it announces (a last one
// cut short included).
struct GifCanvas
{
    uint32_t width = 0;
    uint32_t height = 0;
    size_t images = 0;
};
GifCanvas ReadGifCanvas(const uint8_t* data, size_t size);

} // namespace platform::image
