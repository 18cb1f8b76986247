// Fuzz target: an image file of any kind (PNG, JPEG, BMP, GIF...) loaded by a
// fresh image control through LoadImage and drawn twice; a picture it takes
// is decoded once more by a cache of its own to check the bytes it keeps.
// Run with a small memory limit, so a file that decodes to more than the
// control's budget is a finding.
#include "imagectl/ImageCache.h"
#include "imagectl/KRImageCtl.h"
#include "platform/image/ImageFrames.h"

#include "fuzz/support/FuzzTempRoot.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path g_root;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_root = fuzzsupport::MakeTempRoot("image");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path file = g_root / "image";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    IKRImageCtl* ctl = nullptr;
    if (CKRImageCtl::CreateInstance(IID_IKRImageCtl, reinterpret_cast<void**>(&ctl)) != S_OK)
        abort();
    std::u16string path = platform::com::Utf8ToUtf16(file.string());
    BSTR name = SysAllocString(path.c_str());
    HRESULT hr = ctl->LoadImage(name, 0);
    SysFreeString(name);
    const HRESULT width = ctl->GetWidth(), height = ctl->GetHeight();
    if (hr == S_OK) {
        // Within the control's budget, as the cache promises.
        if (width <= 0 || height <= 0 ||
            static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 > (64u << 20))
            abort();
        // Two draws: the second may step an animation.
        IViewObject* view = nullptr;
        if (ctl->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)) != S_OK)
            abort();
        platform::image::CMemoryDC dc(16, 16);
        RECTL bounds{0, 0, 16, 16};
        for (int i = 0; i < 2; ++i) {
            if (view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.GetDC(), &bounds, nullptr, nullptr,
                           0) != S_OK)
                abort();
        }
        view->Release();
    } else if (hr != S_FALSE || width != 0 || height != 0) {
        abort();
    }
    if (ctl->Release() != 0)
        abort();
    if (hr == S_OK) {
        // What the control keeps: every frame within the cache's budget.
        CImageCache cache;
        std::shared_ptr<ImageCacheEntry> entry = cache.GetImage(path);
        if (!entry || entry->image->ByteSize() > CImageCache::kMaxBytes || entry->frameCount == 0)
            abort();
    }
    return 0;
}
