// CKRImageCtl: the image control. It shows one still or animated image,
// stretched over the rectangle its host draws it into, on white; an animated
// image moves on by the time passed whenever the host draws it again.
#pragma once

#include "imagectl/IKRImageCtl.h"
#include "imagectl/ImageCache.h"
#include "platform/com/OleView.h"

#include <atomic>
#include <memory>
#include <string>

class CKRImageCtl final : public IKRImageCtl, public IViewObject
{
public:
    // Makes a control and asks it for `riid`; the caller releases it.
    static HRESULT CreateInstance(REFIID riid, void** ppv);

    // The millisecond clock of the animation (GetTickCount); tests set their own.
    using TickSource = uint32_t (*)();
    static void SetTickSource(TickSource source);

    // The frame of an animation `elapsed` ms after frame `current` came up:
    // each frame stays for its delay (hundredths of a second, 15 ms at least;
    // a frame without a delay value counts as 0).
    static uint32_t StepFrame(uint32_t current, uint64_t elapsed, const std::vector<uint32_t>& delays,
                              uint32_t frameCount);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // IDispatch: names and dispatch ids of IKRImageCtl; no type information.
    // GetImagePath is not callable through Invoke (its buffer has no
    // Automation type): DISP_E_TYPEMISMATCH.
    HRESULT GetTypeInfoCount(uint32_t* pctinfo) override;
    HRESULT GetTypeInfo(uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID lcid, DISPID* rgDispId) override;
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, uint32_t* puArgErr) override;

    // IKRImageCtl
    HRESULT LoadImage(BSTR bstrFileName, ULONG ulEditerWnd) override;
    HRESULT GetImagePath(CHAR* pWCharBuf, LONG lBufCharSize) override;
    HRESULT get_ObjectID(ULONG* pVal) override;
    HRESULT put_ObjectID(ULONG newVal) override;
    HRESULT OnDeleteObject() override;
    HRESULT GetWidth() override;
    HRESULT GetHeight() override;

    // IViewObject: Draw with the content aspect; the rest E_NOTIMPL.
    HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                 HDC hdcDraw, const RECTL* lprcBounds, const RECTL* lprcWBounds, ContinueProc pfnContinue,
                 ULONG_PTR dwContinue) override;
    HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                        LOGPALETTE** ppColorSet) override;
    HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) override;
    HRESULT Unfreeze(DWORD dwFreeze) override;
    HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override;
    HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override;

    // Draws the current image into `hdc` over `bounds`.
    void DrawImage(HDC hdc, const RECT& bounds);
    int32_t CurrentFrame() const { return m_frame; }

private:
    CKRImageCtl();
    ~CKRImageCtl();

    std::atomic<ULONG> m_refs{1};
    std::u16string m_imagePath;
    RECT m_rect;
    ULONG m_objectId = 0;
    int32_t m_frame = 0;
    uint32_t m_timeStamp = 0; // 0: the animation has not started
    std::shared_ptr<ImageCacheEntry> m_entry;
    CImageCache m_cache;
};
