// The two media libraries as Sonvia reaches them: libLensio.so and
// libTunvex.so opened with dlopen from Sonvia's own folder, and their exports
// as function pointers. Loaded once, on first use; closed when Sonvia unloads.
#pragma once

#include "media/audio/CRA_DataBlock.h"
#include "media/video/Lensio.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

namespace sonvia {

using NameSlots = wchar_t (*)[128];

struct LensioApi
{
    void* (*VideoCapture_Create)() = nullptr;
    int (*VideoCapture_GetDevs)(void*, NameSlots) = nullptr;
    int (*VideoCapture_Start)(void*, int, int, int, int, HWND, VideoFrameCallback, void*) = nullptr;
    int (*VideoCapture_SetState)(void*, int) = nullptr;
    int (*VideoCapture_Preview)(void*, int, HWND) = nullptr;
    int (*VideoCapture_ShowPropertyPage)(void*, int) = nullptr;
    int (*VideoCapture_ChangeScreen)(void*, HWND) = nullptr;
    void (*VideoCapture_Destroy)(void*&) = nullptr;
    void* (*VideoRender_Create)() = nullptr;
    int (*VideoRender_Start)(void*, BITMAPINFOHEADER&, HWND) = nullptr;
    int (*VideoRender_Draw)(void*, BYTE*, BYTE*, BYTE*, BYTE*, int*, int, int, int, int, int) = nullptr;
    int (*VideoRender_ChangeScreen)(void*, HWND) = nullptr;
    void (*VideoRender_Destroy)(void*&) = nullptr;
};

struct TunvexApi
{
    void* (*Tunvex_Create)() = nullptr;
    long (*Tunvex_GetDevs)(void*, NameSlots) = nullptr;
    long (*Tunvex_Start)(void*, int, int, int, int, AudioBlockCallback, void*) = nullptr;
    void (*Tunvex_Close)(void*&) = nullptr;
    long (*Tunvex_SetBlocksPerWake)(void*, int) = nullptr; // optional: null in a library without it
    void* (*AudioPlay_Create)() = nullptr;
    long (*AudioPlay_GetDevs)(void*, NameSlots) = nullptr;
    long (*AudioPlay_Start)(void*, HWND, int, int, int, int, AudioBlockCallback, void*) = nullptr;
    void (*AudioPlay_Close)(void*&) = nullptr;
};

class CMediaLibs
{
public:
    // The process's one instance; opens the libraries on first call.
    static CMediaLibs& Get();

    ~CMediaLibs();
    CMediaLibs(const CMediaLibs&) = delete;
    CMediaLibs& operator=(const CMediaLibs&) = delete;

    // Null when the library or one of its exports is missing.
    const LensioApi* Lensio() const { return m_lensioOk ? &m_lensio : nullptr; }
    const TunvexApi* Tunvex() const { return m_tunvexOk ? &m_tunvex : nullptr; }

private:
    CMediaLibs();

    void* m_lensioLib = nullptr;
    void* m_tunvexLib = nullptr;
    LensioApi m_lensio;
    TunvexApi m_tunvex;
    bool m_lensioOk = false;
    bool m_tunvexOk = false;
};

// The folder that holds this library, with a trailing '/'.
std::string OwnFolder();

} // namespace sonvia
