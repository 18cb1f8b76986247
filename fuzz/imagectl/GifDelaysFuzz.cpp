// Fuzz target: the GIF block walk that reads frame delays from file bytes.
#include "platform/image/GifDelays.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint32_t> delays = platform::image::ReadGifFrameDelays(data, size);
    // Every image takes at least its 10-byte descriptor and a code size.
    if (delays.size() > size / 11)
        abort();
    for (uint32_t d : delays) {
        if (d > 0xFFFF)
            abort();
    }
    return 0;
}
