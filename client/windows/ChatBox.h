// CChatBox: one chat box, the main window's or the floating chat window's:
// the input and output boxes, the chat font and its controls, the emoticon
// picker, the line cap and counts, and (main window only) the store's writer.
#pragma once

#include "client/core/ChatFontRecord.h"
#include "platform/ui/UIDefs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DuiLib {
class CPaintManagerUI;
class CRichEditUI;
struct TNotifyUI;
} // namespace DuiLib
class CChatRecordsTask;
class CEmotionWnd;
class CStudentList;
class IClassroomLink;
class IDBMgr;
struct ChatMessageRecord;
struct ParticipantRecord;

class CChatBox
{
public:
    // Where the box sits; the two differ in the few rules noted at their use.
    enum class Kind
    {
        kMainWindow, // stores its lines, has the font lists, trims by the main window's rule
        kFloating,   // the screen share's chat window
    };

    static constexpr UINT_PTR kTimerRepaint = 3;
    static constexpr UINT kRepaintMs = 100;
    // Chat and system lines together that a box shows before it is emptied.
    static constexpr uint32_t kLineCap = 300;
    static constexpr size_t kMaxSendChars = 4096;
    static constexpr int kFirstFontSize = 9;
    static constexpr int kLastFontSize = 36;
    // "FontColor" entries as COLORREF values.
    static constexpr uint32_t kFontColours[5] = {0x2255FF, 0x33CCFF, 0x44BB33, 0xFF9900, 0x000000};

    // manager: the window's controls, which outlive the box's use of them.
    CChatBox(Kind kind, DuiLib::CPaintManagerUI& manager);
    ~CChatBox();
    CChatBox(const CChatBox&) = delete;
    CChatBox& operator=(const CChatBox&) = delete;

    // A size read back from the store, within the sizes "FontSize" offers.
    static int ClampFontSize(int size);

    // Finds "InputEdit" and "OutputEdit" of `window`, the output read-only.
    void Attach(HWND window);
    // The emoticon picker, owned by the window (it deletes itself with its window).
    void CreatePicker();

    // A received chat line by the roster's sender (a teacher sees unknown
    // senders by id); the record's shown flag, or -1 when nothing was shown.
    int Receive(const ChatMessageRecord& record, CStudentList& roster);
    // Sends the input's line through `link` and shows it; the refusal to show
    // as a system line instead, empty when the line went.
    std::wstring Send(CStudentList& roster, IClassroomLink& link);
    void ShowChatLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font);
    void ShowSystemText(const std::wstring& text);

    // "selectchanged" of the style, font and picker boxes, and on the main
    // window "itemselect" of the font lists; false when not the box's.
    bool OnFontNotify(DuiLib::TNotifyUI& msg);
    // Reads the stored font (defaults without a row) and sets the font
    // controls without notifications.
    void RestoreFont(IDBMgr* store);
    // The whole input in the box's font, as word and default format; repainted and focused.
    void ApplyFont();
    // The picker above "FaceCheck", centred on it, 1 pixel between; shown with activation.
    void PlacePicker();
    // The picker's choice into the input at the caret; unchecks "FaceCheck".
    void InsertPickerChoice();

    // Timer 3: both boxes repainted for their animated emoticons.
    void Repaint();
    // Both boxes emptied and timer 3 stopped; the counts go on.
    void ClearBoxes();
    void SetInputEnabled(bool enabled);
    // The store's writer ends here, its queued lines written.
    void StopStoring();

    const ChatFontRecord& GetFont() const { return m_font; }
    uint32_t GetChatLineCount() const { return m_chatLines; }
    uint32_t GetSystemLineCount() const { return m_systemLines; }
    CEmotionWnd* GetPicker() const { return m_picker; }
    CChatRecordsTask* GetRecordsTask() const { return m_records.get(); }

private:
    // Before each chat line: at the cap the output is emptied, both counts go
    // to 0 and the repaint timer stops (the line is then not counted);
    // otherwise the chat count grows.
    void ApplyLineCap();
    void StoreLine(const std::wstring& text, const ParticipantRecord& sender, const ChatFontRecord& font,
                   const std::wstring& time);

    const Kind m_kind;
    DuiLib::CPaintManagerUI& m_manager;
    HWND m_window = nullptr;
    DuiLib::CRichEditUI* m_inputEdit = nullptr;
    DuiLib::CRichEditUI* m_outputEdit = nullptr;
    CEmotionWnd* m_picker = nullptr; // deletes itself with its window
    ChatFontRecord m_font;
    uint32_t m_chatLines = 0;
    uint32_t m_systemLines = 0;
    // Main window only: made with the first line queued for the store.
    std::unique_ptr<CChatRecordsTask> m_records;
};
