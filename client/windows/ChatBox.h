// What the main window's chat box and the floating chat window share: the
// line cap, the checks before a line is sent, the chat font on the input
// box and the font controls, the placing of the emoticon picker and the
// writing of a chat line.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "platform/ui/UIDefs.h"

#include <cstdint>
#include <string>

namespace DuiLib {
class CControlUI;
class CPaintManagerUI;
class CRichEditUI;
} // namespace DuiLib
class CEmotionWnd;
class IDBMgr;
struct CHARFORMAT2W;
struct ParticipantRecord;
enum class ChatTrimRule;

namespace chatbox {

constexpr UINT_PTR kTimerRepaint = 3;
constexpr UINT kRepaintMs = 100;
// Chat and system lines together that a box shows before it is emptied.
constexpr uint32_t kLineCap = 300;
constexpr size_t kMaxSendChars = 4096;
constexpr int kFirstFontSize = 9;
constexpr int kLastFontSize = 36;
// "FontColor" entries as COLORREF values.
constexpr uint32_t kFontColours[5] = {0x2255FF, 0x33CCFF, 0x44BB33, 0xFF9900, 0x000000};

// A size read back from the store, within the sizes "FontSize" offers.
int ClampFontSize(int size);

// Before each chat line: at the cap the output is emptied, both counts go
// to 0 and the repaint timer stops (the line is then not counted);
// otherwise the chat count grows. True when the box was emptied.
bool ApplyLineCap(DuiLib::CRichEditUI* output, uint32_t& chatLines, uint32_t& systemLines, HWND window);

// The input's text as it is sent (emoticons as codes), trimmed.
std::wstring TakeInputText(DuiLib::CRichEditUI* input);

// Why a text may not be sent: an empty text when it may.
// ownInRoster: the own user id is in the roster.
std::wstring SendRefusal(const std::wstring& text, bool ownInRoster);

// The font's character format (size x 15 twips, COLORREF colour).
CHARFORMAT2W FontCharFormat(const ChatFontRecord& font);

// The whole input in the font, as word and default format; repainted and focused.
void ApplyFontToInput(DuiLib::CRichEditUI* input, const ChatFontRecord& font);

// Reads the stored font (defaults without a row) and sets the controls
// "FontType", "FontSize", "BoldCheck", "ItaliCheck", "UnderLineCheck" and
// "FontColor" without notifications.
void RestoreFont(DuiLib::CPaintManagerUI& manager, ChatFontRecord& font, IDBMgr* store);

// Index of a colour in "FontColor"; -1 for any other (the default too).
int FontColourIndex(uint32_t colour);

// "selectchanged" of the font and picker boxes. Returns what to do next:
enum class FontToggle
{
    kNone,        // not one of them
    kApplyFont,   // a style changed: apply the font to the input
    kDone,        // handled, nothing more ("FontCheck", "FaceCheck" unchecked)
    kPlacePicker, // "FaceCheck" checked
};
FontToggle OnFontToggle(DuiLib::CPaintManagerUI& manager, DuiLib::CControlUI* sender, ChatFontRecord& font);

// The picker above "FaceCheck", centred on it, 1 pixel between; shown with activation.
void PlacePicker(CEmotionWnd* picker, DuiLib::CControlUI* faceCheck, HWND window);

// The picker's choice into the input at the caret; unchecks "FaceCheck".
void InsertPickerChoice(DuiLib::CPaintManagerUI& manager, DuiLib::CRichEditUI* input, CEmotionWnd* picker, HWND window);

// The current local time as "%Y-%m-%d %H:%M:%S".
std::wstring NowText();

// A sender the roster does not know, as a teacher sees it: the user id
// stands for the name.
ParticipantRecord SenderById(uint32_t senderId);

// One chat line at the end of `output`: the box is trimmed by `rule`, then
// the header, the body in `font` (emoticon images only while `input` is
// enabled) and a line break; the box scrolls to its end.
void AppendLine(DuiLib::CRichEditUI* output, DuiLib::CRichEditUI* input, CEmotionWnd* picker, HWND window,
                ChatTrimRule rule, const std::wstring& text, const ParticipantRecord& sender,
                const ChatFontRecord& font, const std::wstring& time);

} // namespace chatbox
