// One language at a time: every window built in SimpleChinese shows no text,
// tooltip, hint, list item or message-box button that is an English one, and
// the open-file dialog names its filter and its buttons in that language.
#include "client/controls/HintEditUI.h"
#include "client/controls/KRMessageBox.h"
#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/core/TextHelpers.h"
#include "client/windows/AboutWnd.h"
#include "client/windows/ChatRecordWnd.h"
#include "client/windows/ControlPanelWnd.h"
#include "client/windows/OptionMenu.h"
#include "client/windows/SettingWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/ui/UIContainer.h"
#include "tests/client/windows/MainWndFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

constexpr int kSimpleChinese = 0;

// Every English text a user could meet: the English language file and the
// texts the skins carry themselves.
std::set<std::wstring> EnglishTexts()
{
    std::set<std::wstring> texts;
    CLanguageTable english(std::wstring(KIRAVO_SOURCE_DIR) + L"Language/");
    english.SetType(1);
    english.Load();
    for (int id = 0; id < 400; ++id) {
        std::wstring t = english.GetText(id);
        if (!t.empty())
            texts.insert(t);
    }
    const std::regex attribute(R"(\b(text|tooltip|hinttext)="([^"]*[A-Za-z]{2}[^"]*)\")");
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KIRAVO_TEST_SKIN_DIR))) {
        if (entry.path().extension() != ".xml")
            continue;
        std::ifstream in(entry.path());
        std::stringstream content;
        content << in.rdbuf();
        const std::string s = content.str();
        for (std::sregex_iterator it(s.begin(), s.end(), attribute), end; it != end; ++it)
            texts.insert(Utf8ToWideString((*it)[2].str()));
    }
    // The product's name reads the same in every language.
    texts.erase(L"Kiravo");
    return texts;
}

struct Found
{
    std::wstring where;
    std::wstring text;
};

// Texts, tooltips and hints of the control and everything below it, hidden
// ones too (a hidden button shows later).
void CollectTexts(DuiLib::CControlUI* control, std::vector<Found>* out)
{
    if (!control)
        return;
    const std::wstring name = control->GetName();
    out->push_back({name + L" text", control->GetText()});
    out->push_back({name + L" tooltip", control->GetToolTip()});
    if (auto* hint = dynamic_cast<CHintEditUI*>(control))
        out->push_back({name + L" hint", hint->GetHintText()});
    if (auto* container = static_cast<DuiLib::IContainerUI*>(control->GetInterface(L"IContainer"))) {
        for (int i = 0; i < container->GetCount(); ++i)
            CollectTexts(container->GetItemAt(i), out);
    }
}

class SkinLanguageTest : public MainWndTest
{
protected:
    SkinLanguageTest() { m_languageType = kSimpleChinese; }

    static DuiLib::CPaintManagerUI* ManagerOf(HWND hwnd)
    {
        auto* wnd = hwnd ? dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(hwnd)) : nullptr;
        return wnd ? wnd->GetPaintManager() : nullptr;
    }
    HWND WaitFor(const wchar_t* className)
    {
        HWND found = nullptr;
        uitest::PumpUntil([&] { return (found = FindWindowW(className, nullptr)) != nullptr; }, 3000);
        return found;
    }
    // The English texts of the window; `shown` counts the texts it has at all.
    std::vector<Found> EnglishIn(HWND hwnd, int* shown)
    {
        static const std::set<std::wstring> english = EnglishTexts();
        std::vector<Found> all, bad;
        DuiLib::CPaintManagerUI* pm = ManagerOf(hwnd);
        EXPECT_NE(pm, nullptr);
        if (pm)
            CollectTexts(pm->GetRoot(), &all);
        *shown = 0;
        for (const Found& f : all) {
            *shown += f.text.empty() ? 0 : 1;
            if (english.count(f.text))
                bad.push_back(f);
        }
        return bad;
    }
};

