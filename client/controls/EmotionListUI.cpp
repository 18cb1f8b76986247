// The emoticon grid and its rows.
#include "client/controls/EmotionListUI.h"

#include "client/core/AppFolders.h"
#include "client/core/LogFile.h"
#include "platform/ui/UIGifImage.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/UIRender.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <system_error>

using namespace DuiLib;

namespace {

// Builds a grid of animated GIFs from a folder and reports the one clicked. DoInit runs
// LoadEmotions, which fills m_emotions with images, m_codes with their text codes and the list
// with one CImageElementUI per row. Rows hold bare pointers into m_emotions, so they must go
// before the items do. ColumnRect and EmotionIndexAt compute the same cell width, which keeps
// painting and hit testing in step. A row passes button releases to the list, whose DoEvent sets
// m_selectedPath and sends SelectImage; AnimateHover sets the same path while the mouse rests on a
// cell.
bool IsMouseEvent(int type)
{
    return type > UIEVENT__MOUSEBEGIN && type < UIEVENT__MOUSEEND;
}

bool EndsWithGif(const std::wstring& name)
{
    if (name.size() < 4)
        return false;
    std::wstring tail = name.substr(name.size() - 4);
    // Lower-casing the tail makes "SMILE.GIF" match as well as "smile.gif".
    for (wchar_t& c : tail)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return tail == L".gif";
}

} // namespace

EmotionItem::EmotionItem() = default;
EmotionItem::~EmotionItem() = default;

// ---- CImageElementUI -----------------------------------------------------------

LPCTSTR CImageElementUI::GetClass() const
{
    return L"ImageElementUI";
}

void* CImageElementUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"ImageElement") == 0)
        return this;
    return CListElementUI::GetInterface(name);
}

CEmotionListUI* CImageElementUI::OwnerList()
{
    // Null when the row has no owner or sits in another kind of list; DoPaint then draws nothing.
    return dynamic_cast<CEmotionListUI*>(m_pOwner);
}

SIZE CImageElementUI::EstimateSize(SIZE)
{
    if (!m_pOwner || !m_pManager)
        return SIZE{0, 0};
    TListInfoUI* info = m_pOwner->GetListInfo();
    SIZE size = m_cxyFixed;
    // A fixed height wins. Only 0 is worked out from the font: text 16 high with padding 2 above
    // and 2 below gives 16 + 2 + 2 + 8 = 28.
    if (size.cy == 0) {
        const TFontInfo* font = m_pManager->GetFontInfo(info->nFont);
        size.cy = (font ? font->tmHeight : 0) + info->rcTextPadding.top + info->rcTextPadding.bottom + 8;
    }
    if (size.cx == 0) {
        SIZE text = CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, m_sText, info->nFont,
                                               DT_SINGLELINE);
        size.cx = text.cx + info->rcTextPadding.left + info->rcTextPadding.right;
    }
    return size;
}

void CImageElementUI::DoEvent(TEventUI& event)
{
    // A row with the mouse disabled hands mouse events to its owner, so the list still receives
    // them.
    if (!IsMouseEnabled() && IsMouseEvent(event.Type)) {
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        else
            CListElementUI::DoEvent(event);
        return;
    }
    switch (event.Type) {
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_MOUSELEAVE:
        m_uItemState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) {
            m_uItemState |= UISTATE_HOT;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (IsEnabled()) {
            // Sent before Select, so a handler runs while this row is not yet selected by the
            // click.
            if (m_pManager)
                m_pManager->SendNotify(this, L"itemclick");
            Select(true);
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        // The row does not work out the cell itself: the list finds it from the mouse position in
        // the event.
        if (m_pOwner)
            m_pOwner->DoEvent(event);
        return;
    default:
        CListElementUI::DoEvent(event);
        return;
    }
}

void CImageElementUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    CEmotionListUI* list = OwnerList();
    if (!list || m_images.empty())
        return;
    RECT inter{std::max(rcPaint.left, m_rcItem.left), std::max(rcPaint.top, m_rcItem.top),
               std::min(rcPaint.right, m_rcItem.right), std::min(rcPaint.bottom, m_rcItem.bottom)};
    if (inter.left >= inter.right || inter.top >= inter.bottom)
        return;
    for (size_t i = 0; i < m_images.size(); ++i) {
        RECT column = list->ColumnRect(static_cast<int>(i));
        // ColumnRect spans the whole list's height, so only its left and right are used; top and
        // bottom come from this row.
        RECT cell{column.left, m_rcItem.top, column.right, m_rcItem.bottom};
        const EmotionItem* item = m_images[i];
        if (item && item->image) {
            int w = item->image->GetWidth();
            int h = item->image->GetHeight();
            int cw = cell.right - cell.left;
            int ch = cell.bottom - cell.top;
            // Centred; an image larger than the cell starts at its edge.
            int x = w < cw ? cell.left + (cw - w) / 2 : cell.left;
            // An image 24 high in a cell 60 high starts 18 below the cell's top; one 80 high
            // starts at the top.
            int y = h < ch ? cell.top + (ch - h) / 2 : cell.top;
            item->image->Draw(hDC, x, y, inter);
        }
        // Only the bottom and right edges are drawn, so neighbouring cells share one line. Cells
        // after the row's last image get none.
        CRenderEngine::DrawLine(hDC, RECT{cell.left, cell.bottom - 1, cell.right, cell.bottom - 1}, 1, m_dwLineColor);
        CRenderEngine::DrawLine(hDC, RECT{cell.right - 1, cell.top, cell.right - 1, cell.bottom}, 1, m_dwLineColor);
    }
}

