// Windows-shaped geometry types, message numbers, styles and flags that the
// window layer and the skinned UI layer speak. Only what callers use lives here.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <string>

using LONG = int32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using COLORREF = uint32_t;
using HINSTANCE = void*;
using LPCTSTR = const wchar_t*;
using UINT_PTR = uintptr_t;

// Lets code written for Windows windows and drawing use familiar types and numbers while another
// layer does the work. The structs carry geometry and messages, the constants name what a message,
// style or call holds, and the small helpers pack two coordinates into one LPARAM and take them
// out again. Much of this depends on exact values: flags are combined and tested as bits, while
// hit-test results, commands and show values are plain numbers to compare whole. Members start at
// zero, so a default RECT is empty and a default MSG is WM_NULL for no window.
struct RECT
{
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};
struct POINT
{
    LONG x = 0;
    LONG y = 0;
};
struct SIZE
{
    LONG cx = 0;
    LONG cy = 0;
};

struct MSG
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The result is unsigned, 0 to 65535. A coordinate of -5 would read as 65531 here, so positions go
// through GET_X_LPARAM and GET_Y_LPARAM.
inline WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline LPARAM MAKELPARAM(int lo, int hi)
{
    // Each half is cut to 16 bits before joining, otherwise the sign bits of a negative lo would
    // overwrite hi: lo -5 and hi 10 give 0x000AFFFB. Only -32768 to 32767 survives the round trip.
    return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<WORD>(lo)) | (static_cast<uint32_t>(static_cast<WORD>(hi)) << 16)));
}
// The int16_t cast brings the sign back: 0xFFFB becomes -5. For the same reason a packed 40000
// comes back as -25536.
inline int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(l))); }
inline int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(l))); }

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_NCACTIVATE = 0x0086;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
// On Windows the wheel distance is the signed high word of wParam. HIWORD alone turns -120 into
// 65416, so the result needs a cast to a signed 16-bit type.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Private messages count up from here, clear of the system numbers above. A new one must not reuse
// the offset taken by kMsgLayoutBeforePaint.
constexpr UINT WM_APP = 0x8000;
// Sent to a shown window just before Qt paints it: its controls are laid out
// then, so what the layout invalidates is painted in the same pass.
constexpr UINT kMsgLayoutBeforePaint = WM_APP + 0x3F1;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, 0x00800000 and 0x00400000. A plain non-zero test also passes when just one is set, so
// compare the masked value with WS_CAPTION itself.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// The sum of caption, system menu, thick frame and both box bits; WS_OVERLAPPED is zero and adds
// nothing.
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
// Extended styles live in a separate word and reuse bits of the ordinary ones: WS_EX_LAYERED
// equals WS_SYSMENU, and WS_EX_APPWINDOW equals WS_THICKFRAME. Mixing the two words sets unrelated
// styles.
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD WS_EX_LAYERED = 0x00080000;
// A pop-up that closes when the user clicks outside it (drop lists, menus).
constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;
// The smallest int, -2147483648, which no real coordinate is expected to take.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);

// ShowWindow, GetWindow, SetWindowPos, WM_SIZE and WM_SYSCOMMAND values.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr UINT GW_OWNER = 4;
// The SWP_NO flags switch parts of the call off, so passing 0 asks for size, position and stacking
// order to be applied together.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;
// A marker rather than a window, so it may be compared but never followed. The pointer cast cannot
// be a constant expression, which is why these are inline const and not constexpr.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
// These differ from the SW_ values: SIZE_MAXIMIZED is 2, which as a show command means
// SW_SHOWMINIMIZED.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
// Windows keeps the low four bits of a WM_SYSCOMMAND wParam for itself. Mask with 0xFFF0 before
// comparing: 0xF012 then matches SC_MOVE.
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// WM_NCHITTEST results.
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
// The border codes run from 10 to 17 without a gap, so a range test finds them all. They are not
// bits: HTTOP | HTLEFT is 14, which is HTTOPRIGHT.
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTRIGHT = 11;
constexpr LRESULT HTTOP = 12;
constexpr LRESULT HTTOPLEFT = 13;
constexpr LRESULT HTTOPRIGHT = 14;
constexpr LRESULT HTBOTTOM = 15;
constexpr LRESULT HTBOTTOMLEFT = 16;
constexpr LRESULT HTBOTTOMRIGHT = 17;

// Key codes and mouse-key state bits.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;

// Message-box results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDCLOSE = 8;

// DrawText formats.
constexpr UINT DT_TOP = 0x0000;
// Zero, like DT_TOP, so neither can be tested with &. Left and top are what remains when no other
// alignment bit is set.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_BOTTOM = 0x0008;
constexpr UINT DT_WORDBREAK = 0x0010;
constexpr UINT DT_SINGLELINE = 0x0020;
constexpr UINT DT_EXPANDTABS = 0x0040;
constexpr UINT DT_NOCLIP = 0x0100;
constexpr UINT DT_EXTERNALLEADING = 0x0200;
constexpr UINT DT_CALCRECT = 0x0400;
constexpr UINT DT_NOPREFIX = 0x0800;
constexpr UINT DT_EDITCONTROL = 0x2000;
constexpr UINT DT_PATH_ELLIPSIS = 0x4000;
constexpr UINT DT_END_ELLIPSIS = 0x8000;

// Pen styles of CRenderEngine::DrawLine.
constexpr int PS_SOLID = 0;
constexpr int PS_DASH = 1;
constexpr int PS_DOT = 2;
constexpr int PS_DASHDOT = 3;

// SetLayeredWindowAttributes flags.
constexpr DWORD LWA_COLORKEY = 0x00000001;
constexpr DWORD LWA_ALPHA = 0x00000002;

// Mouse hook.
constexpr int WH_MOUSE = 7;
constexpr int HC_ACTION = 0;

// Cursors: the standard shapes by their Windows ids (LoadCursorW with a null
// module). IDC_PEN is the pencil of the drawing surfaces.
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
// The id itself becomes the pointer value and no string stands behind it. Compare such a value as
// a pointer; reading characters through it would crash.
inline LPCTSTR MAKEINTRESOURCEW(uintptr_t id) { return reinterpret_cast<LPCTSTR>(id); }
inline const LPCTSTR IDC_ARROW = MAKEINTRESOURCEW(32512);
inline const LPCTSTR IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline const LPCTSTR IDC_WAIT = MAKEINTRESOURCEW(32514);
inline const LPCTSTR IDC_CROSS = MAKEINTRESOURCEW(32515);
inline const LPCTSTR IDC_PEN = MAKEINTRESOURCEW(32631);
inline const LPCTSTR IDC_SIZENWSE = MAKEINTRESOURCEW(32642);
inline const LPCTSTR IDC_SIZENESW = MAKEINTRESOURCEW(32643);
inline const LPCTSTR IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline const LPCTSTR IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline const LPCTSTR IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline const LPCTSTR IDC_NO = MAKEINTRESOURCEW(32648);
inline const LPCTSTR IDC_HAND = MAKEINTRESOURCEW(32649);

// A drawing target handed to paint code: the window layer makes one for each
// paint pass; CRenderEngine draws on it. Opaque outside the layer.
struct HDC__;
using HDC = HDC__*;
