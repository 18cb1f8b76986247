// The exported functions of Tunvex: handle and argument checks, then the engines.
#include "media/audio/Tunvex.h"

#include "media/audio/AudioDevices.h"
#include "media/audio/DSAudioPlay.h"
#include "media/audio/DSTunvex.h"
#include "media/audio/Loopback.h"
#include "media/common/MediaLog.h"

#include <new>
#include <string>
#include <vector>

namespace {

// Each export that returns a code tests its handle against null before casting it, and answers
// kBadHandle. The two GetDevs functions also return that code for a null array or a caught
// exception, while the start functions and Tunvex_SetBlocksPerWake turn every later failure into
// their engine's own code.
constexpr long kBadHandle = -1;
constexpr long kCaptureFailed = -3;
constexpr long kPlaybackFailed = -5;

// UTF-8 to the exports' wide characters; a broken sequence gives U+FFFD.
std::wstring WideFromUtf8(const std::string& text)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the number of continuation bytes: 0xE2 >> 4 is 0xE,
        // so two follow. A stray continuation byte such as 0x82 matches no pattern and gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0) {
            out.push_back(L'\xFFFD');
            ++i;
            continue;
        }
        uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (int k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // The smallest code point that needs each length, indexed by extra, which is 0 to 3 here.
        // It rejects overlong forms: C0 80 decodes to 0, below 0x80.
        static constexpr uint32_t kMinForLength[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            out.push_back(L'\xFFFD');
            // Only the lead byte is skipped, so the bytes after it are examined again and a valid
            // character among them survives: E2 82 41 gives U+FFFD twice, then "A".
            ++i;
            continue;
        }
        // wchar_t has 32 bits on Linux, so a code point above 0xFFFF fits in one element without a
        // surrogate pair.
        out.push_back(static_cast<wchar_t>(cp));
        i += extra + 1;
    }
    return out;
}

// Writes one slot per name with no upper limit, as the array's size is not passed in; the caller
// must provide enough slots.
long CopyNames(const std::vector<std::string>& names, wchar_t slots[][kDeviceNameChars])
{
    for (size_t i = 0; i < names.size(); ++i) {
        std::wstring wide = WideFromUtf8(names[i]);
        // Leaves room for the zero written below, because wstring::copy adds none: a name of 200
        // characters keeps 127.
        size_t n = std::min<size_t>(wide.size(), kDeviceNameChars - 1);
        wide.copy(slots[i], n);
        slots[i][n] = L'\0';
    }
    return static_cast<long>(names.size());
}

} // namespace

TUNVEX_API void* Tunvex_Create()
{
    return new (std::nothrow) CDSTunvex();
}

TUNVEX_API long Tunvex_GetDevs(void* handle, wchar_t names[][kDeviceNameChars])
{
    if (!handle || !names)
        return kBadHandle;
    // An exception must not cross the C interface, so a failure while listing or converting ends
    // here as a code.
    try {
        std::vector<std::string> list;
        GetCaptureDeviceNames(list);
        return CopyNames(list, names);
    } catch (...) {
        return kBadHandle;
    }
}

TUNVEX_API long Tunvex_Start(void* handle, int device, int samplesPerSec, int bitsPerSample, int channels,
    AudioBlockCallback callback, void* user)
{
    if (!handle) {
        WriteMediaLog("Err: bad pointer!\r\n");
        return kBadHandle;
    }
    try {
        SoundFormat format{samplesPerSec, bitsPerSample, channels};
        int blockLength = AudioBlockBytes(format);
        auto* engine = static_cast<CDSTunvex*>(handle);
        if (blockLength <= 0) {
            WriteMediaLog("Err: capture format refused: %d Hz, %d bits, %d channels\r\n", samplesPerSec, bitsPerSample, channels);
            // CDSTunvex::Start stops a running capture before it checks the format; stopping here
            // makes a format refused early end the old capture too.
            engine->Stop();
            return kCaptureFailed;
        }
        return engine->Start(format, device, blockLength, user, callback) ? 1 : kCaptureFailed;
    } catch (...) {
        return kCaptureFailed;
    }
}

TUNVEX_API long Tunvex_SetBlocksPerWake(void* handle, int blocks)
{
    if (!handle)
        return kBadHandle;
    try {
        return static_cast<CDSTunvex*>(handle)->SetBlocksPerWake(blocks) ? 1 : kCaptureFailed;
    } catch (...) {
        return kCaptureFailed;
    }
}

TUNVEX_API void Tunvex_Close(void*& handle)
{
    if (!handle)
        return;
    auto* engine = static_cast<CDSTunvex*>(handle);
    // Stop must succeed before the delete, since the streaming thread still uses the engine until
    // it is joined. When refused, the handle stays valid and can be closed later from another
    // thread.
    if (engine->Stop() != 0)
        return; // from its own callback: it cannot be joined there
    delete engine;
    handle = nullptr;
}

TUNVEX_API void* AudioPlay_Create()
{
    return new (std::nothrow) CDSAudioPlay();
}

TUNVEX_API long AudioPlay_GetDevs(void* handle, wchar_t names[][kDeviceNameChars])
{
    if (!handle || !names)
        return kBadHandle;
    try {
        std::vector<std::string> list;
        GetPlaybackDeviceNames(list);
        return CopyNames(list, names);
    } catch (...) {
        return kBadHandle;
    }
}

TUNVEX_API long AudioPlay_Start(void* handle, HWND window, int device, int samplesPerSec, int bitsPerSample,
    int channels, AudioBlockCallback callback, void* user)
{
    if (!handle)
        return kBadHandle;
    try {
        auto* engine = static_cast<CDSAudioPlay*>(handle);
        SoundFormat format{samplesPerSec, bitsPerSample, channels};
        return engine->Start(format, window, device, callback, user) ? 1 : kPlaybackFailed;
    } catch (...) {
        return kPlaybackFailed;
    }
}

TUNVEX_API void AudioPlay_Close(void*& handle)
{
    if (!handle)
        return;
    auto* engine = static_cast<CDSAudioPlay*>(handle);
    // As in Tunvex_Close, a refused stop leaves both engine and handle untouched.
    if (engine->Stop() != 0)
        return; // from its own callback: it cannot be joined there
    engine->Release();
    delete engine;
    handle = nullptr;
}

TUNVEX_API void DoDSound(HWND window, AudioBlockCallback captureCallback, AudioBlockCallback playCallback)
{
    // No handle is involved: every call acts on the one loop-back state shared by the whole
    // library.
    try {
        if (!window)
            StopLoopback();
        else
            StartLoopback(window, captureCallback, playCallback);
    } catch (...) {
        WriteMediaLog("Err: DoDSound failed\r\n");
    }
}
