// CImagePaintControlUI: page image fitting, the cross-fade and status texts.
#include "client/controls/ImagePaintControlUI.h"

#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

// Pages this small are spread over the whole control instead of fitted.
constexpr int kSmallPageWidth = 400;
constexpr int kSmallPageHeight = 200;
// The fade starts at 0.4, so successive frames show the previous page at about 0.4, 0.3, 0.2 and
// 0.1. Float rounding may leave a tiny positive rest, which costs one more frame at opacity 0.
constexpr float kFadeStep = 0.1f;
// A control narrower than this shows the preparing text without its second part.
constexpr int kNarrowStatusWidth = 121;

// Status codes written to the log, numbered as the image library of the
// original platform numbered them.
constexpr int kImageOk = 0;
constexpr int kImageInvalidParameter = 2;
constexpr int kImageFileNotFound = 10;
constexpr int kImageUnknownFormat = 13;

std::atomic<uint64_t> g_decodedImages{0};

// Converts an opacity of 0 to 1 into a byte, with the added half for rounding: 0.4 becomes 102.
// The clamp matters because repeated steps can take the fade alpha below zero, and -0.1 would
// otherwise become -25, which is 231 as a BYTE and nearly opaque.
int DrawPixels(HDC hDC, const std::vector<uint32_t>& argb, int width, int height, const RECT& dest, float alpha)
{
    const int fade = static_cast<int>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f);
    return DuiLib::CRenderEngine::DrawImagePixels(hDC, dest, argb.data(), width, height, static_cast<BYTE>(fade))
               ? kImageOk
               : kImageInvalidParameter;
}

} // namespace

CImagePaintControlUI::CImagePaintControlUI()
{
    m_drawEnabled = false;
}

LPCTSTR CImagePaintControlUI::GetClass() const
{
    return L"ImagePaintControlUI";
}

void* CImagePaintControlUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ImagePaintControl") == 0)
        return this;
    return CPaintControlUI::GetInterface(name);
}

void CImagePaintControlUI::SetImage(const std::wstring& path)
{
    // Forgetting the previous page also ends a running fade: PaintBkImage stops blending at once,
    // and the next timer tick finds no previous path and clears m_fadeOn.
    if (path == m_imagePath) {
        m_prevImagePath.clear();
        m_prevPage = PageImage();
        return;
    }
    if (m_pManager)
        m_pManager->KillTimer(this);
    // The old path must be saved before m_imagePath is overwritten, and the pixel slots below are
    // swapped to match the two paths.
    m_prevImagePath = m_imagePath;
    m_imagePath = path;
    // The current page's pixels go with it to the previous slot; the page
    // that was previous is kept only when it is the one shown again.
    std::swap(m_page, m_prevPage);
    // After page A, then B, then A again, the swap brings A's pixels back and Refresh need not
    // decode an unchanged file. Going on to a page C instead finds A in this slot, and it is
    // dropped.
    if (m_page.path != path)
        m_page = PageImage();
    // A page in its new place logs its failure once more, with that place's line.
    m_page.failureLogged = false;
    m_prevPage.failureLogged = false;
    // On the first image there is no previous path, so nothing is blended and the first tick just
    // switches the fade off.
    if (m_fadeOn) {
        m_fadeAlpha = kFadeStartAlpha;
        if (m_pManager)
            m_pManager->SetTimer(this, kFadeTimerId, kFadeTimerMs);
    }
    Invalidate();
}

void CImagePaintControlUI::SetStatus(int status, float percent)
{
    if (status == m_status && percent == m_percent)
        return;
    m_status = status;
    m_percent = percent;
    Invalidate();
}

void CImagePaintControlUI::DoEvent(DuiLib::TEventUI& event)
{
    if (event.Type == DuiLib::UIEVENT_TIMER && event.wParam == kFadeTimerId) {
        if (!m_fadeOn)
            return;
        // The tick only asks for a repaint; PaintBkImage lowers the alpha. Repaints from other
        // causes during a fade therefore shorten it.
        if (!m_prevImagePath.empty() && m_fadeAlpha > 0.0f) {
            Invalidate();
            return;
        }
        // The flag lasts for one fade only, so SetFadeOn(true) is needed again before the next
        // page turn that should fade.
        m_fadeOn = false;
        m_fadeAlpha = kFadeStartAlpha;
        if (m_pManager)
            m_pManager->KillTimer(this);
        return;
    }
    CPaintControlUI::DoEvent(event);
}

