// IViewObject in the shape hosts use to have an embedded object draw itself
// into a device context of the window layer (screen or memory).
#pragma once

#include "platform/com/ComBase.h"
#include "platform/ui/UIDefs.h"

struct RECTL
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

using ULONG_PTR = uintptr_t;
using ContinueProc = BOOL (*)(ULONG_PTR);
struct DVTARGETDEVICE;
struct LOGPALETTE;
class IAdviseSink;

constexpr DWORD DVASPECT_CONTENT = 1;

class IViewObject : public IUnknown
{
public:
    // Draws the object's content aspect into hdcDraw over *lprcBounds.
    virtual HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                         HDC hdcDraw, const RECTL* lprcBounds, const RECTL* lprcWBounds, ContinueProc pfnContinue,
                         ULONG_PTR dwContinue) = 0;
    virtual HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd,
                                HDC hicTargetDev, LOGPALETTE** ppColorSet) = 0;
    virtual HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
    virtual HRESULT Unfreeze(DWORD dwFreeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
    virtual HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;

protected:
    ~IViewObject() = default;
};
