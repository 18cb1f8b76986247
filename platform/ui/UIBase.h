// Small shared pieces of the skinned UI layer: strings, flags, control
// events, notifications and delegates.
#pragma once

#include "platform/ui/UIDefs.h"

#include <functional>
#include <string>
#include <vector>

namespace DuiLib {

using CDuiString = std::wstring;

// Supplies the vocabulary that controls, the manager and client code exchange. Input travels as a
// TEventUI whose type is tested singly or by range, and what a control reports travels as a
// TNotifyUI to an INotifyUI. Flags and states are single bits, combined with | and tested with &.
// MakeDelegate wraps a method or free function as a CDelegateBase, and a CEventSource keeps such
// delegates and calls them in the order they were added until one answers false.
class CControlUI;
class CPaintManagerUI;

// FindControl flags.
constexpr UINT UIFIND_ALL = 0x00000000;
constexpr UINT UIFIND_VISIBLE = 0x00000001;
constexpr UINT UIFIND_ENABLED = 0x00000002;
constexpr UINT UIFIND_HITTEST = 0x00000004;
constexpr UINT UIFIND_TOP_FIRST = 0x00000008;
constexpr UINT UIFIND_ME_FIRST = 0x80000000;

// Control flags.
constexpr UINT UIFLAG_TABSTOP = 0x00000001;
constexpr UINT UIFLAG_SETCURSOR = 0x00000002;
constexpr UINT UIFLAG_WANTRETURN = 0x00000004;

// Control states.
constexpr UINT UISTATE_FOCUSED = 0x00000001;
constexpr UINT UISTATE_SELECTED = 0x00000002;
constexpr UINT UISTATE_DISABLED = 0x00000004;
constexpr UINT UISTATE_HOT = 0x00000008;
constexpr UINT UISTATE_PUSHED = 0x00000010;
constexpr UINT UISTATE_READONLY = 0x00000020;
constexpr UINT UISTATE_CAPTURED = 0x00000040;

enum UIEVENT_TYPE
{
    UIEVENT__FIRST = 1,
    UIEVENT__KEYBEGIN,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_SYSKEY,
    UIEVENT__KEYEND,
    // The double-underscore entries are bounds, not events. CButtonUI::DoEvent picks out mouse
    // events as those strictly between the mouse bounds, so a new mouse event must go between
    // them.
    UIEVENT__MOUSEBEGIN,
    UIEVENT_MOUSEMOVE,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT__MOUSEEND,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_WINDOWSIZE,
    UIEVENT_SETCURSOR,
    UIEVENT_TIMER,
    UIEVENT_NOTIFY,
    UIEVENT_COMMAND,
    UIEVENT__LAST,
};

struct TEventUI
{
    int Type = 0;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;
    wchar_t chKey = 0;
    WORD wKeyState = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct TNotifyUI
{
    // The kind of notification as text, such as "click" or "selectchanged".
    CDuiString sType;
    CDuiString sVirtualWnd;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI
{
public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

class IMessageFilterUI
{
public:
    virtual ~IMessageFilterUI() = default;
    virtual LRESULT MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

// A callable on a control's notify or event source; two delegates are equal
// when they name the same object and function.
class CDelegateBase
{
public:
    CDelegateBase(const void* object, std::string function, std::function<bool(void*)> call)
        : m_object(object), m_function(std::move(function)), m_call(std::move(call))
    {
    }
    bool operator()(void* param) const { return m_call(param); }
    // The callable takes no part, since std::function objects cannot be compared with each other.
    bool Equals(const CDelegateBase& other) const
    {
        return m_object == other.m_object && m_function == other.m_function;
    }

private:
    const void* m_object;
    std::string m_function; // the function pointer's bytes
    std::function<bool(void*)> m_call;
};

template <class O, class T>
CDelegateBase MakeDelegate(O* object, bool (T::*fn)(void*))
{
    // A member function pointer does not convert to void*, so its raw bytes serve as the identity
    // that Equals compares.
    std::string id(reinterpret_cast<const char*>(&fn), sizeof(fn));
    // The object is held as a plain pointer, so it must outlive the delegate or be removed from
    // each source first.
    return CDelegateBase(object, std::move(id), [object, fn](void* p) { return (object->*fn)(p); });
}

inline CDelegateBase MakeDelegate(bool (*fn)(void*))
{
    std::string id(reinterpret_cast<const char*>(&fn), sizeof(fn));
    // A free function has no object, so two such delegates differ by function alone.
    return CDelegateBase(nullptr, std::move(id), fn);
}

class CEventSource
{
public:
    void operator+=(const CDelegateBase& d) { m_delegates.push_back(d); }
    // Removes the first equal delegate only: one added twice still runs once afterwards. The loop
    // must end at the erase, which invalidates the iterator.
    void operator-=(const CDelegateBase& d)
    {
        for (auto it = m_delegates.begin(); it != m_delegates.end(); ++it) {
            if (it->Equals(d)) {
                m_delegates.erase(it);
                return;
            }
        }
    }
    explicit operator bool() const { return !m_delegates.empty(); }
    // False as soon as one delegate answers false.
    bool operator()(void* param) const
    {
        // Works on a copy so that a delegate may add or remove delegates during the call. Such
        // changes count from the next call on; one removed midway still runs in this round.
        std::vector<CDelegateBase> copy = m_delegates;
        for (const CDelegateBase& d : copy) {
            if (!d(param))
                return false;
        }
        // An empty source also answers true.
        return true;
    }

private:
    std::vector<CDelegateBase> m_delegates;
};

// Parsing helpers shared by the controls' SetAttribute.
bool ParseBool(const wchar_t* value);
DWORD ParseColor(const wchar_t* value);
RECT ParseRect(const wchar_t* value);
SIZE ParseSize(const wchar_t* value);
bool EqualsNoCase(const wchar_t* a, const wchar_t* b);

// Where the layer's errors go (skin errors, unknown attributes). The client
// sends them to its log; the default writes to stderr.
using UiLogSink = void (*)(const std::wstring& line);
void SetUiLogSink(UiLogSink sink);
void UiLog(const wchar_t* format, ...);

} // namespace DuiLib
