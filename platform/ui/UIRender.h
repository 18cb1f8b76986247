// CRenderEngine: the drawing operations of the skinned controls (colours,
// lines, rectangles, text with DrawText formats, skin image descriptions).
#pragma once

#include "platform/ui/UIBase.h"

namespace DuiLib {

class CRenderEngine
{
public:
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD first, DWORD second, bool vertical);
    // A line from (left, top) to (right, bottom); style is a PS_ pen style.
    static void DrawLine(HDC hDC, const RECT& rc, int size, DWORD color, int style = PS_SOLID);
    // DrawLine for each of `count` rectangles with one pen set up once.
    static void DrawLines(HDC hDC, const RECT* lines, size_t count, int size, DWORD color, int style = PS_SOLID);
    static void DrawRect(HDC hDC, const RECT& rc, int size, DWORD color);
    // A filled rectangle with rounded, smoothed corners of width x height.
    static void DrawRoundColor(HDC hDC, const RECT& rc, int width, int height, DWORD color);
    static void DrawRoundRect(HDC hDC, const RECT& rc, int size, int width, int height, DWORD color);
    // DT_ formats; with DT_CALCRECT nothing is drawn and `rc` becomes the
    // rectangle that the text needs. font: an index of the manager, -1 default.
    static void DrawText(HDC hDC, CPaintManagerUI* manager, RECT& rc, const CDuiString& text, DWORD color,
                         int font, UINT style);
    static SIZE GetTextSize(HDC hDC, CPaintManagerUI* manager, const CDuiString& text, int font, UINT style);
    // An image description: a file name, or file='..' source='l,t,r,b'
    // dest='l,t,r,b' corner='l,t,r,b' fade='0-255' xtiled ytiled hole.
    // False when the description names no image that loads.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem, const RECT& rcPaint,
                                const CDuiString& image, LPCTSTR modify = nullptr);
    // Premultiplied 0xAARRGGBB pixels, rows top down (as LoadImagePixels reads
    // them), scaled into `dest` at opacity fade/255. For pictures read afresh
    // from a file, outside the manager's image cache. False when there is
    // nothing to draw with or on.
    static bool DrawImagePixels(HDC hDC, const RECT& dest, const uint32_t* argb, int width, int height,
                                BYTE fade = 255);
    // Opaque 0xFFRRGGBB pixels (a video frame), rows top down, copied into
    // `dest` as they are: no blending, and no scaling when `dest` has their
    // size. False when there is nothing to draw with or on.
    static bool DrawOpaquePixels(HDC hDC, const RECT& dest, const uint32_t* rgb, int width, int height);
    // A drawing context over the caller's premultiplied 0xAARRGGBB pixels
    // (rows top down), for composing a picture off screen. The pixels must
    // outlive it; DeletePixelContext ends the drawing. Null for no pixels.
    static HDC CreatePixelContext(uint32_t* argb, int width, int height);
    static void DeletePixelContext(HDC hDC);
};

} // namespace DuiLib
