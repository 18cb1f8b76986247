// CImagePaintControlUI: the document page view. Paints the page image fitted
// into the control (cross-fading from the previous page), a status text while
// the document is fetched or prepared, and in its drawing state the
// annotations and strokes of CPaintControlUI.
//
// The decoded images of the current and the previous page are kept and
// reused while their files are unchanged (same size, modification time and
// inode);
// a file rewritten on disk is decoded again at the next paint.
#pragma once

#include "client/controls/PaintControlUI.h"

#include <cstdint>
#include <string>
#include <vector>

class CImagePaintControlUI : public CPaintControlUI
{
public:
    // Status 9 shows the annotations; 1 to 8 a text; 0 and others nothing.
    static constexpr int kStatusDrawing = 9;
    static constexpr UINT kFadeTimerId = 10;
    static constexpr UINT kFadeTimerMs = 130;
    static constexpr float kFadeStartAlpha = 0.4f;

    CImagePaintControlUI();

    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void PaintBkImage(HDC hDC) override;
    void PaintText(HDC hDC) override;

    // A new path becomes current (the old one fades out when fade is on); the
    // same path again only forgets the previous one.
    void SetImage(const std::wstring& path);
    const std::wstring& GetImage() const { return m_imagePath; }
    const std::wstring& GetPrevImage() const { return m_prevImagePath; }

    void SetFadeOn(bool on) { m_fadeOn = on; }
    bool IsFadeOn() const { return m_fadeOn; }
    float GetFadeAlpha() const { return m_fadeAlpha; }

    // Repaints only when either value changes.
    void SetStatus(int status, float percent);
    int GetStatus() const { return m_status; }
    float GetPercent() const { return m_percent; }
    // The text shown for the current status; empty for none.
    std::wstring GetStatusText() const;

    // Where an image of w x h fits in a control of cw x ch, keeping its
    // aspect and centred, relative to the window's client origin; `stretched`
    // when that fit is too small and the page is spread over the whole
    // control instead. False for an image without area.
    static bool FitImage(int cw, int ch, int w, int h, RECT* dest, bool* stretched);

    // Page files decoded by every page view of the process so far (tests
    // count the decodes a page turn costs).
    static uint64_t DecodedImageCount();

private:
    // One page file as last decoded: its pixels, or the failure code when it
    // could not be read. `size`, `mtime` and `inode` name the file's version
    // (a file replaced by another one under the same name has another inode);
    // -1 for a file that did not exist.
    struct PageImage
    {
        std::wstring path;
        int64_t size = -1;
        int64_t mtime = -1;
        int64_t inode = -1;
        int result = -1; // -1: nothing decoded yet
        bool failureLogged = false;
        std::vector<uint32_t> argb;
        int width = 0;
        int height = 0;
    };
    // Brings `image` up to date with the file at `path`, decoding it only when
    // the path or the file's version differs from what it holds.
    static void Refresh(const std::wstring& path, PageImage* image);
    static int DrawPageImage(HDC hDC, const PageImage& image, const RECT& dest, float alpha = 1.0f);

    std::wstring m_imagePath;
    std::wstring m_prevImagePath;
    // At most two decoded pages: the current one and the one fading out.
    PageImage m_page;
    PageImage m_prevPage;
    bool m_fadeOn = false;
    float m_fadeAlpha = kFadeStartAlpha;
    int m_imageX = 0;
    int m_imageY = 0;
    int m_status = 0;
    float m_percent = 0.0f;
};
