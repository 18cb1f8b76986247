// CEmotionListUI: the emoticon grid: every GIF of the skin's emoticon folder
// in rows of a fixed number of columns, the GIF under the mouse animated, the
// emoticon codes of the chat mapped to their files. CImageElementUI is one row.
#pragma once

#include "platform/ui/UIList.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DuiLib {
class CGifImage;
}

class CEmotionListUI;

// One emoticon of the grid: its file, the decoded image and the frame that
// the hover animation shows next.
struct EmotionItem
{
    EmotionItem();
    ~EmotionItem();
    std::wstring path;
    std::unique_ptr<DuiLib::CGifImage> image;
    int nextFrame = 0;
};

class CImageElementUI : public DuiLib::CListElementUI
{
public:
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;

    // The row points to the list's items; it does not own them.
    void SetImages(std::vector<EmotionItem*> images) { m_images = std::move(images); }
    const std::vector<EmotionItem*>& GetImages() const { return m_images; }

    SIZE EstimateSize(SIZE available) override;
    void DoEvent(DuiLib::TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;

private:
    CEmotionListUI* OwnerList();

    std::vector<EmotionItem*> m_images;
    DWORD m_dwLineColor = 0xFFCCCCCC;
};

class CEmotionListUI : public DuiLib::CListUI
{
public:
    CEmotionListUI();
    ~CEmotionListUI() override;
    LPCTSTR GetClass() const override;
    void* GetInterface(LPCTSTR name) override;

    // "column": the number of columns (values below 1 are ignored);
    // "imagefolder": a folder under the program's skin folder.
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    // The folder the GIFs are read from at the next initialisation.
    void SetImageFolder(const std::wstring& folder);
    std::wstring GetImageFolder() const { return m_imageFolder; }
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetRowHeight() const { return m_rowHeight; }
    int GetEmotionCount() const { return static_cast<int>(m_emotions.size()); }

    // Loads the emoticons and builds the rows.
    void DoInit() override;

    // One tick of the picker's hover timer: `elapsed` milliseconds, the cursor
    // at (x, y) in client coordinates.
    void AnimateHover(int elapsed, int x, int y);
    // The path of the emoticon last under the mouse; empty over an empty cell.
    std::wstring GetSelectedPath() const { return m_selectedPath; }
    // The image path of a code ("\" and the file's name up to its first dot).
    std::wstring GetPathByName(const std::wstring& code) const;
    // The emoticon index of the cell at (x, y), or -1 when no emoticon is there.
    int EmotionIndexAt(int x, int y) const;
    // The left and right edges of a column.
    RECT ColumnRect(int column) const;

    // A button up over the list sends "SelectImage".
    void DoEvent(DuiLib::TEventUI& event) override;

private:
    void LoadEmotions();

    int m_columns = 14;
    int m_rows = 0;
    int m_rowHeight = 31;
    std::wstring m_imageFolder;
    std::vector<std::unique_ptr<EmotionItem>> m_emotions;
    EmotionItem* m_lastHover = nullptr;
    int m_elapsed = 0;
    std::wstring m_selectedPath;
    std::unique_ptr<std::map<std::wstring, std::wstring>> m_codes;
};