// Tries to fill one side of the control and falls back to the other side if the page would stick
// out. On false neither output is written.
bool CImagePaintControlUI::FitImage(int cw, int ch, int w, int h, RECT* dest, bool* stretched)
{
    if (w <= 0 || h <= 0 || !dest || !stretched)
        return false;
    // 64-bit products: a page of tens of thousands of pixels must not overflow.
    auto scale = [](int a, int b, int c) { return static_cast<int>(static_cast<int64_t>(a) * b / c); };
    int x = 0, y = 0, width = 0, height = 0;
    // Landscape pages try the full height first. A 1600 x 900 page in an 800 x 600 control would
    // be 1066 wide, so it becomes 800 x 450 with y at 75.
    if (w > h) {
        height = ch;
        width = scale(ch, w, h);
        x = (cw - width) / 2;
        if (width > cw) {
            width = cw;
            height = scale(cw, h, w);
            x = 0;
            y = (ch - height) / 2;
        }
    } else {
        // Portrait and square pages try the full width first. A 1000 x 2000 page in an 800 x 600
        // control would be 1600 high, so it becomes 300 x 600 with x at 250; a width of 300 is
        // within the small-page limit of 400, so `stretched` is set.
        width = cw;
        height = scale(cw, h, w);
        y = (ch - height) / 2;
        if (height > ch) {
            height = ch;
            width = scale(ch, w, h);
            y = 0;
            x = (cw - width) / 2;
        }
    }
    *stretched = width <= kSmallPageWidth || height <= kSmallPageHeight;
    *dest = RECT{x, y, x + width, y + height};
    return true;
}

int CImagePaintControlUI::DrawPageImage(HDC hDC, const PageImage& image, const RECT& dest, float alpha)
{
    return DrawPixels(hDC, image.argb, image.width, image.height, dest, alpha);
}

uint64_t CImagePaintControlUI::DecodedImageCount()
{
    return g_decodedImages.load();
}

void CImagePaintControlUI::Refresh(const std::wstring& path, PageImage* image)
{
    const std::string file = WideToUtf8String(path);
    // The version is taken before reading: a write that lands during the
    // decode changes it again, so the next paint reads the file anew.
    struct stat st{};
    const bool exists = stat(file.c_str(), &st) == 0;
    const int64_t size = exists ? static_cast<int64_t>(st.st_size) : -1;
    // Nanoseconds are kept so that two writes within one second can be told apart where the file
    // system records them.
    const int64_t mtime =
        exists ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec) : -1;
    const int64_t inode = exists ? static_cast<int64_t>(st.st_ino) : -1;
    // Failures are remembered like successes. A missing file has -1 for all three values and keeps
    // matching itself until it appears, and a broken file is not decoded again until it changes.
    if (image->result != -1 && image->path == path && image->size == size && image->mtime == mtime &&
        image->inode == inode)
        return;

    image->path = path;
    image->size = size;
    image->mtime = mtime;
    image->inode = inode;
    image->argb.clear();
    // clear() alone keeps the capacity, so the old page's buffer would stay allocated even if the
    // new file fails.
    image->argb.shrink_to_fit();
    image->width = 0;
    image->height = 0;
    image->failureLogged = false;
    // A directory or another non-regular file counts as not found and does not reach the decoder.
    if (!exists || !S_ISREG(st.st_mode)) {
        image->result = kImageFileNotFound;
        return;
    }
    // Counted before the loader runs, so a file that fails to decode adds one as well.
    ++g_decodedImages;
    if (!platform::ui::LoadImagePixels(file, &image->argb, &image->width, &image->height))
        image->result = kImageUnknownFormat;
    else if (image->width <= 0 || image->height <= 0)
        image->result = kImageInvalidParameter;
    else
        image->result = kImageOk;
    if (image->result != kImageOk) {
        image->argb.clear();
        image->argb.shrink_to_fit();
    }
}