// ---- CEmotionListUI ------------------------------------------------------------

CEmotionListUI::CEmotionListUI() = default;

CEmotionListUI::~CEmotionListUI()
{
    // The rows point into the items: they go first.
    RemoveAll();
}

LPCTSTR CEmotionListUI::GetClass() const
{
    return L"EmotionListUI";
}

void* CEmotionListUI::GetInterface(LPCTSTR name)
{
    if (name && wcscmp(name, L"EmotionList") == 0)
        return this;
    return CListUI::GetInterface(name);
}

void CEmotionListUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (wcscmp(name, L"column") == 0) {
        int columns = static_cast<int>(wcstol(value, nullptr, 10));
        // Text that is no number parses as 0 and is ignored like any value below 1, because
        // m_columns is used as a divisor.
        if (columns >= 1)
            m_columns = columns;
    } else if (wcscmp(name, L"imagefolder") == 0) {
        SetImageFolder(GetExeFolder() + L"skin/" + value);
    } else {
        CListUI::SetAttribute(name, value);
    }
}

void CEmotionListUI::SetImageFolder(const std::wstring& folder)
{
    // Only stores the path; the images are read by LoadEmotions, so the folder must be set before
    // DoInit runs.
    m_imageFolder = folder;
    // LoadEmotions adds its own separator. The size check keeps a lone "/" from becoming an empty
    // path.
    while (m_imageFolder.size() > 1 && (m_imageFolder.back() == L'/' || m_imageFolder.back() == L'\\'))
        m_imageFolder.pop_back();
}

void CEmotionListUI::DoInit()
{
    CListUI::DoInit();
    LoadEmotions();
}

