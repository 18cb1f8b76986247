// The chat's rendering routines: chat line header, body with emoticon
// images, system line and the trim of a box that has grown too large.
#include "client/windows/ChatRender.h"

#include "client/core/LanguageTable.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "client/windows/EmotionWnd.h"
#include "platform/ui/UIRichEdit.h"
#include "platform/ui/WindowApi.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cwctype>
#include <string_view>

namespace {

// Writes chat lines into a rich edit box and cuts old ones away again. AppendChatHeader moves the
// caret to the end and writes the sex mark, name, time and dots; AppendChatBody writes the runs
// from SplitChatBody wherever the caret then stands. AppendSystemLine finds the end by itself.
// TrimChatOutput asks FindTrimEnd where to cut, and that search looks for the same sex marks the
// header writes, so the two must change together.
constexpr UINT_PTR kTimerRepaint = 3;
constexpr UINT kRepaintMs = 100;
constexpr wchar_t kFemale[] = L"\u2640";
constexpr wchar_t kMale[] = L"\u2642";
constexpr wchar_t kSystemMark[] = L"\u7cfb\u7edf\u63d0\u793a"; // "系统提示"
constexpr int kTextSystemMsg = 30;

// Only the two masked properties change; other paragraph settings stay. Rule 4 makes the spacing
// an exact distance in twips, whatever the font height.
void SetPara(DuiLib::CRichEditUI* box, LONG indent, LONG spacing)
{
    PARAFORMAT2 pf;
    pf.dwMask = PFM_STARTINDENT | PFM_LINESPACING;
    pf.dxStartIndent = indent;
    pf.dyLineSpacing = spacing;
    pf.bLineSpacingRule = 4;
    box->SetParaFormat(pf);
}

// ReplaceSel overwrites the selection, so an empty selection at the end turns it into an append
// and protects text the user has selected.
void CaretToEnd(DuiLib::CRichEditUI* box)
{
    long length = box->GetTextLength();
    box->SetSel(length, length);
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    // The size test must come first: std::equal gets no end for b and would read past a shorter
    // one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

// The last "[" of `text` before `end` that is not written as "/[".
size_t LastOpenBracket(std::wstring_view text, size_t end)
{
    // The index drops inside the test, so the scan covers end - 1 down to 0 and an end of 0 finds
    // nothing without wrapping the unsigned index.
    for (size_t i = end; i-- > 0;)
        if (text[i] == L'[' && (i == 0 || text[i - 1] != L'/'))
            return i;
    return std::wstring::npos;
}

void Unescape(std::wstring& text)
{
    // The search resumes behind the bracket just freed, so each bracket loses one slash at most:
    // "//[" becomes "/[".
    for (size_t at = text.find(L"/["); at != std::wstring::npos; at = text.find(L"/[", at + 1))
        text.erase(at, 1);
}

std::wstring LocalTime(const wchar_t* format)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    wchar_t buffer[64] = {};
    wcsftime(buffer, 64, format, &local);
    return buffer;
}

} // namespace

