// CGifImage: an animated image decoded once, every frame kept, with its frame
// delays and an active frame that painting draws.
#pragma once

#include "platform/ui/UIDefs.h"

#include <memory>
#include <string>
#include <vector>

namespace DuiLib {

class CGifImage
{
public:
    CGifImage();
    CGifImage(const CGifImage&) = delete;
    CGifImage& operator=(const CGifImage&) = delete;
    ~CGifImage();

    // Decodes every frame of the file; false when it is no image or has a zero
    // width or height.
    bool Load(const std::wstring& path);
    int GetWidth() const;
    int GetHeight() const;
    int GetFrameCount() const;
    // One delay per frame in hundredths of a second, as the file gives them.
    std::vector<int> GetFrameDelays() const;
    int GetActiveFrame() const;
    // Out-of-range indexes are ignored.
    void SelectActiveFrame(int index);
    // Draws the active frame at its own size with its top-left at (x, y),
    // clipped to `clip`.
    void Draw(HDC hDC, int x, int y, const RECT& clip) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace DuiLib
