// CClientDriver: the command reader and the commands of the client driver.
//
// Commands, one a line (PATH: a control's name in the main window, or
// "Window/Name" for a control of a window the main window hosts: a container's
// ("Conversation0/VoiceSpeak") or a live window's ("DocLive/NextBtn",
// "WhiteboardLive/Wb1"), or "@Class/Name" for a control of the newest
// top-level window of that class, e.g. "@__KRChatRecordWnd__/CurRecordDisplayREdt";
// WINDOW: "DocLive", "WhiteboardLive", "VideoLive" or "PenTool", the pen
// tool beside them):
//   text PATH | visible PATH | enabled PATH | rect PATH   a control's state
//   screen PATH | screen @Class | screen main   "LEFT TOP RIGHT BOTTOM" of the
//                      control, the newest window of that class or the main
//                      window in screen pixels, for a mouse driven from outside
//   hosted NAME        1 when the container NAME hosts a window, else 0
//   winrect WINDOW     the live window's rectangle in the main window's client area
//   role | classstate  the own role byte, the room's class state
//   joined             1 once the join reply was handled and the roster holds
//                      the own row (after a reconnection: again), else 0;
//                      controls are visible before that, so scripts wait for it
//   roster             "userid:role" of every roster row, in row order
//   live               the held live state and the screens:
//                      "doc LIVE PAGE ID POS wb LIVE PAGE POS main KIND vice KIND"
//   docpages ID        the main window's answer for that document's pages and
//                      its page counts: "CODE TOTAL CURRENT" (CODE 0: known)
//   click PATH         a left click at the control's centre (visible and enabled only)
//   select PATH N      item N of a combo, or a check box/option on (N != 0) or off
//   type PATH TEXT     TEXT (the rest of the line) at the end of a rich edit, as
//                      typed; each "[\name]" of an emoticon the main window's
//                      picker knows goes in as that emoticon's image
//   menu USERID CMD    the roster menu's command CMD for that user's row
//   drag PATH X Y X Y ...   the left button pressed at the first point, moved
//                      through the others and released at the last (points
//                      in the control's own pixels, from its top left)
//   upload FILE        what the control panel does with a chosen file: a
//                      thumbnail document window (hidden, a child of the main
//                      window) given the file's digest uploads it
//   uploaded           the document id that upload got from the server, 0 until then
//   docview            what "DocLive" shows: "ID CURRENT/TOTAL PATH" (PATH
//                      the current page's image, "-" when there is none)
//   share doc ID | share wb | share cam N   what the control panel posts when
//                      the presenter puts a known document (its pages), the
//                      whiteboard or camera N live
//   shot FILE [WINDOW] the main window (or a live window, or the newest window
//                      of the class "@Class") as a PNG file
//   window CLASS       1 when a visible top-level window of CLASS is open, else 0
//   option N           what the option menu's entry N sends to the main window
//   pixel WINDOW X Y   one pixel of the live window's current picture, "aarrggbb"
//   wait MS QUERY OP VALUE   until QUERY's answer == / != / ~ (contains) / !~ VALUE
//   quit               closes the main window; the client then ends
#include "testing/clientdriver/ClientDriver.h"

#include "client/controls/StudentList.h"
#include "client/controls/StudentListElement.h"
#include "client/controls/WinContainerUI.h"
#include "client/core/SessionContext.h"
#include "client/core/MD5.h"
#include "client/core/ShareItemRecord.h"
#include "client/core/TextHelpers.h"
#include "client/windows/DocWnd.h"
#include "client/windows/EmotionWnd.h"
#include "client/windows/MainWnd.h"
#include "client/windows/WindowMessages.h"
#include "platform/MessagePost.h"
#include "platform/ui/UIlib.h"
#include "platform/ui/WindowApi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr UINT kMsgLine = WM_USER + 400; // lParam: a heap std::string, the driver frees it
constexpr UINT_PTR kWaitTimer = 1;
constexpr UINT kWaitTickMs = 25;
constexpr size_t kMaxLine = 4096;

