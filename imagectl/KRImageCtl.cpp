// CKRImageCtl: loading, the path and id, dispatch, and drawing with the
// animation step.
#include "imagectl/KRImageCtl.h"

#include "imagectl/PictorelModule.h"
#include "platform/Folders.h"
#include "platform/Sync.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// One clock for every control in the process, atomic so that it can be swapped while another
// thread draws. It is never null, which lets DrawImage call it unchecked.
std::atomic<CKRImageCtl::TickSource> g_tickSource{&::GetTickCount};

// Besides slowing very short delays, this floor keeps the length of a whole turn above zero in
// StepFrame, which divides by it.
constexpr uint64_t kMinFrameMs = 15;

struct MemberName
{
    const char16_t* name;
    DISPID id;
};

// GetIDsOfNames searches this table, and the ids must be those Invoke switches on. A member listed
// here without a case there resolves by name and then fails with DISP_E_MEMBERNOTFOUND.
constexpr MemberName kMembers[] = {
    {u"LoadImage", DISPID_KRIMAGECTL_LOADIMAGE},       {u"GetImagePath", DISPID_KRIMAGECTL_GETIMAGEPATH},
    {u"ObjectID", DISPID_KRIMAGECTL_OBJECTID},         {u"OnDeleteObject", DISPID_KRIMAGECTL_ONDELETEOBJECT},
    {u"GetWidth", DISPID_KRIMAGECTL_GETWIDTH},         {u"GetHeight", DISPID_KRIMAGECTL_GETHEIGHT},
};

// Folds A to Z only; other characters must match exactly. The loop stops at the end of the shorter
// name, so the last comparison is true only when both ended together: "getwidth" matches
// "GetWidth", "GetWidthX" does not.
bool SameNameIgnoringCase(const char16_t* a, const char16_t* b)
{
    auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    return *a == *b;
}

// Accepts the two 32-bit integer types by value and converts nothing else: a string, a VT_I2 or a
// by-reference variant gives false and leaves *out as it was.
bool VariantToUlong(const VARIANT& v, ULONG* out)
{
    if (v.vt == VT_UI4) {
        *out = v.ulVal;
        return true;
    }
    if (v.vt == VT_I4) {
        *out = static_cast<ULONG>(v.lVal);
        return true;
    }
    return false;
}