std::wstring TrimSpace(const std::wstring& text)
{
    size_t first = 0;
    while (first < text.size() && std::iswspace(text[first]))
        ++first;
    size_t last = text.size();
    // The bound at first keeps an all-blank text from running below it; the result is then empty.
    while (last > first && std::iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

ChatBodyParams LiveChatBodyParams(int fontSize, CEmotionWnd* picker, bool imagesAllowed, HWND timerWindow)
{
    ChatBodyParams params;
    params.startIndent = 380;
    // Size 12 gives 264 twips, which applies until a run has seen a code and the spacing becomes
    // 520.
    params.spacingBeforeCode = fontSize * 22;
    params.spacingFromCode = 520;
    params.picker = picker;
    params.imagesAllowed = imagesAllowed;
    params.timerWindow = timerWindow;
    return params;
}

// Each pass handles the text up to the next "]" and pairs it with the nearest unescaped "[" before
// it. "hi[\smile]yo" has open 2 and close 9: the key is "\smile", the first run is "hi" plus the
// image, and the second is "yo". A "]" without a partner ends a plain run, and empty text gives no
// runs.
std::vector<ChatBodySegment> SplitChatBody(const std::wstring& text,
                                           const std::function<std::wstring(const std::wstring&)>& lookup)
{
    std::vector<ChatBodySegment> segments;
    bool codeSeen = false;
    int images = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const std::wstring_view rest = std::wstring_view(text).substr(pos);
        const size_t close = rest.find(L']');
        const size_t open = close == std::wstring::npos ? std::wstring::npos : LastOpenBracket(rest, close);
        ChatBodySegment segment;
        std::wstring code;
        std::wstring key;
        if (open != std::wstring::npos) {
            code = rest.substr(open, close - open + 1);
            const size_t slash = rest.find(L'\\', open);
            // The key starts at the first backslash inside the brackets; without one the whole
            // code, brackets included, is looked up.
            key = slash != std::wstring::npos && slash < close ? std::wstring(rest.substr(slash, close - slash)) : code;
            segment.text = rest.substr(0, open);
        } else {
            segment.text = close == std::wstring::npos ? rest : rest.substr(0, close + 1);
        }
        if (!key.empty()) {
            // Only codes that yield a path count towards the limit, so unknown codes use up no
            // places. After 20 images lookup is no longer called.
            if (images < kMaxImagesPerMessage && lookup)
                segment.imagePath = TrimSpace(lookup(key));
            if (segment.imagePath.empty())
                segment.text += code; // no image: the code shows as text
            else
                ++images;
            // Set even when the code stays text, and before the run is stored, so the words in
            // front of the first code already get the larger spacing.
            codeSeen = true;
        }
        Unescape(segment.text);
        segment.codeSeen = codeSeen;
        segments.push_back(std::move(segment));
        pos += close == std::wstring::npos ? rest.size() : close + 1;
    }
    return segments;
}

CHARFORMAT2W MakeChatCharFormat(const std::wstring& face, LONG heightTwips, COLORREF colour, bool bold, bool italic,
                                bool underline)
{
    CHARFORMAT2W cf;
    cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_SIZE | CFM_COLOR | CFM_FACE;
    // The mask names all three effects, so a false flag switches that effect off instead of
    // leaving the earlier setting.
    cf.dwEffects = (bold ? CFE_BOLD : 0) | (italic ? CFE_ITALIC : 0) | (underline ? CFE_UNDERLINE : 0);
    cf.yHeight = heightTwips;
    cf.crTextColor = colour;
    const size_t length = std::min<size_t>(face.size(), 31);
    std::copy_n(face.c_str(), length, cf.szFaceName);
    cf.szFaceName[length] = 0;
    return cf;
}

void AppendChatHeader(DuiLib::CRichEditUI* box, const std::wstring& nickName, uint8_t sex, const std::wstring& time)
{
    if (!box)
        return;
    CaretToEnd(box);
    SetPara(box, 10, 265);
    const bool female = sex == 2;
    // COLORREF keeps red in the low byte: 0xF1BD3F is red 3F, green BD, blue F1, a light blue.
    // Every sex but 2 gets this colour and the male mark.
    box->SetSelectionCharFormat(MakeChatCharFormat(L"Arial Unicode MS", 220, female ? 0xC669F7 : 0xF1BD3F, true, false, false));
    box->ReplaceSel(female ? kFemale : kMale);

    int t[6] = {};
    // Fields that don't parse stay 0, so an empty or malformed time shows as 00:00:00. Only the
    // last three are displayed.
    swscanf(time.c_str(), L"%d-%d-%d %d:%d:%d", &t[0], &t[1], &t[2], &t[3], &t[4], &t[5]);
    const std::wstring clock = FormatWide(L"%02d:%02d:%02d\n", t[3], t[4], t[5]);
    CSessionContext* context = CSessionContext::GetInstance();
    const bool own = context && EqualNoCase(nickName, context->GetNickName());
    box->SetSelectionCharFormat(MakeChatCharFormat(L"Tahoma", 170, own ? 0x585858 : 0xFF9900, false, false, false));
    // The clock text ends with a line break, so the two trailing spaces of this format already
    // open the separator line, which the next SetPara then formats.
    box->ReplaceSel(FormatWide(L" %s  %s  ", nickName.c_str(), clock.c_str()));

    box->SetSelectionCharFormat(MakeChatCharFormat(L"Tahoma", 170, 0xC1C1C2, false, false, false));
    SetPara(box, 150, 200);
    box->ReplaceSel(std::wstring(51, L'.') + L"\n");
}

void AppendChatBody(DuiLib::CRichEditUI* box, const std::wstring& text, const ChatBodyParams& params)
{
    if (!box)
        return;
    std::function<std::wstring(const std::wstring&)> lookup;
    if (params.picker)
        lookup = [picker = params.picker](const std::wstring& key) { return picker->GetPathByName(key); };
    // The sender's font, set again after each image so the text after it keeps it.
    CHARFORMAT2W font;
    // Must be read before anything is inserted, while the caret still carries the format set by
    // the caller.
    box->GetSelectionCharFormat(font);
    for (const ChatBodySegment& segment : SplitChatBody(text, lookup)) {
        SetPara(box, params.startIndent, segment.codeSeen ? params.spacingFromCode : params.spacingBeforeCode);
        box->ReplaceSel(segment.text);
        // With images not allowed, the emoticon vanishes altogether, since SplitChatBody left its
        // code out of the text.
        if (segment.imagePath.empty() || !params.imagesAllowed)
            continue;
        if (box->InsertGif(segment.imagePath))
            box->SetSelectionCharFormat(font);
        // Setting the same id on the same window again restarts that timer, so many images still
        // share one.
        if (params.timerWindow)
            SetTimer(params.timerWindow, kTimerRepaint, kRepaintMs, nullptr);
    }
}

void AppendSystemLine(DuiLib::CRichEditUI* box, const std::wstring& text)
{
    if (!box)
        return;
    CaretToEnd(box);
    box->SetSelectionCharFormat(MakeChatCharFormat(L"Microsoft YaHei", 180, 0x2C9939, true, false, false));
    SetPara(box, 10, 300);
    CSessionContext* context = CSessionContext::GetInstance();
    CLanguageTable* language = context ? context->GetLanguage() : nullptr;
    const std::wstring clock = LocalTime(L"%H:%M:%S");
    if (language)
        box->ReplaceSel(FormatWide(L"%s  %s\uFF1A\n   %s\n", language->GetText(kTextSystemMsg).c_str(), clock.c_str(), text.c_str()));
    else
        box->ReplaceSel(FormatWide(L"System Msg  %s\uFF1A\n   %s\n", clock.c_str(), text.c_str()));
    box->EndDown();
}

// rfind takes the last mark, so the cut removes as much as it can and what remains begins at the
// start of an entry. With the sex mark at 400 and a system mark at 650 the result is 650.
long FindTrimEnd(const std::wstring& range, uint8_t sex, ChatTrimRule rule)
{
    const wchar_t* mark = nullptr;
    if (sex == 2)
        mark = kFemale;
    else if (rule == ChatTrimRule::kMainWindow || sex == 1)
        mark = kMale;
    const size_t c = mark ? range.rfind(mark) : std::wstring::npos;
    const size_t s = range.rfind(kSystemMark);
    long end = -1;
    if (c != std::wstring::npos)
        end = static_cast<long>(c);
    if (s != std::wstring::npos)
        end = std::max(end, static_cast<long>(s));
    // A mark at 0 alone would cut nothing, and the trim would never end.
    if (end == 0)
        end = static_cast<long>(range.size());
    return end;
}

// With a limit of 30000 the loop runs while more than 15000 characters remain, and each pass
// searches the first 10000 for the main window or 7500 for the floating one.
void TrimChatOutput(DuiLib::CRichEditUI* box, uint8_t sex, ChatTrimRule rule)
{
    if (!box)
        return;
    const long limit = box->GetLimitText();
    const long divisor = rule == ChatTrimRule::kMainWindow ? 3 : 4;
    while (box->GetTextLength() > limit / 2) {
        const long before = box->GetTextLength();
        const long end = FindTrimEnd(box->GetTextRange(0, limit / divisor), sex, rule);
        // A read-only box ignores Clear, so the flag is lifted for the cut and set again after the
        // loop, also when the loop breaks off.
        box->SetReadOnly(false);
        // An end of -1 selects the whole text.
        box->SetSel(0, end);
        box->Clear();
        if (box->GetTextLength() >= before)
            break; // nothing could be cut; never spin
    }
    box->SetReadOnly(true);
}
