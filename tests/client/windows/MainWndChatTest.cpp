// The main window's chat box: received lines by shown flag, sender and role,
// the record freed on every path, the 300-line cap, lines queued for the
// store also when hidden, the checks before sending, the relay to the
// floating chat window while the presenter shares, the font controls and
// the stored font, the font lists' look, the emoticon picker's place and insertion, and a picture
// of the chat with Chinese text and emoticons.
#include "client/controls/StudentList.h"
#include "client/core/AppFolders.h"
#include "client/core/TextHelpers.h"
#include "client/protocol/ProtocolMessages.h"
#include "client/protocol/ProtocolRecords.h"
#include "client/store/ChatRecordsTask.h"
#include "client/store/SqliteMgr.h"
#include "client/windows/ChatWnd.h"
#include "client/windows/EmotionWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICombo.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIRichEdit.h"
#include "tests/client/windows/MainWndFixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace wintest {
namespace {

using DuiLib::CRichEditUI;

class MainWndChatTest : public MainWndTest
{
protected:
    static void UseChinese()
    {
        CLanguageTable* language = CSessionContext::GetInstance()->GetLanguage();
        *language = CLanguageTable(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
        language->SetType(0);
        language->Load();
    }
    void JoinWith(uint8_t role)
    {
        Join(role, 2, 3);
        AddUser(Person(kSelf, role, L"self"));
        AddUser(Person(40, 1, L"Mia"));
    }
    void AddUser(const ParticipantRecord& user)
    {
        ASSERT_TRUE(m_wnd->Dispatch(WM_USER_PRESENCE, 805, reinterpret_cast<LPARAM>(new PresenceRecord{1, user, kRoom})));
    }
    static ChatMessageRecord* Message(uint32_t shown, uint32_t sender, const std::wstring& text)
    {
        auto* m = new ChatMessageRecord;
        m->m_shown = shown;
        m->m_senderId = sender;
        m->m_text = text;
        return m;
    }
    CRichEditUI* Edit(const wchar_t* name) { return dynamic_cast<CRichEditUI*>(Find(name)); }
    std::wstring Output() { return Edit(L"OutputEdit")->GetText(); }
    size_t Queued() { return m_wnd->GetChatRecordsTask() ? m_wnd->GetChatRecordsTask()->GetQueuedCount() : 0; }
    size_t Count(const std::wstring& text, const std::wstring& part)
    {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Types into the input as the user would and sends with the button.
    void Send(const std::wstring& text)
    {
        Edit(L"InputEdit")->SetText(text);
        uitest::Click(m_hwnd, Find(L"SendTextBtn"));
    }
};

// Runs one statement with bound integers on the user's store through a
// connection of its own, as another program damaging the file would.
void DamageStore(const char* sql, std::initializer_list<int64_t> values)
{
    const std::string path = WideToUtf8String(GetDataFolder()) + "LocalDB/" + std::to_string(kSelf) + "/dat_02.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int i = 0;
    for (int64_t v : values)
        sqlite3_bind_int64(stmt, ++i, v);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
    EXPECT_EQ(sqlite3_changes(db), 1) << sql;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

struct ReceiveCase
{
    const char* what;
    uint8_t ownRole;
    uint32_t shown;
    uint32_t sender;
    int result;
    const wchar_t* header; // null: nothing shown
};

TEST_F(MainWndChatTest, ReceivedLinesByFlagSenderAndRole)
{
    const ReceiveCase kCases[] = {
        {"a student's line to a student", 1, 1, 40, 1, L" Mia  "},
        {"807 is never shown", 1, 0, 40, 0, nullptr},
        {"a stranger's line to a student", 1, 1, 77, -1, nullptr},
        {"a stranger's line to a teacher: the id names it", 3, 1, 77, 1, L" 77  "},
        {"a stranger's line to the host", 128, 1, 78, 1, L" 78  "},
    };
    for (const ReceiveCase& c : kCases) {
        Ctx()->m_self.m_role = c.ownRole;
        if (!m_wnd->IsJoined())
            JoinWith(c.ownRole);
        const std::wstring before = Output();
        const size_t queued = Queued();
        EXPECT_EQ(m_wnd->OnChatMessage(Message(c.shown, c.sender, L"hello there")), c.result) << c.what;
        const std::wstring after = Output();
        if (c.header) {
            EXPECT_EQ(Count(after, c.header), Count(before, c.header) + 1) << c.what;
            EXPECT_EQ(Count(after, L"hello there"), Count(before, L"hello there") + 1) << c.what;
            EXPECT_EQ(Queued(), queued + 1) << c.what;
        } else {
            EXPECT_EQ(after, before) << c.what;
            EXPECT_EQ(Queued(), queued) << c.what;
        }
    }
    EXPECT_EQ(m_wnd->OnChatMessage(nullptr), -1);
}

TEST_F(MainWndChatTest, TheRecordIsFreedOnEveryPath)
{
    JoinWith(1);
    for (uint32_t shown : {1u, 0u})
        for (uint32_t sender : {40u, 77u}) {
            ChatMessageRecord* m = Message(shown, sender, L"x");
            Watch(m);
            ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_CHAT_MESSAGE, 0, reinterpret_cast<LPARAM>(m)));
            EXPECT_EQ(Deletes(m), 1) << shown << " " << sender;
        }
}

TEST_F(MainWndChatTest, TheCapEmptiesTheBoxBeforeTheNextChatLine)
{
    JoinWith(1);
    // The join's presence lines count too.
    for (uint32_t i = m_wnd->GetSystemLineCount(); i < 299; ++i)
        m_wnd->ShowSystemText(L"notice " + std::to_wstring(i));
    EXPECT_EQ(m_wnd->GetSystemLineCount(), 299u);
    m_wnd->OnChatMessage(Message(1, 40, L"line 300"));
    EXPECT_EQ(m_wnd->GetChatLineCount(), 1u);
    EXPECT_NE(Output().find(L"notice 298"), std::wstring::npos) << "the sum was 299: nothing emptied";
    // System lines add to the sum but never empty the box.
    m_wnd->ShowSystemText(L"notice 299");
    EXPECT_EQ(m_wnd->GetSystemLineCount(), 300u);
    EXPECT_NE(Output().find(L"notice 298"), std::wstring::npos);

    // The sum is 300: the next chat line empties the box and is not counted.
    m_wnd->OnChatMessage(Message(1, 40, L"line 301"));
    EXPECT_EQ(m_wnd->GetChatLineCount(), 0u);
    EXPECT_EQ(m_wnd->GetSystemLineCount(), 0u);
    EXPECT_EQ(Output().find(L"notice"), std::wstring::npos);
    EXPECT_EQ(Count(Output(), L"line 30"), 1u);
    EXPECT_NE(Output().find(L"line 301"), std::wstring::npos);
    m_wnd->OnChatMessage(Message(1, 40, L"line 302"));
    EXPECT_EQ(m_wnd->GetChatLineCount(), 1u);
}

// Hidden lines still go to the store; the writer really writes them.
TEST_F(MainWndChatTest, HiddenChatIsStillQueuedAndStored)
{
    JoinWith(1);
    Ctx()->m_avSettings.m_contentOption = 1;
    const std::wstring before = Output();
    EXPECT_EQ(m_wnd->OnChatMessage(Message(1, 40, L"hidden line")), 1);
    EXPECT_EQ(Output(), before);
    ASSERT_NE(m_wnd->GetChatRecordsTask(), nullptr);
    EXPECT_EQ(m_wnd->GetChatLineCount(), 1u) << "the cap counts hidden lines too";
    // Stopping the writer writes what is queued.
    m_wnd->GetChatRecordsTask()->Stop();
    ASSERT_TRUE(m_wnd->GetChatRecordsTask()->WaitForExit(5000));
    std::vector<MsgInfoRecord> rows;
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SearchByKey(L"hidden line", rows, kRoom));
    bool found = false;
    for (const MsgInfoRecord& r : rows)
        found = found || (r.m_text == L"hidden line" && r.m_sender.m_userId == 40);
    EXPECT_TRUE(found);
    Ctx()->m_avSettings.m_contentOption = 0;
}

TEST_F(MainWndChatTest, SendChecksTheText)
{
    JoinWith(1);
    struct Case
    {
        const char* what;
        std::wstring input;
        std::wstring sent; // empty: nothing sent
        std::wstring line; // the system line of a refusal
    };
    const std::wstring longest(4096, L'a');
    const Case kCases[] = {
        {"a line", L"  hi [\\smile] ", L"hi /[\\smile]", L""},
        {"blanks only", L" \n\t ", L"", Text(22)},
        {"4096 characters are sent", longest, longest, L""},
        {"4097 are not", longest + L"b", L"", Text(23)},
    };
    for (const Case& c : kCases) {
        const size_t sentBefore = m_log.chats.size();
        Send(c.input);
        if (c.sent.empty()) {
            EXPECT_EQ(m_log.chats.size(), sentBefore) << c.what;
            EXPECT_EQ(OutputLines(m_wnd).back(), c.line) << c.what;
            EXPECT_FALSE(Edit(L"InputEdit")->GetText().empty()) << c.what << ": the input keeps its text";
        } else {
            ASSERT_EQ(m_log.chats.size(), sentBefore + 1) << c.what;
            EXPECT_EQ(m_log.chats.back().second, c.sent) << c.what;
            EXPECT_TRUE(Edit(L"InputEdit")->GetText().empty()) << c.what;
        }
    }
    // The own user missing from the roster.
    ASSERT_TRUE(m_wnd->Dispatch(WM_USER_PRESENCE, 806, reinterpret_cast<LPARAM>(new PresenceRecord{0, Person(kSelf, 1, L"self"), kRoom})));
    Send(L"anyone?");
    EXPECT_EQ(OutputLines(m_wnd).back(), Text(24) + L". userid = 7, username is : self");
}

TEST_F(MainWndChatTest, LinesGoToTheFloatingChatWhileThePresenterShares)
{
    JoinWith(3);
    HWND chat = FindWindowW(CChatWnd::kClassName, nullptr);
    ASSERT_NE(chat, nullptr);
    auto* chatWnd = dynamic_cast<CChatWnd*>(platform::ui::WindowFromHandle(chat));
    ASSERT_NE(chatWnd, nullptr);
    auto* chatOut = dynamic_cast<CRichEditUI*>(chatWnd->GetPaintManager()->FindControl(L"OutputEdit"));
    ASSERT_NE(chatOut, nullptr);

    // No share: nothing goes there.
    m_wnd->OnChatMessage(Message(1, 40, L"before the share"));
    EXPECT_FALSE(m_wnd->RelaySystemText(L"notice"));

    ASSERT_TRUE(m_wnd->Dispatch(WM_CLASSROOM_LIVE_SCREEN_SHARE, 0, 1));
    m_wnd->OnChatMessage(Message(1, 40, L"during the share"));
    m_wnd->OnChatMessage(Message(0, 40, L"never shown"));
    EXPECT_TRUE(m_wnd->RelaySystemText(L"a notice for the presenter"));
    EXPECT_FALSE(m_wnd->RelaySystemText(L""));
    ASSERT_TRUE(uitest::PumpUntil([&] { return chatOut->GetText().find(L"a notice for the presenter") != std::wstring::npos; }, 3000));
    const std::wstring text = chatOut->GetText();
    EXPECT_NE(text.find(L"during the share"), std::wstring::npos);
    EXPECT_EQ(text.find(L"before the share"), std::wstring::npos);
    EXPECT_EQ(text.find(L"never shown"), std::wstring::npos);
    // The main window shows the line as well.
    EXPECT_NE(Output().find(L"during the share"), std::wstring::npos);

    // A student's client relays nothing.
    Ctx()->m_self.m_role = 1;
    EXPECT_FALSE(m_wnd->RelaySystemText(L"notice"));
}

TEST_F(MainWndChatTest, FontControlsAndTheStoredFont)
{
    JoinWith(1);
    auto* bold = dynamic_cast<DuiLib::COptionUI*>(Find(L"BoldCheck"));
    auto* sizes = dynamic_cast<DuiLib::CComboUI*>(Find(L"FontSize"));
    auto* colours = dynamic_cast<DuiLib::CComboUI*>(Find(L"FontColor"));
    ASSERT_TRUE(bold && sizes && colours);
    bold->Selected(true);
    sizes->SelectItem(14 - 9);
    colours->SelectItem(2);
    EXPECT_EQ(m_wnd->GetChatFont().m_bold, 1);
    EXPECT_EQ(m_wnd->GetChatFont().m_size, 14);
    EXPECT_EQ(m_wnd->GetChatFont().m_colour, 0x44BB33u);
    // The input writes in the font.
    CHARFORMAT2W cf;
    Edit(L"InputEdit")->GetSelectionCharFormat(cf);
    EXPECT_TRUE(cf.dwEffects & CFE_BOLD);
    EXPECT_EQ(cf.yHeight, 14 * 15);
    EXPECT_EQ(cf.crTextColor, 0x44BB33u);
    // A sent line carries the font.
    Send(L"in colour");
    ASSERT_FALSE(m_log.chats.empty());
    EXPECT_EQ(m_log.chats.back().first.m_colour, 0x44BB33u);
    EXPECT_EQ(m_log.chats.back().first.m_size, 14);

    // "FontCheck" shows and hides the font bar.
    auto* fontCheck = dynamic_cast<DuiLib::COptionUI*>(Find(L"FontCheck"));
    ASSERT_NE(fontCheck, nullptr);
    fontCheck->Selected(false);
    EXPECT_FALSE(Find(L"FontSetArea")->IsVisible());
    fontCheck->Selected(true);
    EXPECT_TRUE(Find(L"FontSetArea")->IsVisible());

    // A stored font comes back into the controls.
    ChatFontRecord stored;
    stored.m_size = 16;
    stored.m_italic = 1;
    stored.m_colour = 0xFF9900;
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SaveFontInfo(stored));
    m_wnd->RestoreChatFont();
    EXPECT_EQ(sizes->GetCurSel(), 7);
    EXPECT_EQ(colours->GetCurSel(), 3);
    EXPECT_FALSE(bold->IsSelected());
    EXPECT_TRUE(dynamic_cast<DuiLib::COptionUI*>(Find(L"ItaliCheck"))->IsSelected());
    // The record's default colour (0xFF000000) draws black: the list shows black.
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SaveFontInfo(ChatFontRecord()));
    m_wnd->RestoreChatFont();
    EXPECT_EQ(colours->GetCurSel(), 4);
    // A colour outside the list selects no entry.
    stored.m_colour = 0x123456;
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SaveFontInfo(stored));
    m_wnd->RestoreChatFont();
    EXPECT_EQ(colours->GetCurSel(), -1);
}

