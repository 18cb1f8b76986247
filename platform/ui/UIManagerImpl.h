// The state of one CPaintManagerUI, shared by the files that implement it:
// the control tree, fonts and images, notifications, timers, focus and mouse.
#pragma once

#include "platform/ui/RenderContext.h"
#include "platform/ui/UIManager.h"
#include "platform/ui/WindowApi.h"

#include <QFont>
#include <QImage>
#include <QSvgRenderer>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace DuiLib {

// Private message that drains the queued notifications.
constexpr UINT kMsgAsyncNotify = WM_APP + 0x3F0;
// Window timer ids used for control timers start here.
constexpr UINT_PTR kFirstControlTimer = 0x1000;

struct FontEntry
{
    int id;
    TFontInfo info;
    QFont font;
};

struct ControlTimer
{
    CControlUI* control;
    UINT localId;
    UINT_PTR windowId;
};

struct CPaintManagerUI::Impl
{
    HWND hwnd = nullptr;
    std::wstring resourceFolder;
    std::unique_ptr<CControlUI> root;
    HDC__ measureDc;
    SIZE initSize;
    SIZE minInfo;
    SIZE maxInfo;
    RECT sizeBox;
    RECT caption;
    SIZE roundCorner;
    DWORD defaultFontColor = 0xFF000000;
    DWORD defaultDisabledColor = 0xFFA7A6AA;
    std::vector<FontEntry> fonts;
    int defaultFont = -1; // index into fonts, -1: the built-in default
    FontEntry builtinFont{-1, TFontInfo{}, QFont()};
    std::map<std::wstring, std::unique_ptr<QImage>> images;
    std::map<std::wstring, std::unique_ptr<QSvgRenderer>> svgs;
    std::map<std::wstring, QImage> svgPictures; // by file, source, size and ratio
    std::set<std::wstring> missingImages;
    std::map<std::wstring, std::wstring> defaultAttributes;
    std::map<std::wstring, std::vector<CControlUI*>> optionGroups;
    std::vector<INotifyUI*> notifiers;
    std::vector<IMessageFilterUI*> filters;
    std::deque<TNotifyUI> asyncNotify;
    bool asyncPosted = false;
    std::vector<ControlTimer> timers;
    UINT_PTR nextTimer = kFirstControlTimer;
    CControlUI* focus = nullptr;
    CControlUI* hover = nullptr;
    CControlUI* click = nullptr;
    bool captured = false;
    bool updateNeeded = true;
    // Controls to lay out again within their places (when nothing asks for
    // the whole window); a control going away leaves the list.
    std::vector<CControlUI*> updateWithin;
    bool firstLayout = true;
    POINT mouse;

    const FontEntry& Font(int index) const
    {
        if (index >= 0) {
            for (const FontEntry& f : fonts) {
                if (f.id == index)
                    return f;
            }
        }
        if (defaultFont >= 0 && defaultFont < static_cast<int>(fonts.size()))
            return fonts[defaultFont];
        return builtinFont;
    }
};

} // namespace DuiLib