// Brings the current page up to date, finds its rectangle and draws it, alone or under the fading
// previous page. A fading paint that draws also lowers m_fadeAlpha by one step, which DoEvent
// checks at the next tick.
void CImagePaintControlUI::PaintBkImage(HDC hDC)
{
    if (m_imagePath.empty())
        return;
    CLogFile& log = CLogFile::GetInstance();
    const bool fading = m_fadeOn && !m_prevImagePath.empty();
    // A file that cannot be read is logged at the first paint that fails on
    // it; repaints of the same unchanged file (fade frames) do not log again.
    Refresh(m_imagePath, &m_page);
    const PageImage& page = m_page;
    if (page.result != kImageOk) {
        // The flag holds back repeated log lines until Refresh loads another version of the file
        // or SetImage moves the page to another slot.
        if (!m_page.failureLogged)
            log.Write(L"Error : Image paint Ctrl. open image failed Error(%d); image path : %s. return", page.result,
                      m_imagePath.c_str());
        m_page.failureLogged = true;
        // Counts as a fade step, so an unreadable page cannot keep the fade
        // timer repainting (and logging) for ever.
        if (fading)
            m_fadeAlpha -= kFadeStep;
        return;
    }
    const int cw = m_rcItem.right - m_rcItem.left;
    const int ch = m_rcItem.bottom - m_rcItem.top;
    RECT dest{};
    bool stretched = false;
    // The result can be ignored because Refresh gives kImageOk only to pages with a positive width
    // and height.
    FitImage(cw, ch, page.width, page.height, &dest, &stretched);
    m_imageX = dest.left;
    m_imageY = dest.top;
    if (stretched)
        dest = RECT{0, 0, cw, ch};

    if (!fading) {
        const int drawn = DrawPageImage(hDC, page, dest);
        if (drawn != kImageOk && !stretched)
            log.Write(L"Error : Draw Image Ctrl (no Mix paint --- 1) Failed, Error = %d", drawn);
        return;
    }
    // A page spread over the whole control is not blended: it appears at full opacity at once,
    // while the alpha still counts down below so that the timer can stop.
    if (stretched) {
        const int drawn = DrawPageImage(hDC, page, dest);
        if (drawn != kImageOk)
            log.Write(L"Error : Draw Image Ctrl (Mix paint --- 2). Only Draw Show Image Failed, Error = %d", drawn);
    } else {
        // Usually costs no decode, since SetImage moved these pixels over from the current slot;
        // it decodes if the file has changed or was not painted before.
        Refresh(m_prevImagePath, &m_prevPage);
        const PageImage& previous = m_prevPage;
        if (previous.result != kImageOk) {
            if (!m_prevPage.failureLogged)
                log.Write(L"Error : Draw Image Ctrl (Mix paint --- 1). Get Image mask Failed, Image Mask Path is : %s. "
                          L"Error = %d",
                          m_prevImagePath.c_str(), previous.result);
            m_prevPage.failureLogged = true;
            const int drawn = DrawPageImage(hDC, page, dest);
            if (drawn != kImageOk)
                log.Write(L"Error : Draw Image Ctrl (Mix paint --- 1). Only Draw Show Image Failed, Image Path is : "
                          L"%s. Error = %d",
                          m_imagePath.c_str(), drawn);
        } else {
            int drawn = DrawPageImage(hDC, page, dest);
            if (drawn != kImageOk)
                log.Write(L"Error : Draw Image Ctrl (Mix paint --- 1). Draw Show Image Failed, Error = %d", drawn);
            // The new page is already drawn opaque, and the previous one goes over it with falling
            // opacity. It is drawn into the new page's rectangle, so a page of other proportions
            // is distorted while it fades.
            drawn = DrawPageImage(hDC, previous, dest, m_fadeAlpha);
            if (drawn != kImageOk)
                log.Write(L"Error : Draw Image Ctrl (Mix paint --- 1). Draw Image mask Failed, Error = %d", drawn);
        }
    }
    // Lowered after drawing, so the first frame still uses the full start alpha.
    m_fadeAlpha -= kFadeStep;
}

std::wstring CImagePaintControlUI::GetStatusText() const
{
    CSessionContext* session = CSessionContext::GetInstance();
    CLanguageTable* language = session ? session->GetLanguage() : nullptr;
    if (!language)
        return std::wstring();
    // The cast cuts off the fraction, so 99.9 shows as 99 and 100 appears only once it is reached.
    const int percent = static_cast<int>(m_percent);
    switch (m_status) {
    case 1:
        return language->GetText(9);
    case 2:
        return language->GetText(6);
    case 3:
        return FormatWide(L"%s%d%%", language->GetText(34).c_str(), percent);
    case 4:
        return language->GetText(35);
    case 5:
        return language->GetText(4);
    case 6:
        return language->GetText(5);
    case 7:
        // A control 120 pixels wide gets the short form, one of 121 the long form.
        if (m_rcItem.right - m_rcItem.left < kNarrowStatusWidth)
            return FormatWide(L"%s%d%%", language->GetText(8).c_str(), percent);
        // The escape is a full-width comma. It ends at `%`, which is not a hex digit; a digit or a
        // letter from a to f placed right after it would be read as part of the escape.
        return FormatWide(L"%s\xFF0C%s(%d%%)", language->GetText(8).c_str(), language->GetText(38).c_str(), percent);
    case 8:
        return language->GetText(7);
    default:
        return std::wstring();
    }
}

void CImagePaintControlUI::PaintText(HDC hDC)
{
    if (m_status == 0)
        return;
    // In the drawing state the base class paints its annotations and strokes here instead of a
    // status line.
    if (m_status == kStatusDrawing) {
        CPaintControlUI::PaintText(hDC);
        return;
    }
    const std::wstring text = GetStatusText();
    if (text.empty())
        return;
    const SIZE size = DuiLib::CRenderEngine::GetTextSize(hDC, m_pManager, text, 0, DT_SINGLELINE);
    RECT rc = m_rcItem;
    const int cw = rc.right - rc.left;
    const int ch = rc.bottom - rc.top;
    // Each axis is centred only if the text fits: 80 pixels of text in a control 200 wide starts
    // 60 from its left edge. Wider text keeps the control's left edge, so its beginning stays in
    // view.
    if (size.cx < cw) {
        rc.left += (cw - size.cx) / 2;
        rc.right = rc.left + size.cx;
    }
    if (size.cy < ch) {
        rc.top += (ch - size.cy) / 2;
        rc.bottom = rc.top + size.cy;
    }
    DuiLib::CRenderEngine::DrawText(hDC, m_pManager, rc, text, 0xFFFFFFFF, 0, DT_SINGLELINE | DT_VCENTER);
}
