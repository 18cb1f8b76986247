// CClientDriver: a hidden window on the client's UI thread that runs one-line
// commands from a test or a demo script against the real main window and
// answers each with one line ("ok ..." or "err ..."). A reader thread takes
// the lines from a file descriptor and posts them here through the posting
// seam, so every command runs between the client's own messages.
#pragma once

#include "platform/ui/WindowWnd.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace DuiLib {
class CControlUI;
}

class CClientDriver : public CWindowWnd
{
public:
    // Commands come from `inFd`, answers go to `outFd`.
    CClientDriver(int inFd, int outFd);
    ~CClientDriver() override;

    // Makes the hidden window and starts the reader; false when either fails.
    bool Start();
    // Stops and joins the reader (the window may be gone already).
    void StopReader();

    LPCTSTR GetWindowClassName() const override { return L"__KiravoClientDriver__"; }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // One command against the client as it is now; the answer without the
    // "ok " / "err " prefix in `answer`. Public for the wait's re-evaluation.
    bool Query(const std::string& line, std::string& answer);

private:
    struct PendingWait
    {
        std::string query;
        std::string op; // "==", "!=" or "~" (contains)
        std::string expected;
        std::chrono::steady_clock::time_point deadline;
        std::string last;
    };

    void ReadLines();
    void OnLine(std::string line);
    void RunQueued();
    // Runs one command; false when it began a wait that answers later.
    bool Run(const std::string& line);
    bool CheckWait();
    void Answer(bool ok, const std::string& text);

    // Actions: they answer before they act, because an action may open a
    // modal box whose loop returns only when the box is closed.
    bool Click(const std::string& path);
    bool Select(const std::string& path, int index);
    bool Type(const std::string& path, const std::string& text);
    bool MenuCommand(uint32_t userId, const std::string& command);
    bool Drag(const std::string& path, const std::vector<POINT>& points);
    bool Share(const std::string& what, uint64_t docId);
    bool Upload(const std::string& path);
    // The window a document's share record names as its source: the upload
    // window when it uploaded that document, else none.
    HWND SourceWindowOf(uint64_t docId) const;

    int m_inFd;
    int m_outFd;
    HWND m_postTarget = nullptr; // the reader's copy of the handle, set before it starts
    int m_wakeFds[2] = {-1, -1};
    std::thread m_reader;
    std::deque<std::string> m_queue; // lines waiting behind a wait
    bool m_waiting = false;
    PendingWait m_wait;
    HWND m_uploadWnd = nullptr; // the document window of the last "upload"
};
