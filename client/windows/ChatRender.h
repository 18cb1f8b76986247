// How chat text is written into a rich edit box: the header of a chat line
// (sex symbol, nickname, time, dotted separator), the body whose emoticon
// codes become animated images, the system line, and the trim that cuts the
// oldest text of a box that grows too large.
#pragma once

#include "platform/ui/UIDefs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace DuiLib {
class CRichEditUI;
}
class CEmotionWnd;
struct CHARFORMAT2W;

// The caller's choices for a body (live chat and chat history differ).
struct ChatBodyParams
{
    LONG startIndent = 380;         // twips
    LONG spacingBeforeCode = 0;     // line spacing before the message's first code (twips)
    LONG spacingFromCode = 520;     // from the first code on
    CEmotionWnd* picker = nullptr;  // the emoticon name table; none: codes stay text
    bool imagesAllowed = true;      // false: emoticons with an image are left out
    HWND timerWindow = nullptr;     // gets the repaint timer when an image goes in
};

// Live chat's parameters for a font size.
ChatBodyParams LiveChatBodyParams(int fontSize, CEmotionWnd* picker, bool imagesAllowed, HWND timerWindow);

// One run of a message body: text to append, then an image (none when the
// path is empty). `codeSeen`: a bracket code has come up in the message by
// this run, so its paragraph takes the larger line spacing.
struct ChatBodySegment
{
    std::wstring text;
    std::wstring imagePath;
    bool codeSeen = false;
};

// At most this many images are put into one message; later codes stay text.
constexpr int kMaxImagesPerMessage = 20;

// Splits a message body into runs. `lookup` maps an emoticon key ("\" and
// the name) to its image path, empty when there is none; a "[" written as
// "/[" is a literal bracket and starts no code.
std::vector<ChatBodySegment> SplitChatBody(const std::wstring& text,
                                           const std::function<std::wstring(const std::wstring&)>& lookup);

// A character format with every mask bit of the chat (bold, italic,
// underline, size, colour, face); the face is cut to 31 characters.
CHARFORMAT2W MakeChatCharFormat(const std::wstring& face, LONG heightTwips, COLORREF colour, bool bold, bool italic,
                                bool underline);

void AppendChatHeader(DuiLib::CRichEditUI* box, const std::wstring& nickName, uint8_t sex, const std::wstring& time);
// The caller has set the character format of the sender's font.
void AppendChatBody(DuiLib::CRichEditUI* box, const std::wstring& text, const ChatBodyParams& params);
void AppendSystemLine(DuiLib::CRichEditUI* box, const std::wstring& text);

// `text` without the white space at either end.
std::wstring TrimSpace(const std::wstring& text);

// Which box is trimmed: the main window cuts within the first third of the
// limit and takes "♂" for every sex but 2; the floating chat window cuts
// within the first quarter and takes "♂" only for sex 1.
enum class ChatTrimRule
{
    kMainWindow,
    kFloating,
};

// Where a trim cuts within `range` (the box's first characters): the later
// of the sender's last sex mark and the last system-line start, -1 when
// neither is there (the whole text goes). A cut that would end at 0 goes to
// the end of the range instead, so every trim removes something.
long FindTrimEnd(const std::wstring& range, uint8_t sex, ChatTrimRule rule);

// Cuts old text while the box holds more than half its text limit; the box
// ends read-only.
void TrimChatOutput(DuiLib::CRichEditUI* box, uint8_t sex, ChatTrimRule rule);