void CEmotionListUI::LoadEmotions()
{
    if (!m_codes)
        m_codes = std::make_unique<std::map<std::wstring, std::wstring>>();
    // Rows are removed before the items they point to, and m_lastHover is reset because it would
    // otherwise point to a deleted item.
    RemoveAll();
    m_emotions.clear();
    m_lastHover = nullptr;
    m_rows = 0;

    std::wstring pattern = m_imageFolder + L"/*.gif";
    std::error_code error;
    std::filesystem::directory_iterator it(std::filesystem::path(m_imageFolder), error);
    // The iterator was given an error code, so a missing folder is reported here instead of
    // thrown. The list then stays empty, with no rows.
    if (m_imageFolder.empty() || error) {
        CLogFile::GetInstance().Write(L"Error : Load Emotion Failed. The Path is wrong. Path = %s", pattern.c_str());
        return;
    }
    // Sorted by name, so every system shows the same grid.
    std::vector<std::wstring> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        std::wstring name = it->path().filename().wstring();
        if (EndsWithGif(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());

    for (const std::wstring& name : names) {
        std::wstring path = m_imageFolder + L"/" + name;
        auto image = std::make_unique<CGifImage>();
        if (image->Load(path)) {
            auto item = std::make_unique<EmotionItem>();
            item->path = path;
            item->image = std::move(image);
            m_emotions.push_back(std::move(item));
        }
        // A file that does not decode still keeps its code.
        std::wstring code = L"\\" + name.substr(0, name.find(L'.'));
        // The code is a backslash and the name up to its first dot. emplace keeps the first path:
        // "a.b.gif" and "a.gif" both give "\a", and "a.b.gif" sorts first and wins.
        m_codes->emplace(code, path);
    }

    int count = static_cast<int>(m_emotions.size());
    // Rounded up: 10 images in 4 columns give 13 / 4 = 3 rows, the last holding only images 8 and
    // 9.
    m_rows = (count + m_columns - 1) / m_columns;
    for (int r = 0; r < m_rows; ++r) {
        auto* row = new CImageElementUI; // the list owns its rows
        row->SetTag(static_cast<UINT_PTR>(r));
        row->SetFixedHeight(m_rowHeight);
        std::vector<EmotionItem*> images;
        for (int i = r * m_columns; i < std::min(count, (r + 1) * m_columns); ++i)
            images.push_back(m_emotions[static_cast<size_t>(i)].get());
        row->SetImages(std::move(images));
        Add(row);
    }
}

std::wstring CEmotionListUI::GetPathByName(const std::wstring& code) const
{
    // The map is made by the first LoadEmotions; before that, every code gives an empty path, just
    // like an unknown one.
    if (!m_codes)
        return std::wstring();
    auto it = m_codes->find(code);
    return it == m_codes->end() ? std::wstring() : it->second;
}

RECT CEmotionListUI::ColumnRect(int column) const
{
    // Whole pixels only: a list 500 wide with 7 columns has cells of 71, and the 3 pixels left
    // over at the right belong to no column.
    int cellWidth = (m_rcItem.right - m_rcItem.left) / m_columns;
    return RECT{m_rcItem.left + column * cellWidth, m_rcItem.top, m_rcItem.left + (column + 1) * cellWidth,
                m_rcItem.bottom};
}

int CEmotionListUI::EmotionIndexAt(int x, int y) const
{
    int cellWidth = (m_rcItem.right - m_rcItem.left) / m_columns;
    // Points left of or above the list must be refused before dividing: -10 / 71 is 0 in integer
    // division and would pass for the first column.
    if (cellWidth <= 0 || m_rowHeight <= 0 || x < m_rcItem.left || y < m_rcItem.top)
        return -1;
    int column = (x - m_rcItem.left) / cellWidth;
    int row = (y - m_rcItem.top) / m_rowHeight;
    if (column >= m_columns || row >= m_rows)
        return -1;
    int index = row * m_columns + column;
    // The last row may be partly filled: with 10 images in 4 columns, the cells for indexes 10 and
    // 11 are empty.
    if (index >= static_cast<int>(m_emotions.size()) || !m_emotions[static_cast<size_t>(index)]->image)
        return -1;
    return index;
}

void CEmotionListUI::AnimateHover(int elapsed, int x, int y)
{
    int index = EmotionIndexAt(x, y);
    if (index < 0) {
        // An empty cell chooses nothing: a click there must insert nothing.
        m_selectedPath.clear();
        return;
    }
    EmotionItem* item = m_emotions[static_cast<size_t>(index)].get();
    m_selectedPath = item->path;

    std::vector<int> delays = item->image->GetFrameDelays();
    m_elapsed += elapsed;
    if (!delays.empty()) {
        size_t next = static_cast<size_t>(item->nextFrame) < delays.size() ? static_cast<size_t>(item->nextFrame) : 0;
        // A listed delay of 8 needs 80 of elapsed time. The count then restarts at 0, so one call
        // moves on by at most one frame, however much time has passed.
        if (m_elapsed >= delays[next] * 10) {
            item->image->SelectActiveFrame(static_cast<int>(next));
            item->nextFrame = static_cast<int>((next + 1) % delays.size());
            m_elapsed = 0;
        }
    }
    if (item != m_lastHover) {
        // The image the mouse came from goes back to its first frame. Its nextFrame is kept, so a
        // later hover continues from there.
        if (m_lastHover && m_lastHover->image)
            m_lastHover->image->SelectActiveFrame(0);
        m_lastHover = item;
    }
    Invalidate();
}

void CEmotionListUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_BUTTONUP) {
        // The cell under the click decides, also before the first hover tick.
        int index = EmotionIndexAt(event.ptMouse.x, event.ptMouse.y);
        if (index < 0)
            m_selectedPath.clear();
        else
            m_selectedPath = m_emotions[static_cast<size_t>(index)]->path;
        // Sent for an empty cell too, with the path cleared, so a handler must take an empty path
        // as no choice.
        if (m_pManager)
            m_pManager->SendNotify(this, L"SelectImage");
        return;
    }
    CListUI::DoEvent(event);
}
