// The recorder's three header texts, written into an ASF header that a muxer
// has made with room to spare (a padding object): asfmux itself writes no
// description and no producer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// UTF-8 texts; "Author" and "Description" go to the content description
// object, "WM/Producer" to the extended content description object.
struct AsfHeaderTexts
{
    std::string author;
    std::string producer;
    std::string description;
};

// Rewrites the header object at the start of `data` (`size` bytes, the header
// object whole) in place: the content description objects are replaced by
// ones carrying the texts (other texts already there are kept) and the
// padding object shrinks by what they add, so the header keeps its size and
// everything after it its place. False, with `data` untouched, when the
// bytes are no ASF header or the padding is too small.
bool WriteAsfHeaderTexts(uint8_t* data, size_t size, const AsfHeaderTexts& texts);