TEST_F(SkinLanguageTest, EveryWindowBuiltInSimpleChineseShowsNoEnglishText)
{
    Join(3, 1, 3); // a teacher: the control panel and its tab are made
    ShowWindow(m_hwnd, SW_SHOW);
    MoveWindow(m_hwnd, 40, 30, 1024, 640, TRUE);
    UpdateWindow(m_hwnd);

    const struct
    {
        const char* window;
        std::function<HWND()> open;
    } kWindows[] = {
        {"main window", [this] { return m_hwnd; }},
        {"control panel", [this] {
             CControlPanelWnd* panel = m_wnd->GetControlPanel();
             return panel ? panel->GetHWND() : nullptr;
         }},
        {"control panel tab", [this] { return m_wnd->GetControlPanelButton(); }},
        {"participant menu", [this] {
             // A student in the roster; a click on the row opens the menu.
             auto* users = new ParticipantList;
             users->push_back(std::make_unique<ParticipantRecord>(Person(60, 1, L"pupil")));
             m_wnd->Dispatch(WM_CLASSROOM_ROOM_USERS, 1, reinterpret_cast<LPARAM>(users));
             auto* roster = dynamic_cast<CStudentList*>(Find(L"StudentList"));
             auto* row = roster && roster->GetCount() > 0 ? dynamic_cast<CStudentListElement*>(roster->GetItemAt(0))
                                                         : nullptr;
             if (!row)
                 return HWND(nullptr);
             UpdateWindow(m_hwnd);
             uitest::Click(m_hwnd, row);
             return row->GetMenuWindow();
         }},
        {"option menu", [this] {
             uitest::Click(m_hwnd, Find(L"OptionBtn"));
             return FindWindowW(COptionMenu::kClassName, nullptr);
         }},
        {"settings", [this] {
             m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 1, 0);
             return WaitFor(CSettingWnd::kClassName);
         }},
        {"chat history", [this] {
             m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 2, 0);
             return WaitFor(CChatRecordWnd::kClassName);
         }},
        {"about", [this] {
             m_wnd->Dispatch(WM_CLASSROOM_OPTION_MENU, 4, 0);
             return WaitFor(CAboutWnd::kClassName);
         }},
    };
    for (const auto& w : kWindows) {
        SCOPED_TRACE(w.window);
        HWND hwnd = w.open();
        ASSERT_NE(hwnd, nullptr);
        int shown = 0;
        for (const Found& f : EnglishIn(hwnd, &shown))
            ADD_FAILURE() << "English " << WideToUtf8String(f.where) << ": \"" << WideToUtf8String(f.text) << "\"";
        if (hwnd != m_wnd->GetControlPanelButton()) {
            EXPECT_GT(shown, 0); // the walk reached the window's texts
        }
    }

    // The message box, with every page of buttons it can show.
    std::vector<Found> boxEnglish;
    int boxShown = 0;
    m_driver.Run([&]() {
        HWND box = FindWindowW(L"__KRMessageBox__", nullptr);
        boxEnglish = EnglishIn(box, &boxShown);
        if (box)
            PostMessageW(box, WM_CLOSE, 0, 0);
    });
    ShowMessageBox(m_hwnd, Text(39), Text(39), 0x04);
    for (const Found& f : boxEnglish)
        ADD_FAILURE() << "English in the message box, " << WideToUtf8String(f.where) << ": \""
                      << WideToUtf8String(f.text) << "\"";
    EXPECT_GT(boxShown, 6);
}

TEST_F(SkinLanguageTest, TheSlideDialogNamesItsOneFilterInTheInterfaceLanguage)
{
    Join(3, 1, 3);
    CControlPanelWnd* panel = m_wnd->GetControlPanel();
    ASSERT_NE(panel, nullptr);
    ShowWindow(panel->GetHWND(), SW_SHOW);
    UpdateWindow(panel->GetHWND());
    // The dialog runs its own loop: the timer reads the filters from inside it.
    QStringList filters;
    QStringList buttons;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            filters = dialog->nameFilters();
            for (const QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
                buttons << b->text();
            look.stop();
            dialog->reject();
        }
    });
    look.start();
    uitest::Watchdog watchdog(20);
    uitest::Click(panel->GetHWND(), panel->GetPaintManager()->FindControl(L"OpenFileBtn"));
    EXPECT_EQ(filters.join(QStringLiteral(";;")).toStdString(), "幻灯片 (*.ppt *.pptx)");
    // The toolkit's own words in the dialog follow the interface language too.
    EXPECT_TRUE(buttons.contains(QString::fromUtf8("取消"))) << buttons.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(buttons.contains(QStringLiteral("Cancel")));
}

} // namespace