// A null BSTR means empty text in COM, so null becomes an empty string. The text is read up to its
// first NUL, not by the BSTR's stored length.
std::u16string TextOf(const OLECHAR* text)
{
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

HRESULT CKRImageCtl::CreateInstance(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The object starts with one reference, which keeps it alive during the query. If the query
    // fails, the Release below drops the count to zero and deletes it.
    auto* ctl = new (std::nothrow) CKRImageCtl();
    if (!ctl)
        return E_OUTOFMEMORY;
    HRESULT hr = ctl->QueryInterface(riid, ppv);
    ctl->Release(); // the caller's reference is the only one left on success
    return hr;
}

void CKRImageCtl::SetTickSource(TickSource source)
{
    g_tickSource = source ? source : &::GetTickCount;
}

// Walks forward from `current`, taking each frame's delay off the elapsed time until none is left.
// With delays {10, 20} and three frames, the frames last 100, 200 and 15 ms. From frame 0, 250 ms
// leaves 150 after frame 0 and -50 after frame 1, so the result is 1. Exactly 100 ms still gives
// frame 0.
uint32_t CKRImageCtl::StepFrame(uint32_t current, uint64_t elapsed, const std::vector<uint32_t>& delays,
                                uint32_t frameCount)
{
    // Without frames the modulo below would divide by zero.
    if (frameCount == 0)
        return 0;
    if (current >= frameCount)
        current = 0;
    if (elapsed == 0)
        return current;
    // A frame beyond the delay table counts as a delay of 0.
    auto delayOf = [&delays](uint32_t f) {
        // Held in 64 bits so that multiplying a large 32-bit delay by ten cannot overflow.
        uint64_t hundredths = f < delays.size() ? delays[f] : 0;
        return std::max<uint64_t>(hundredths * 10, kMinFrameMs);
    };
    // Whole turns of the animation end where they began.
    uint64_t turn = 0;
    for (uint32_t f = 0; f < frameCount; ++f)
        turn += delayOf(f);
    // Subtracting one first leaves a remainder from 1 to `turn`, never 0. With a turn of 315 ms,
    // 700 becomes 70 and 630 becomes 315. It also bounds the walk below to a single turn, however
    // long the host waited between draws.
    if (elapsed > turn)
        elapsed -= ((elapsed - 1) / turn) * turn;
    int64_t left = static_cast<int64_t>(elapsed);
    uint32_t f = current;
    do {
        left -= static_cast<int64_t>(delayOf(f));
        f = (f + 1) % frameCount;
    } while (left > 0);
    // The loop has already moved past the frame whose delay used up the time, so step back one,
    // from 0 to the last frame.
    return f == 0 ? frameCount - 1 : f - 1;
}

CKRImageCtl::CKRImageCtl()
{
    // Paired with ObjectGone in the destructor; the library reports itself unloadable only when
    // this count is back to zero.
    CPictorelModule::ObjectMade();
}

CKRImageCtl::~CKRImageCtl()
{
    m_entry.reset();
    m_cache.Clear();
    CPictorelModule::ObjectGone();
}

HRESULT CKRImageCtl::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    // COM compares IUnknown pointers to tell objects apart, so this request must give the same
    // pointer each time. The class has two interface bases, and the IKRImageCtl one is the fixed
    // choice.
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IKRImageCtl) {
        *ppvObject = static_cast<IKRImageCtl*>(this);
    } else if (riid == IID_IViewObject) {
        *ppvObject = static_cast<IViewObject*>(this);
    } else {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CKRImageCtl::AddRef()
{
    return ++m_refs;
}

ULONG CKRImageCtl::Release()
{
    // Kept in a local because the members are gone after the delete.
    ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT CKRImageCtl::GetTypeInfoCount(uint32_t* pctinfo)
{
    if (!pctinfo)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

HRESULT CKRImageCtl::GetTypeInfo(uint32_t, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo)
        *ppTInfo = nullptr;
    return E_NOTIMPL;
}

// Fills every slot, even after a failure. Only the first name can get an id: for {"GetWidth", "x"}
// the ids are GetWidth's and -1, and the call returns DISP_E_UNKNOWNNAME.
HRESULT CKRImageCtl::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, uint32_t cNames, LCID, DISPID* rgDispId)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!rgszNames || !rgDispId)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (uint32_t i = 0; i < cNames; ++i) {
        rgDispId[i] = -1; // DISPID_UNKNOWN
        // Only the member names; these members take no named arguments.
        if (i > 0 || !rgszNames[i]) {
            hr = DISP_E_UNKNOWNNAME;
            continue;
        }
        for (const MemberName& m : kMembers) {
            if (SameNameIgnoringCase(rgszNames[i], m.name))
                rgDispId[i] = m.id;
        }
        if (rgDispId[i] == -1)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CKRImageCtl::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                            VARIANT* pVarResult, EXCEPINFO*, uint32_t* puArgErr)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    DISPPARAMS none;
    const DISPPARAMS& params = pDispParams ? *pDispParams : none;
    // The cases below index rgvarg once the count matches, relying on this check.
    if (params.cArgs > 0 && !params.rgvarg)
        return E_INVALIDARG;
    auto argCount = [&params](uint32_t n) { return params.cArgs == n; };
    auto setLong = [pVarResult](LONG value) {
        if (pVarResult) {
            // Frees whatever the caller's variant still held before its type is overwritten.
            VariantClear(pVarResult);
            pVarResult->vt = VT_I4;
            pVarResult->lVal = value;
        }
    };
    switch (dispIdMember) {
    case DISPID_KRIMAGECTL_LOADIMAGE: {
        if (!(wFlags & DISPATCH_METHOD))
            return DISP_E_MEMBERNOTFOUND;
        if (!argCount(2))
            return DISP_E_BADPARAMCOUNT;
        // For LoadImage(path, window) the path is therefore rgvarg[1] and the window rgvarg[0].
        // *puArgErr uses the same reversed index, and the path is reported when both are wrong.
        ULONG wnd = 0;
        // Arguments arrive last first.
        if (params.rgvarg[1].vt != VT_BSTR || !VariantToUlong(params.rgvarg[0], &wnd)) {
            if (puArgErr)
                *puArgErr = params.rgvarg[1].vt != VT_BSTR ? 1 : 0;
            return DISP_E_TYPEMISMATCH;
        }
        return LoadImage(params.rgvarg[1].bstrVal, wnd);
    }
    case DISPID_KRIMAGECTL_GETIMAGEPATH:
        return DISP_E_TYPEMISMATCH;
    case DISPID_KRIMAGECTL_OBJECTID:
        if (wFlags & DISPATCH_PROPERTYPUT) {
            ULONG id = 0;
            if (!argCount(1))
                return DISP_E_BADPARAMCOUNT;
            if (!VariantToUlong(params.rgvarg[0], &id))
                return DISP_E_TYPEMISMATCH;
            return put_ObjectID(id);
        }
        if (wFlags & DISPATCH_PROPERTYGET) {
            if (!argCount(0))
                return DISP_E_BADPARAMCOUNT;
            if (pVarResult) {
                VariantClear(pVarResult);
                pVarResult->vt = VT_UI4;
                pVarResult->ulVal = m_objectId;
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    case DISPID_KRIMAGECTL_ONDELETEOBJECT:
        if (!argCount(0))
            return DISP_E_BADPARAMCOUNT;
        return OnDeleteObject();
    case DISPID_KRIMAGECTL_GETWIDTH:
    case DISPID_KRIMAGECTL_GETHEIGHT:
        if (!argCount(0))
            return DISP_E_BADPARAMCOUNT;
        // Through dispatch the size comes back as the result value.
        setLong(dispIdMember == DISPID_KRIMAGECTL_GETWIDTH ? GetWidth() : GetHeight());
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// The new path is stored before the file is looked at, so GetImagePath returns it even when the
// load fails. A missing file returns before m_entry is touched and the earlier picture stays; a
// file that does not decode leaves the control without one.
HRESULT CKRImageCtl::LoadImage(BSTR bstrFileName, ULONG /*ulEditerWnd*/)
{
    // Nothing may leave a COM method as an exception: the host would end.
    try {
        m_frame = 0;
        m_imagePath = TextOf(bstrFileName);
        std::string path = platform::com::Utf16ToUtf8(m_imagePath);
        if (path.empty() || !platform::PathExists(path))
            return S_FALSE;
        m_entry = m_cache.GetImage(m_imagePath);
        return m_entry ? S_OK : S_FALSE;
    } catch (...) {
        m_entry.reset();
        return S_FALSE;
    }
}

// The size counts 16-bit units, not bytes, and must leave room for the NUL: a path of 9 units
// needs at least 10 and writes 20 bytes. A path that does not fit is not copied in part.
HRESULT CKRImageCtl::GetImagePath(CHAR* pWCharBuf, LONG lBufCharSize)
{
    if (!pWCharBuf || lBufCharSize <= 0 || m_imagePath.size() >= static_cast<size_t>(lBufCharSize))
        return S_FALSE;
    // The buffer is declared as bytes; it is written unit by unit, NUL included.
    memcpy(pWCharBuf, m_imagePath.c_str(), (m_imagePath.size() + 1) * sizeof(char16_t));
    return S_OK;
}

HRESULT CKRImageCtl::get_ObjectID(ULONG* pVal)
{
    if (!pVal)
        return S_FALSE;
    *pVal = m_objectId;
    return S_OK;
}

HRESULT CKRImageCtl::put_ObjectID(ULONG newVal)
{
    m_objectId = newVal;
    return S_OK;
}

// Changes nothing; the control lives until its last reference is released.
HRESULT CKRImageCtl::OnDeleteObject()
{
    return S_OK;
}

// The return value is the width itself, not a status, and 0 when no picture is loaded.
HRESULT CKRImageCtl::GetWidth()
{
    return m_entry ? m_entry->image->Width() : 0;
}

HRESULT CKRImageCtl::GetHeight()
{
    return m_entry ? m_entry->image->Height() : 0;
}

HRESULT CKRImageCtl::Draw(DWORD dwDrawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw, const RECTL* lprcBounds,
                          const RECTL*, ContinueProc, ULONG_PTR)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return E_NOTIMPL;
    if (!hdcDraw || !lprcBounds)
        return E_INVALIDARG;
    try {
        DrawImage(hdcDraw, RECT{lprcBounds->left, lprcBounds->top, lprcBounds->right, lprcBounds->bottom});
    } catch (...) {
        return E_OUTOFMEMORY; // as for the load: nothing thrown reaches the host
    }
    return S_OK;
}

HRESULT CKRImageCtl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** ppColorSet)
{
    if (ppColorSet)
        *ppColorSet = nullptr;
    return E_NOTIMPL;
}

HRESULT CKRImageCtl::Freeze(DWORD, LONG, void*, DWORD*)
{
    return E_NOTIMPL;
}

HRESULT CKRImageCtl::Unfreeze(DWORD)
{
    return E_NOTIMPL;
}

// No sink is kept, so the host is never told that a new frame is due; an animation moves only when
// the host draws again.
HRESULT CKRImageCtl::SetAdvise(DWORD, DWORD, IAdviseSink*)
{
    return E_NOTIMPL;
}

HRESULT CKRImageCtl::GetAdvise(DWORD*, DWORD*, IAdviseSink** ppAdvSink)
{
    if (ppAdvSink)
        *ppAdvSink = nullptr;
    return E_NOTIMPL;
}

// m_timeStamp is the tick at which the current frame was set. It moves only when the frame
// changes, so short waits add up: a 100 ms frame drawn every 40 ms sees 40, 80 and then 120, and
// steps on the third draw.
void CKRImageCtl::DrawImage(HDC hdc, const RECT& bounds)
{
    m_rect = bounds;
    // Without a picture nothing is painted, not even the white background.
    if (!m_entry)
        return;
    if (m_entry->frameCount > 1 && !m_entry->frameDelays.empty()) {
        uint32_t now = g_tickSource.load()();
        if (m_timeStamp == 0) {
            m_frame = 0;
            m_timeStamp = now;
        } else {
            // Unsigned 32-bit subtraction stays right across the wrap: from 4294967290 to 5 gives
            // 11.
            uint32_t elapsed = now - m_timeStamp; // the tick count wraps
            if (elapsed > 0) {
                auto next = static_cast<int32_t>(
                    StepFrame(static_cast<uint32_t>(m_frame), elapsed, m_entry->frameDelays, m_entry->frameCount));
                if (next != m_frame) {
                    m_frame = next;
                    m_timeStamp = now;
                }
            }
        }
        // Done on every draw, because a picture taken from the cache again may still have a later
        // frame active from its last showing.
        m_entry->image->SelectActiveFrame(static_cast<uint32_t>(m_frame));
    }
    // The fill must come first, or it would cover the picture.
    platform::image::FillSolidRect(hdc, m_rect, 0xFFFFFFFFu);
    m_entry->image->DrawStretched(hdc, m_rect);
}