// The font bar as a user reads it: each list shows its chosen value (the
// colour as a swatch) beside an arrow, and a face the system lacks (the
// record's default "Terminal") shows as the interface font it is drawn in.
// A real click opens the face list, wide enough for every family name.
TEST_F(MainWndChatTest, TheFontListsShowTheirValueAnArrowAndAWideFaceList)
{
    JoinWith(1);
    ChatFontRecord stored; // "Terminal", which this system lacks
    stored.m_size = 16;
    stored.m_colour = 0xFF9900; // the fourth entry, RGB 0, 153, 255
    ASSERT_TRUE(CSqliteMgr::GetInstance()->SaveFontInfo(stored));
    m_wnd->RestoreChatFont();
    auto* faces = dynamic_cast<DuiLib::CComboUI*>(Find(L"FontType"));
    ASSERT_NE(faces, nullptr);
    EXPECT_EQ(faces->GetText(), L"DejaVu Sans");
    EXPECT_EQ(m_wnd->GetChatFont().m_face, L"Terminal"); // what peers are sent stays

    UpdateWindow(m_hwnd);
    uitest::Picture p = uitest::Grab(m_hwnd);
    struct Box
    {
        const wchar_t* name;
        int textInk; // at least this much ink left of the arrow
    };
    const Box kBoxes[] = {{L"FontType", 60}, {L"FontSize", 20}, {L"FontColor", 0}};
    for (const Box& b : kBoxes) {
        SCOPED_TRACE(std::string(b.name, b.name + wcslen(b.name)));
        const RECT rc = Find(b.name)->GetPos();
        // The arrow: the chevron glyph in the last 24 pixels.
        const RECT arrow{rc.right - 24, rc.top + 4, rc.right - 4, rc.bottom - 4};
        EXPECT_GT(uitest::CountInk(uitest::InkOf(p, arrow, 0xFFFFFFFF)), 10);
        // The value, 8 or more pixels inside the left edge.
        const RECT value{rc.left + 2, rc.top + 4, rc.right - 26, rc.bottom - 4};
        if (b.textInk > 0) {
            EXPECT_GT(uitest::CountInk(uitest::InkOf(p, value, 0xFFFFFFFF)), b.textInk);
            const RECT edge{rc.left + 2, rc.top + 4, rc.left + 8, rc.bottom - 4};
            EXPECT_EQ(uitest::CountInk(uitest::InkOf(p, edge, 0xFFFFFFFF)), 0);
        }
    }
    const RECT colour = Find(L"FontColor")->GetPos();
    EXPECT_TRUE(uitest::Near(p.At(colour.left + 18, (colour.top + colour.bottom) / 2), 0xFF0099FF));
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_fontbar.png"));

    // A real click opens the list under its box; every name fits in it.
    uitest::Click(m_hwnd, faces);
    HWND drop = nullptr;
    ASSERT_TRUE(uitest::PumpUntil([&] { return (drop = FindWindowW(L"ComboWnd", nullptr)) != nullptr; }, 3000));
    RECT dropRect{};
    GetWindowRect(drop, &dropRect);
    POINT below{faces->GetPos().left, faces->GetPos().bottom};
    ClientToScreen(m_hwnd, &below);
    EXPECT_EQ(dropRect.left, below.x);
    int widest = 0;
    for (int i = 0; i < faces->GetCount(); ++i) {
        const SIZE need = DuiLib::CRenderEngine::GetTextSize(nullptr, m_wnd->GetPaintManager(),
                                                             faces->GetItemAt(i)->GetText(), -1, DT_SINGLELINE);
        widest = std::max(widest, static_cast<int>(need.cx));
    }
    EXPECT_GE(dropRect.right - dropRect.left, widest + 16 + 2);
    // While open, the box keeps its value where it was.
    UpdateWindow(m_hwnd);
    uitest::Picture open = uitest::Grab(m_hwnd);
    const RECT box = faces->GetPos();
    EXPECT_EQ(uitest::CountInk(uitest::InkOf(open, RECT{box.left + 2, box.top + 4, box.left + 8, box.bottom - 4}, 0xFFFFFFFF)), 0);
    EXPECT_GT(uitest::CountInk(uitest::InkOf(open, RECT{box.left + 8, box.top + 4, box.right - 26, box.bottom - 4}, 0xFFFFFFFF)), 60);
    SendMessageW(drop, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST_F(MainWndChatTest, ThePickerOpensAboveItsButtonAndInsertsTheChoice)
{
    JoinWith(1);
    CEmotionWnd* picker = m_wnd->GetEmotionPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_FALSE(IsWindowVisible(picker->GetHWND()));
    auto* face = dynamic_cast<DuiLib::COptionUI*>(Find(L"FaceCheck"));
    ASSERT_NE(face, nullptr);
    face->Selected(true);
    ASSERT_TRUE(IsWindowVisible(picker->GetHWND()));
    RECT pick{};
    GetWindowRect(picker->GetHWND(), &pick);
    const RECT& button = face->GetPos();
    POINT origin{0, 0};
    ClientToScreen(m_hwnd, &origin);
    const int width = pick.right - pick.left;
    EXPECT_EQ(pick.bottom, origin.y + button.top - 1);
    EXPECT_EQ(pick.left, origin.x + button.left + (button.right - button.left) / 2 - width / 2);

    // A click on the first cell picks the first emoticon.
    platform::ui::InjectMouse(picker->GetHWND(), 3, false, 16, 16);
    platform::ui::InjectMouse(picker->GetHWND(), 0, false, 16, 16);
    platform::ui::InjectMouse(picker->GetHWND(), 1, false, 16, 16);
    EXPECT_FALSE(IsWindowVisible(picker->GetHWND()));
    EXPECT_FALSE(face->IsSelected());
    EXPECT_EQ(Edit(L"InputEdit")->GetData(), L"[\\angel]");
}

// Chinese text, two emoticons and a system line, as the chat panel shows them.
TEST_F(MainWndChatTest, PictureOfTheChat)
{
    UseChinese();
    JoinWith(1);
    AddUser(Person(41, 3, L"王老师"));
    ParticipantRecord female = Person(42, 1, L"李小红");
    female.m_sex = 2;
    AddUser(female);
    auto* m = Message(1, 41, L"同学们好[\\smile]，今天讲第三章[\\thumbsup]");
    m->m_font.m_size = 14;
    m->m_font.m_colour = 0x2255FF;
    m_wnd->OnChatMessage(m);
    auto* reply = Message(1, 42, L"老师好！");
    reply->m_font.m_bold = 1;
    m_wnd->OnChatMessage(reply);
    m_wnd->ShowSystemText(L"上课了");
    uitest::PumpUntil([] { return false; }, 200);
    const std::string file = std::string(KIRAVO_TEST_OUTPUT) + "/MainWnd_chat.png";
    ASSERT_TRUE(platform::ui::SaveWindowPng(m_hwnd, file));

    // The teacher's name in orange (COLORREF 0xFF9900 is RGB 0, 153, 255 ... as
    // BGR: blue 255) and the message in the chosen colour show in the output.
    std::vector<uint32_t> argb;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(platform::ui::GrabWindowPixels(m_hwnd, 1.0, &argb, &w, &h));
    const RECT out = Find(L"OutputEdit")->GetPos();
    auto near = [](uint32_t px, uint8_t r, uint8_t g, uint8_t b) {
        return std::abs(int((px >> 16) & 0xFF) - r) < 40 && std::abs(int((px >> 8) & 0xFF) - g) < 40 &&
               std::abs(int(px & 0xFF) - b) < 40;
    };
    int nameBlue = 0;
    int messageRed = 0;
    for (int y = out.top; y < out.bottom && y < h; ++y)
        for (int x = out.left; x < out.right && x < w; ++x) {
            const uint32_t px = argb[size_t(y) * size_t(w) + size_t(x)];
            nameBlue += near(px, 0x00, 0x99, 0xFF) ? 1 : 0;
            messageRed += near(px, 0xFF, 0x55, 0x22) ? 1 : 0;
        }
    EXPECT_GT(nameBlue, 10);
    EXPECT_GT(messageRed, 10);
}

// Values a damaged store gives back are brought into what the windows offer:
// the chat font's size into the size list (and sent lines drawn with it), audio levels into 1 to 4, device indexes into the slots.
TEST_F(MainWndChatTest, DamagedStoredValuesAreClampedToWhatTheWindowsOffer)
{
    IDBMgr* store = CSqliteMgr::GetInstance();
    ASSERT_TRUE(store->InitDB(kSelf));
    ASSERT_TRUE(store->SaveOptionInfo(AvSettingsRecord()));
    ASSERT_TRUE(store->SaveFontInfo(ChatFontRecord()));
    DamageStore("UPDATE OptionInfo SET nsnear = ?, agcnear = ?, aecnear = ?, nsfar = ?, agcfar = ?, camera_id = ?, "
                "mic_id = ?, speaker_id = ?",
                {INT32_MAX, INT32_MIN, -5, 0, 30, INT32_MAX, -3, 4});
    JoinWith(1);
    const AvSettingsRecord& settings = Ctx()->m_avSettings;
    const struct
    {
        const char* what;
        int32_t value;
        int32_t expected;
    } kSettings[] = {
        {"nsnear level", settings.m_audio.nsnear.level, 4},   {"agcnear level", settings.m_audio.agcnear.level, 1},
        {"aecnear level", settings.m_audio.aecnear.level, 1}, {"nsfar level", settings.m_audio.nsfar.level, 1},
        {"agcfar level", settings.m_audio.agcfar.level, 3},   {"camera", settings.m_cameraIndex, 9},
        {"microphone", settings.m_micIndex, 0},               {"speaker", settings.m_speakerIndex, 4},
    };
    for (const auto& c : kSettings)
        EXPECT_EQ(c.value, c.expected) << c.what;

    auto* sizes = dynamic_cast<DuiLib::CComboUI*>(Find(L"FontSize"));
    ASSERT_NE(sizes, nullptr);
    const struct
    {
        int64_t stored;
        int32_t size;
    } kFonts[] = {{INT32_MAX, 36}, {INT32_MIN, 9}, {0, 9}, {-40, 9}, {37, 36}, {20, 20}};
    for (const auto& c : kFonts) {
        SCOPED_TRACE(c.stored);
        DamageStore("UPDATE FontInfo SET font_size = ?", {c.stored});
        m_wnd->RestoreChatFont();
        EXPECT_EQ(m_wnd->GetChatFont().m_size, c.size);
        EXPECT_EQ(sizes->GetCurSel(), c.size - 9);
        Send(L"sized " + std::to_wstring(c.stored));
        ASSERT_FALSE(m_log.chats.empty());
        EXPECT_EQ(m_log.chats.back().first.m_size, c.size);
        // The sent line is drawn in that size.
        const size_t at = Output().rfind(L"sized " + std::to_wstring(c.stored));
        ASSERT_NE(at, std::wstring::npos);
        CHARFORMAT2W cf;
        Edit(L"OutputEdit")->SetSel(static_cast<long>(at), static_cast<long>(at) + 1);
        Edit(L"OutputEdit")->GetSelectionCharFormat(cf);
        EXPECT_EQ(cf.yHeight, c.size * 15);
    }
    // The next test finds the store as it was.
    DestroyWindow(m_hwnd);
    PumpUntilClosed(m_hwnd);
    EXPECT_TRUE(store->SaveFontInfo(ChatFontRecord()));
    EXPECT_TRUE(store->SaveOptionInfo(AvSettingsRecord()));
}

// A data folder where the store cannot be made (a file stands where the
// user's folder goes): the chat says once that history cannot be saved, and
// chatting goes on; a reconnection does not say it again.
TEST_F(MainWndChatTest, AnUnwritableStoreIsToldOnceInTheChat)
{
    const std::wstring kNotice = L"Chat history cannot be saved: the data folder cannot be written.";
    constexpr uint32_t kUser = 8;
    const std::string blocked = WideToUtf8String(GetDataFolder()) + "LocalDB/" + std::to_string(kUser);
    std::error_code ec;
    std::filesystem::remove_all(blocked, ec);
    std::filesystem::create_directories(WideToUtf8String(GetDataFolder()) + "LocalDB", ec);
    { std::ofstream(blocked) << "not a folder"; }
    Ctx()->m_self = Person(kUser, 1, L"self");
    Join(1, 2, 3);
    AddUser(Person(kUser, 1, L"self"));
    EXPECT_EQ(Count(Output(), kNotice), 1u);
    Send(L"still chatting");
    EXPECT_EQ(Count(Output(), L"still chatting"), 1u);
    Join(1, 2, 3); // a reconnection
    EXPECT_EQ(Count(Output(), kNotice), 1u);
    DestroyWindow(m_hwnd);
    PumpUntilClosed(m_hwnd);
    std::filesystem::remove(blocked, ec);
}

} // namespace
} // namespace wintest
