// Tunvex: microphone capture and speaker playback of PCM in 20 ms blocks,
// and a loop-back test. The exported C functions of libTunvex.so.
//
// Handles are opaque: a capture handle comes from Tunvex_Create, a playback
// handle from AudioPlay_Create; each is freed by its Close function, which
// sets the caller's handle to null. No function throws; a null handle or a
// bad argument gets the documented failure code. Close, Start and DoDSound
// must not be called from inside a block callback.
#pragma once

#include "media/audio/CRA_DataBlock.h"
#include "platform/WinTypes.h"

#include <cwchar>

#define TUNVEX_API extern "C" __attribute__((visibility("default")))

constexpr int kDeviceNameChars = 128; // one name slot of the device lists

// A new capture engine; null when out of memory.
TUNVEX_API void* Tunvex_Create();
// Fills one slot per capture device with its name (cut to 127 characters and
// a terminating zero); the array needs a slot for every device. The number
// of devices; -1 for a null handle or array.
TUNVEX_API long Tunvex_GetDevs(void* handle, wchar_t names[][kDeviceNameChars]);
// Captures from the device at the list index (outside the list: the default
// device) in 20 ms blocks of whole frames; the callback runs on the capture
// thread once per block. 1 capturing; -3 failure (format refused, device not
// opened); -1 null handle.
TUNVEX_API long Tunvex_Start(void* handle, int device, int samplesPerSec, int bitsPerSample, int channels,
    AudioBlockCallback callback, void* user);
// Stops (the thread is joined), frees the engine and nulls the handle; a null
// handle does nothing.
TUNVEX_API void Tunvex_Close(void*& handle);
// How many 20 ms blocks the microphone gathers before the capture thread
// wakes and hands them over, one callback each (1 to 10; 1 from creation).
// A caller that only reads a level can wait for five blocks and spare the
// machine four wake-ups in five; a caller that sends the sound wants each
// block at once. Holds for a running capture (without a gap in the sequence)
// and for later starts. 1 done; -3 a count out of range, or the device
// would not run again; -1 null handle. Not from inside a callback.
TUNVEX_API long Tunvex_SetBlocksPerWake(void* handle, int blocks);

// A new playback engine; null when out of memory.
TUNVEX_API void* AudioPlay_Create();
// As Tunvex_GetDevs, for playback devices.
TUNVEX_API long AudioPlay_GetDevs(void* handle, wchar_t names[][kDeviceNameChars]);
// Plays on the device at the list index (outside the list, or when it cannot
// play: the default device); every 20 ms the callback is asked to fill the
// block that plays two blocks later. The window is not used on this system.
// 1 playing; -5 failure; -1 null handle.
TUNVEX_API long AudioPlay_Start(void* handle, HWND window, int device, int samplesPerSec, int bitsPerSample,
    int channels, AudioBlockCallback callback, void* user);
// Stops (the thread is joined), frees the engine and nulls the handle; a null
// handle does nothing.
TUNVEX_API void AudioPlay_Close(void*& handle);

// Loop-back test: plays the first capture device on the first playback device
// (32,000 Hz, 16 bits, mono), through the given callbacks or, when null, the
// library's own pair that hands each captured block to the speaker. Every call
// restarts both engines; a null window stops them. They also stop when the
// library is unloaded.
TUNVEX_API void DoDSound(HWND window, AudioBlockCallback captureCallback, AudioBlockCallback playCallback);