std::vector<std::string> Split(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// One line per answer: line breaks of a control's text are written as "\n".
std::string OneLine(const std::wstring& text)
{
    std::string out;
    for (char c : WideToUtf8String(text)) {
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

HWND MainWindow()
{
    CSessionContext* context = CSessionContext::GetInstance();
    return context && IsWindow(context->m_mainWnd) ? context->m_mainWnd : nullptr;
}

DuiLib::CPaintManagerUI* PaintManagerOf(HWND hwnd)
{
    auto* wnd = dynamic_cast<DuiLib::WindowImplBase*>(platform::ui::WindowFromHandle(hwnd));
    return wnd ? wnd->GetPaintManager() : nullptr;
}

CMainWnd* MainObject()
{
    return dynamic_cast<CMainWnd*>(platform::ui::WindowFromHandle(MainWindow()));
}

// A live window of the main window by its name; null when there is none.
HWND LiveWindow(const std::string& name)
{
    CMainWnd* main = MainObject();
    if (!main)
        return nullptr;
    HWND hwnd = nullptr;
    if (name == "DocLive")
        hwnd = main->GetDocLiveWindow();
    else if (name == "WhiteboardLive")
        hwnd = main->GetWhiteboardLiveWindow();
    else if (name == "VideoLive")
        hwnd = main->GetVideoLiveWindow();
    else if (name == "PenTool")
        hwnd = main->GetPenToolWindow();
    return IsWindow(hwnd) ? hwnd : nullptr;
}

CDocWnd* DocWindow(HWND hwnd)
{
    return IsWindow(hwnd) ? dynamic_cast<CDocWnd*>(platform::ui::WindowFromHandle(hwnd)) : nullptr;
}

// The control a PATH names and the window it lives in.
// The newest top-level window of the class "@Class".
HWND WindowOfClass(const std::string& name)
{
    return name.rfind('@', 0) == 0 ? FindWindowW(Utf8ToWideString(name.substr(1)).c_str(), nullptr) : nullptr;
}

DuiLib::CControlUI* Resolve(const std::string& path, HWND& hwnd, std::string& error)
{
    if (path.rfind('@', 0) == 0) {
        const size_t slash = path.find('/');
        const std::string window = path.substr(0, slash);
        hwnd = WindowOfClass(window);
        DuiLib::CPaintManagerUI* pm = hwnd ? PaintManagerOf(hwnd) : nullptr;
        if (!pm || slash == std::string::npos) {
            error = "no window " + window;
            return nullptr;
        }
        DuiLib::CControlUI* control = pm->FindControl(Utf8ToWideString(path.substr(slash + 1)).c_str());
        if (!control)
            error = "no control " + path;
        return control;
    }
    hwnd = MainWindow();
    DuiLib::CPaintManagerUI* pm = PaintManagerOf(hwnd);
    if (!pm) {
        error = "no main window";
        return nullptr;
    }
    std::string name = path;
    if (size_t slash = path.find('/'); slash != std::string::npos) {
        const std::string window = path.substr(0, slash);
        auto* container = dynamic_cast<CWinContainerUI*>(pm->FindControl(Utf8ToWideString(window).c_str()));
        HWND live = container ? nullptr : LiveWindow(window);
        if (!container && !live) {
            error = "no container or live window " + window;
            return nullptr;
        }
        hwnd = container ? container->GetWindow() : live;
        pm = IsWindow(hwnd) ? PaintManagerOf(hwnd) : nullptr;
        if (!pm) {
            error = "nothing hosted in " + path.substr(0, slash);
            return nullptr;
        }
        name = path.substr(slash + 1);
    }
    DuiLib::CControlUI* control = pm->FindControl(Utf8ToWideString(name).c_str());
    if (!control)
        error = "no control " + path;
    return control;
}

CStudentList* Roster()
{
    DuiLib::CPaintManagerUI* pm = PaintManagerOf(MainWindow());
    return pm ? dynamic_cast<CStudentList*>(pm->FindControl(L"StudentList")) : nullptr;
}

} // namespace

CClientDriver::CClientDriver(int inFd, int outFd) : m_inFd(inFd), m_outFd(outFd) {}

CClientDriver::~CClientDriver()
{
    StopReader();
}

bool CClientDriver::Start()
{
    // Lines still queued when the UI goes are freed with the queue.
    platform::SetPostedRecordRelease(kMsgLine, kMsgLine, [](UINT, WPARAM, LPARAM lParam) {
        delete reinterpret_cast<std::string*>(lParam);
    });
    if (!Create(nullptr, L"client driver", 0, 0, 0, 0, 0, 0))
        return false;
    if (pipe(m_wakeFds) != 0)
        return false;
    m_postTarget = m_hWnd;
    m_reader = std::thread([this] { ReadLines(); });
    return true;
}

void CClientDriver::StopReader()
{
    if (m_reader.joinable()) {
        const char wake = 1;
        (void)!write(m_wakeFds[1], &wake, 1);
        m_reader.join();
    }
    for (int& fd : m_wakeFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void CClientDriver::ReadLines()
{
    std::string pending;
    bool atEnd = false;
    while (!atEnd) {
        pollfd fds[2] = {{m_inFd, POLLIN, 0}, {m_wakeFds[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            return;
        char buf[1024];
        ssize_t n = read(m_inFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        atEnd = n <= 0;
        if (!atEnd)
            pending.append(buf, static_cast<size_t>(n));
        for (size_t eol; (eol = pending.find('\n')) != std::string::npos;) {
            auto line = std::make_unique<std::string>(pending.substr(0, eol));
            pending.erase(0, eol + 1);
            if (PostMessageW(m_postTarget, kMsgLine, 0, reinterpret_cast<LPARAM>(line.get())))
                line.release();
        }
        if (pending.size() > kMaxLine)
            pending.clear();
    }
    // The other end is gone (the test or the script ended): the client goes too.
    auto quit = std::make_unique<std::string>("quit");
    if (PostMessageW(m_postTarget, kMsgLine, 0, reinterpret_cast<LPARAM>(quit.get())))
        quit.release();
}

LRESULT CClientDriver::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == kMsgLine) {
        std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(lParam));
        OnLine(std::move(*line));
        return 0;
    }
    if (msg == WM_TIMER && wParam == kWaitTimer) {
        if (m_waiting && CheckWait())
            RunQueued();
        return 0;
    }
    return CWindowWnd::HandleMessage(msg, wParam, lParam);
}

void CClientDriver::OnLine(std::string line)
{
    m_queue.push_back(std::move(line));
    if (!m_waiting)
        RunQueued();
}

void CClientDriver::RunQueued()
{
    while (!m_waiting && !m_queue.empty()) {
        std::string line = std::move(m_queue.front());
        m_queue.pop_front();
        Run(line);
    }
}

void CClientDriver::Answer(bool ok, const std::string& text)
{
    std::string line = (ok ? "ok" : "err") + (text.empty() ? std::string() : " " + text) + "\n";
    for (size_t done = 0; done < line.size();) {
        ssize_t n = write(m_outFd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

bool CClientDriver::Run(const std::string& line)
{
    std::vector<std::string> words = Split(line);
    if (words.empty())
        return true;
    const std::string& cmd = words[0];
    if (cmd == "click" && words.size() == 2) {
        Click(words[1]);
        return true;
    }
    if (cmd == "select" && words.size() == 3) {
        Select(words[1], std::atoi(words[2].c_str()));
        return true;
    }
    if (cmd == "type" && words.size() >= 3) {
        const size_t at = line.find(words[1], line.find("type") + 4) + words[1].size() + 1;
        Type(words[1], at < line.size() ? line.substr(at) : std::string());
        return true;
    }
    if (cmd == "menu" && words.size() == 3) {
        MenuCommand(static_cast<uint32_t>(std::strtoul(words[1].c_str(), nullptr, 10)), words[2]);
        return true;
    }
    if (cmd == "drag" && words.size() >= 6 && words.size() % 2 == 0) {
        std::vector<POINT> points;
        for (size_t i = 2; i + 1 < words.size(); i += 2)
            points.push_back({std::atoi(words[i].c_str()), std::atoi(words[i + 1].c_str())});
        Drag(words[1], points);
        return true;
    }
    if (cmd == "upload" && words.size() >= 2) {
        Upload(line.substr(line.find("upload") + 7));
        return true;
    }
    if (cmd == "share" && (words.size() == 2 || words.size() == 3)) {
        Share(words[1], words.size() == 3 ? std::strtoull(words[2].c_str(), nullptr, 10) : 0);
        return true;
    }
    if (cmd == "option" && words.size() == 2) {
        HWND main = MainWindow();
        if (!main) {
            Answer(false, "no main window");
            return true;
        }
        Answer(true, "");
        PostMessageW(main, WM_CLASSROOM_OPTION_MENU, static_cast<WPARAM>(std::atoi(words[1].c_str())), 0);
        return true;
    }
    if (cmd == "quit" && words.size() == 1) {
        Answer(true, "");
        if (HWND main = MainWindow())
            PostMessageW(main, WM_CLOSE, 0, 0);
        return true;
    }
    if (cmd == "wait" && words.size() >= 4) {
        // wait MS QUERY... OP VALUE...: VALUE is the rest of the line after OP.
        std::istringstream in(line);
        std::string word, ms, rest;
        in >> word >> ms;
        std::getline(in, rest);
        rest += ' ';
        PendingWait wait;
        for (const std::string op : {"==", "!=", "!~", "~"}) {
            const size_t at = rest.find(' ' + op + ' ');
            if (at == std::string::npos)
                continue;
            wait.query = rest.substr(0, at);
            wait.op = op;
            wait.expected = rest.substr(at + op.size() + 2);
            if (!wait.expected.empty())
                wait.expected.pop_back(); // the blank added above
            break;
        }
        if (wait.op.empty()) {
            Answer(false, "wait needs == != ~ or !~");
            return true;
        }
        wait.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::atoi(ms.c_str()));
        m_wait = wait;
        m_waiting = true;
        if (CheckWait())
            return true;
        SetTimer(m_hWnd, kWaitTimer, kWaitTickMs, nullptr);
        return false;
    }
    std::string answer;
    bool ok = Query(line, answer);
    Answer(ok, answer);
    return true;
}

// Answers the pending wait when it holds or its time is up; false while it goes on.
bool CClientDriver::CheckWait()
{
    std::string answer;
    bool ok = Query(m_wait.query, answer);
    m_wait.last = ok ? answer : "err " + answer;
    const bool contains = answer.find(m_wait.expected) != std::string::npos;
    bool holds = ok && ((m_wait.op == "==" && answer == m_wait.expected) ||
                        (m_wait.op == "!=" && answer != m_wait.expected) || (m_wait.op == "~" && contains) ||
                        (m_wait.op == "!~" && !contains));
    if (!holds && std::chrono::steady_clock::now() < m_wait.deadline)
        return false;
    KillTimer(m_hWnd, kWaitTimer);
    m_waiting = false;
    Answer(holds, holds ? answer : "timeout, last: " + m_wait.last);
    return true;
}

bool CClientDriver::Query(const std::string& line, std::string& answer)
{
    std::vector<std::string> words = Split(line);
    const std::string cmd = words.empty() ? std::string() : words[0];
    CSessionContext* context = CSessionContext::GetInstance();
    if (words.size() == 2 && (cmd == "text" || cmd == "visible" || cmd == "enabled" || cmd == "rect")) {
        HWND hwnd = nullptr;
        DuiLib::CControlUI* control = Resolve(words[1], hwnd, answer);
        if (!control)
            return false;
        if (cmd == "text") {
            answer = OneLine(control->GetText());
        } else if (cmd == "visible") {
            answer = control->IsVisible() ? "1" : "0";
        } else if (cmd == "enabled") {
            answer = control->IsEnabled() ? "1" : "0";
        } else {
            const RECT& rc = control->GetPos();
            answer = std::to_string(rc.left) + " " + std::to_string(rc.top) + " " + std::to_string(rc.right) + " " +
                     std::to_string(rc.bottom);
        }
        return true;
    }
    if (cmd == "screen" && words.size() == 2) {
        RECT rc{};
        const bool whole = words[1] == "main" || (words[1][0] == '@' && words[1].find('/') == std::string::npos);
        if (whole) {
            HWND hwnd = words[1] == "main" ? MainWindow() : WindowOfClass(words[1]);
            if (!hwnd || !GetWindowRect(hwnd, &rc)) {
                answer = "no window " + words[1];
                return false;
            }
        } else {
            HWND hwnd = nullptr;
            DuiLib::CControlUI* control = Resolve(words[1], hwnd, answer);
            if (!control)
                return false;
            rc = control->GetPos();
            POINT topLeft{rc.left, rc.top}, bottomRight{rc.right, rc.bottom};
            ClientToScreen(hwnd, &topLeft);
            ClientToScreen(hwnd, &bottomRight);
            rc = {topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
        }
        answer = std::to_string(rc.left) + " " + std::to_string(rc.top) + " " + std::to_string(rc.right) + " " +
                 std::to_string(rc.bottom);
        return true;
    }
    if (cmd == "hosted" && words.size() == 2) {
        DuiLib::CPaintManagerUI* pm = PaintManagerOf(MainWindow());
        auto* container = pm ? dynamic_cast<CWinContainerUI*>(pm->FindControl(Utf8ToWideString(words[1]).c_str())) : nullptr;
        if (!container) {
            answer = "no container " + words[1];
            return false;
        }
        answer = IsWindow(container->GetWindow()) ? "1" : "0";
        return true;
    }
    if (cmd == "winrect" && words.size() == 2) {
        HWND live = LiveWindow(words[1]);
        RECT rc{};
        if (!live || !GetWindowRect(live, &rc)) {
            answer = "no live window " + words[1];
            return false;
        }
        POINT topLeft{rc.left, rc.top}, bottomRight{rc.right, rc.bottom};
        ScreenToClient(MainWindow(), &topLeft);
        ScreenToClient(MainWindow(), &bottomRight);
        answer = std::to_string(topLeft.x) + " " + std::to_string(topLeft.y) + " " + std::to_string(bottomRight.x) +
                 " " + std::to_string(bottomRight.y);
        return true;
    }
    if (cmd == "pixel" && words.size() == 4) {
        HWND live = LiveWindow(words[1]);
        if (!live) {
            answer = "no live window " + words[1];
            return false;
        }
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x",
                      platform::ui::GetWindowPixel(live, std::atoi(words[2].c_str()), std::atoi(words[3].c_str())));
        answer = hex;
        return true;
    }
    if (cmd == "live" && words.size() == 1) {
        CMainWnd* main = MainObject();
        if (!main) {
            answer = "no main window";
            return false;
        }
        // The held bytes as they are: live is bit 6 or 7, the position bits 0..5 signed.
        const LivingState& s = main->GetLivingState();
        auto live = [&](uint8_t b) { return std::to_string(b >= 64 && !(s.m_flags & LivingState::kFlagScreenShare)); };
        auto position = [](uint8_t b) { return std::to_string((b & 0x20) ? (b & 0x3F) - 64 : (b & 0x3F)); };
        answer = "doc " + live(s.m_docLive) + " " + std::to_string(s.m_docPage) + " " + std::to_string(s.m_docId) + " " +
                 position(s.m_docLive) + " wb " + live(s.m_wbLive) + " " + std::to_string(s.m_wbPage) + " " +
                 position(s.m_wbLive) + " main " +
                 std::to_string(main->GetMainScreenKind()) + " vice " + std::to_string(main->GetViceScreenKind());
        return true;
    }
    if (cmd == "uploaded" && words.size() == 1) {
        CDocWnd* upload = DocWindow(m_uploadWnd);
        answer = std::to_string(upload ? upload->GetDocId() : 0);
        return true;
    }
    if (cmd == "docview" && words.size() == 1) {
        CDocWnd* view = DocWindow(LiveWindow("DocLive"));
        if (!view) {
            answer = "no document window";
            return false;
        }
        const DocPageList& pages = view->GetPages();
        const bool shown = pages.m_current >= 1 && pages.m_current <= pages.m_paths.size();
        answer = std::to_string(view->GetDocId()) + " " + std::to_string(pages.m_current) + "/" +
                 std::to_string(pages.m_total) + " " + (shown ? WideToUtf8String(pages.m_paths[pages.m_current - 1]) : "-");
        return true;
    }
    if (cmd == "docpages" && words.size() == 2) {
        CMainWnd* main = MainObject();
        if (!main) {
            answer = "no main window";
            return false;
        }
        DocPagesRecord pages;
        const int code = main->GetDocumentPages(std::strtoull(words[1].c_str(), nullptr, 10), pages);
        answer = std::to_string(code) + " " + std::to_string(pages.m_pages.m_total) + " " +
                 std::to_string(pages.m_pages.m_current);
        return true;
    }
    if (cmd == "paints" && words.size() == 1) {
        answer = std::to_string(platform::ui::WindowPaintCount(MainWindow()));
        return true;
    }
    if (cmd == "cpu" && words.size() == 1) {
        // Microseconds of processor time of all the client's threads, also
        // of those that have ended.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto micros = [](const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; };
        answer = std::to_string(micros(usage.ru_utime) + micros(usage.ru_stime));
        return true;
    }
    if (cmd == "role" && words.size() == 1 && context) {
        answer = std::to_string(context->GetRole());
        return true;
    }
    if (cmd == "joined" && words.size() == 1) {
        // The roster is emptied when the connection is lost and filled by the
        // user list the join asks for.
        CMainWnd* main = MainObject();
        CStudentList* roster = Roster();
        bool joined = main && main->IsJoined() && roster && context;
        if (joined) {
            ParticipantRecord self;
            joined = roster->FindParticipant(context->m_self.m_userId, self);
        }
        answer = joined ? "1" : "0";
        return true;
    }
    if (cmd == "classstate" && words.size() == 1 && context) {
        answer = std::to_string(context->m_room.m_state);
        return true;
    }
    if (cmd == "roster" && words.size() == 1) {
        CStudentList* roster = Roster();
        if (!roster) {
            answer = "no roster";
            return false;
        }
        answer.clear();
        for (int i = 0; i < roster->GetCount(); ++i) {
            auto* row = dynamic_cast<CStudentListElement*>(roster->GetItemAt(i));
            const ParticipantRecord* user = row ? row->GetParticipant() : nullptr;
            if (!user)
                continue;
            answer += (answer.empty() ? "" : " ") + std::to_string(user->m_userId) + ":" + std::to_string(user->m_role);
        }
        return true;
    }
    if (cmd == "window" && words.size() == 2) {
        HWND hwnd = WindowOfClass("@" + words[1]);
        answer = hwnd && IsWindowVisible(hwnd) ? "1" : "0";
        return true;
    }
    if (cmd == "shot" && (words.size() == 2 || words.size() == 3)) {
        HWND main = words.size() == 3 ? (words[2].rfind('@', 0) == 0 ? WindowOfClass(words[2]) : LiveWindow(words[2]))
                                      : MainWindow();
        if (!main || !platform::ui::SaveWindowPng(main, words[1])) {
            answer = "cannot write " + words[1];
            return false;
        }
        answer = words[1];
        return true;
    }
    answer = "unknown command: " + line;
    return false;
}

bool CClientDriver::Click(const std::string& path)
{
    std::string error;
    HWND hwnd = nullptr;
    DuiLib::CControlUI* control = Resolve(path, hwnd, error);
    if (control && (!control->IsVisible() || !control->IsEnabled()))
        error = path + (control->IsVisible() ? " is disabled" : " is hidden");
    if (!error.empty()) {
        Answer(false, error);
        return false;
    }
    Answer(true, "");
    const RECT& rc = control->GetPos();
    const int x = (rc.left + rc.right) / 2;
    const int y = (rc.top + rc.bottom) / 2;
    platform::ui::InjectMouse(hwnd, 3, false, x, y);
    platform::ui::InjectMouse(hwnd, 0, false, x, y);
    platform::ui::InjectMouse(hwnd, 1, false, x, y);
    return true;
}

bool CClientDriver::Select(const std::string& path, int index)
{
    std::string error;
    HWND hwnd = nullptr;
    DuiLib::CControlUI* control = Resolve(path, hwnd, error);
    auto* combo = dynamic_cast<DuiLib::CComboUI*>(control);
    auto* option = dynamic_cast<DuiLib::COptionUI*>(control);
    if (control && !combo && !option)
        error = path + " is neither a combo nor a check box";
    else if (control && (!control->IsVisible() || !control->IsEnabled()))
        error = path + (control->IsVisible() ? " is disabled" : " is hidden");
    else if (combo && (index < 0 || index >= combo->GetCount()))
        error = "no item " + std::to_string(index);
    if (!error.empty()) {
        Answer(false, error);
        return false;
    }
    Answer(true, "");
    // As the user's choice: with its notification.
    if (combo)
        combo->SelectItem(index, false, true);
    else
        option->Selected(index != 0, true);
    return true;
}

bool CClientDriver::Type(const std::string& path, const std::string& text)
{
    std::string error;
    HWND hwnd = nullptr;
    auto* edit = dynamic_cast<DuiLib::CRichEditUI*>(Resolve(path, hwnd, error));
    if (error.empty() && !edit)
        error = path + " is no rich edit";
    else if (edit && (!edit->IsVisible() || !edit->IsEnabled()))
        error = path + (edit->IsVisible() ? " is disabled" : " is hidden");
    if (!error.empty()) {
        Answer(false, error);
        return false;
    }
    Answer(true, "");
    auto* main = dynamic_cast<CMainWnd*>(platform::ui::WindowFromHandle(MainWindow()));
    CEmotionWnd* picker = main ? main->GetEmotionPicker() : nullptr;
    const std::wstring wide = Utf8ToWideString(text);
    const long end = edit->GetTextLength();
    edit->SetSel(end, end);
    size_t pos = 0;
    while (pos < wide.size()) {
        const size_t open = wide.find(L"[\\", pos);
        const size_t close = open == std::wstring::npos ? open : wide.find(L']', open);
        const std::wstring image =
            close == std::wstring::npos || !picker ? std::wstring() : picker->GetPathByName(wide.substr(open + 1, close - open - 1));
        if (image.empty()) {
            const size_t upto = open == std::wstring::npos ? wide.size() : open + 1;
            edit->ReplaceSel(wide.substr(pos, upto - pos));
            pos = upto;
            continue;
        }
        edit->ReplaceSel(wide.substr(pos, open - pos));
        edit->InsertGif(image);
        pos = close + 1;
    }
    return true;
}

bool CClientDriver::MenuCommand(uint32_t userId, const std::string& command)
{
    CStudentList* roster = Roster();
    CStudentListElement* target = nullptr;
    for (int i = 0; roster && i < roster->GetCount() && !target; ++i) {
        auto* row = dynamic_cast<CStudentListElement*>(roster->GetItemAt(i));
        if (row && row->GetParticipant() && row->GetParticipant()->m_userId == userId)
            target = row;
    }
    if (!target) {
        Answer(false, "no roster row for " + std::to_string(userId));
        return false;
    }
    Answer(true, "");
    // What the row's operations menu sends when the entry is chosen.
    if (DuiLib::CPaintManagerUI* pm = PaintManagerOf(MainWindow()))
        pm->SendNotify(target, Utf8ToWideString(command).c_str());
    return true;
}

bool CClientDriver::Drag(const std::string& path, const std::vector<POINT>& points)
{
    std::string error;
    HWND hwnd = nullptr;
    DuiLib::CControlUI* control = Resolve(path, hwnd, error);
    if (control && (!control->IsVisible() || !control->IsEnabled()))
        error = path + (control->IsVisible() ? " is disabled" : " is hidden");
    if (!error.empty()) {
        Answer(false, error);
        return false;
    }
    Answer(true, "");
    const RECT& rc = control->GetPos();
    for (size_t i = 0; i < points.size(); ++i) {
        const int x = rc.left + points[i].x;
        const int y = rc.top + points[i].y;
        platform::ui::InjectMouse(hwnd, 3, false, x, y);
        if (i == 0)
            platform::ui::InjectMouse(hwnd, 0, false, x, y);
    }
    platform::ui::InjectMouse(hwnd, 1, false, rc.left + points.back().x, rc.top + points.back().y);
    return true;
}

bool CClientDriver::Share(const std::string& what, uint64_t docId)
{
    HWND main = MainWindow();
    CMainWnd* mainObject = MainObject();
    std::unique_ptr<ShareItemRecord> item;
    std::string error;
    if (!mainObject) {
        error = "no main window";
    } else if (what == "wb" && docId == 0) {
        item = std::make_unique<ShareItemRecord>(nullptr, ShareItemRecord::kWhiteboard);
    } else if (what == "cam") {
        item = std::make_unique<ShareItemRecord>(nullptr, ShareItemRecord::kCamera);
        *item->CameraIndex() = static_cast<int32_t>(docId);
    } else if (what == "doc" && docId != 0) {
        DocPagesRecord pages;
        const int code = mainObject->GetDocumentPages(docId, pages);
        if (code != 0) {
            error = "pages of " + std::to_string(docId) + " not known: " + std::to_string(code);
        } else {
            item = std::make_unique<ShareItemRecord>(SourceWindowOf(docId), ShareItemRecord::kDocument);
            item->Document()->Assign(pages);
        }
    } else {
        error = "share doc ID | share wb | share cam N";
    }
    if (!item) {
        Answer(false, error);
        return false;
    }
    if (!PostMessageW(main, WM_CLASSROOM_SHARE_ITEM, 1, reinterpret_cast<LPARAM>(item.get()))) {
        Answer(false, "cannot post to the main window");
        return false;
    }
    item.release();
    Answer(true, "");
    return true;
}

HWND CClientDriver::SourceWindowOf(uint64_t docId) const
{
    CDocWnd* upload = DocWindow(m_uploadWnd);
    return upload && upload->GetDocId() == docId ? m_uploadWnd : nullptr;
}

bool CClientDriver::Upload(const std::string& path)
{
    HWND main = MainWindow();
    std::ifstream file(path, std::ios::binary);
    if (!main || !file) {
        Answer(false, main ? "cannot read " + path : "no main window");
        return false;
    }
    CMD5 digest;
    digest.UpdateFromStream(file);
    auto wnd = std::make_unique<CDocWnd>(CDocWnd::kModeThumbnail);
    if (!wnd->CreateDocWindow(main, L"DocUpload", 0, 0, 120, 90)) {
        Answer(false, "cannot make the document window");
        return false;
    }
    CDocWnd* doc = wnd.release(); // the window deletes itself with its final message
    m_uploadWnd = doc->GetHWND();
    doc->ShowDocWindow(false);
    doc->SetFileMd5(Utf8ToWideString(digest.HexDigest()));
    Answer(true, "");
    doc->StartUpload(Utf8ToWideString(path));
    return true;
}
