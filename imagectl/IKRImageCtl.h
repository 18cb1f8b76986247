// IKRImageCtl: the image control's own dual interface, and the fixed ids of
// the control's class, AppID, type library and interface. Hosts include this.
#pragma once

#include "platform/com/ComBase.h"

// {191A83F5-0AC6-47CF-97A7-1BDAAA4512B3}
inline constexpr CLSID CLSID_KRImageCtl{0x191A83F5, 0x0AC6, 0x47CF, {0x97, 0xA7, 0x1B, 0xDA, 0xAA, 0x45, 0x12, 0xB3}};
// {16A2B02B-A4C9-49F9-9A30-17AEACDEC34E}
inline constexpr GUID APPID_Pictorel{0x16A2B02B, 0xA4C9, 0x49F9, {0x9A, 0x30, 0x17, 0xAE, 0xAC, 0xDE, 0xC3, 0x4E}};
// {995DAE7F-CED4-4E68-83A2-C0B8FD43A79C}, version 1.0
inline constexpr GUID LIBID_PictorelLib{0x995DAE7F, 0xCED4, 0x4E68, {0x83, 0xA2, 0xC0, 0xB8, 0xFD, 0x43, 0xA7, 0x9C}};
// {FE69C9AB-3427-401D-8958-ABD8186864E6}
inline constexpr IID IID_IKRImageCtl{0xFE69C9AB, 0x3427, 0x401D, {0x89, 0x58, 0xAB, 0xD8, 0x18, 0x68, 0x64, 0xE6}};

inline constexpr char16_t kKRImageCtlProgId[] = u"Pictorel.KRImageCtl";
inline constexpr char16_t kKRImageCtlProgIdVersion[] = u"Pictorel.KRImageCtl.1";

// Dispatch ids, the same as the slot order after IDispatch's.
enum : DISPID {
    DISPID_KRIMAGECTL_LOADIMAGE = 1,
    DISPID_KRIMAGECTL_GETIMAGEPATH = 2,
    DISPID_KRIMAGECTL_OBJECTID = 3,
    DISPID_KRIMAGECTL_ONDELETEOBJECT = 4,
    DISPID_KRIMAGECTL_GETWIDTH = 5,
    DISPID_KRIMAGECTL_GETHEIGHT = 6,
};

class IKRImageCtl : public IDispatch
{
public:
    // "Load a Image from file". S_OK when an image is in place, S_FALSE
    // otherwise (a path without a file keeps the previous image).
    // ulEditerWnd is not used.
    virtual HRESULT LoadImage(BSTR bstrFileName, ULONG ulEditerWnd) = 0;
    // Copies the last path given to LoadImage and its NUL as UTF-16 units into
    // the buffer of lBufCharSize units; S_FALSE (buffer untouched) when they
    // do not fit or there is no buffer.
    virtual HRESULT GetImagePath(CHAR* pWCharBuf, LONG lBufCharSize) = 0;
    // S_FALSE for a null pointer.
    virtual HRESULT get_ObjectID(ULONG* pVal) = 0;
    virtual HRESULT put_ObjectID(ULONG newVal) = 0;
    // Does nothing; S_OK.
    virtual HRESULT OnDeleteObject() = 0;
    // The current image's width or height in pixels as the result; 0 without one.
    virtual HRESULT GetWidth() = 0;
    virtual HRESULT GetHeight() = 0;

protected:
    ~IKRImageCtl() = default;
};
