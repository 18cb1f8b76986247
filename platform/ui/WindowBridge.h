// Inside the window layer: the UI thread's state (windows, posted queue,
// timers, hooks) and the helpers its Qt bridge, Win32-shaped calls and test
// hooks share. Only the layer's own files include it.
#pragma once

#include "platform/MessagePost.h"
#include "platform/ui/WindowApi.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CWindowWnd;

namespace platform::ui::bridge {

constexpr int kWakeEvent = QEvent::User + 17;
// Posted messages handled between two looks at Qt's own events, so a flooded
// queue does not starve painting, input and timers.
constexpr int kMessagesPerQtPass = 256;

// The UI thread's queue of posted messages.
class MessageQueue
{
public:
    // Returns true when the queue was empty, so the loop must be woken.
    bool Push(const MSG& msg)
    {
        std::lock_guard guard(m_lock);
        bool wasEmpty = m_items.empty();
        m_items.push_back(msg);
        return wasEmpty;
    }
    bool Pop(MSG* msg)
    {
        std::lock_guard guard(m_lock);
        if (m_items.empty())
            return false;
        *msg = m_items.front();
        m_items.pop_front();
        return true;
    }
    // Takes out every message for the window, in order.
    std::vector<MSG> TakeFor(HWND hwnd)
    {
        std::vector<MSG> taken;
        std::lock_guard guard(m_lock);
        std::erase_if(m_items, [&](const MSG& m) {
            if (m.hwnd != hwnd)
                return false;
            taken.push_back(m);
            return true;
        });
        return taken;
    }

private:
    std::mutex m_lock;
    std::deque<MSG> m_items;
};

struct WindowRecord final : platform::IMessageTarget
{
    bool Post(HWND target, UINT msg, WPARAM wParam, LPARAM lParam) override;

    HWND hwnd = nullptr;
    CWindowWnd* wnd = nullptr;
    std::wstring className;
    std::wstring title;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND owner = nullptr;
    bool enabled = true;
    bool destroying = false;
    uint64_t order = 0;
    QPointer<QWidget> widget;
    bool colorKeyed = false;
    QRgb colorKey = 0;    // opaque RGB that is painted transparent
    QImage layeredImage;  // set by UpdateLayeredWindowBits: the whole picture
    bool hiddenWithOwner = false; // hidden by ShowOwnedPopups(owner, FALSE)
    uint64_t paints = 0;          // Qt's update requests, for WindowPaintCount
};

struct TimerKey
{
    HWND hwnd;
    UINT_PTR id;
    TIMERPROC proc;
};

// Receives the wake-up events and the Qt timers behind SetTimer.
class LoopObject : public QObject
{
public:
    bool event(QEvent* ev) override
    {
        if (ev->type() == kWakeEvent)
            return true;
        return QObject::event(ev);
    }

protected:
    void timerEvent(QTimerEvent* ev) override;
};

struct HookEntry
{
    HHOOK id;
    HOOKPROC proc;
};

struct UiState
{
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTranslator> toolkitTexts; // the toolkit's own dialogs in the interface language
    std::string toolkitLocale;
    std::unique_ptr<LoopObject> loopObject;
    std::thread::id uiThread;
    MessageQueue queue;
    std::atomic<bool> accepting{false};
    std::map<HWND, std::unique_ptr<WindowRecord>> windows;
    std::vector<QPointer<QWidget>> pendingDeletes;
    std::map<int, TimerKey> timers; // Qt timer id -> timer
    UINT_PTR nextThreadTimer = 0x7F00;
    uint64_t nextOrder = 1;
    HWND focus = nullptr;
    HWND pressed = nullptr; // the window that got the last button down
    std::vector<HookEntry> hooks;
    uintptr_t nextHook = 1;
    std::atomic<uint64_t> dispatched{0};
    int sinceQtPass = 0;
};

UiState& State();
bool OnUiThread();
WindowRecord* FindRecord(HWND hwnd);
QWidget* WidgetOf(HWND hwnd);
// Wakes the loop waiting in GetMessageW for a posted message.
void Wake();

enum class MouseAction { kDown, kUp, kDoubleClick, kMove, kLeave, kWheel };

// The one path for mouse input, from Qt or from a test: hit test, hook, then
// the window unless it (or its top-level window) is disabled.
void DeliverMouse(HWND hwnd, MouseAction action, bool right, int x, int y, int wheel);

// Stops the window's own timers (not those with a callback).
void KillWindowTimers(HWND hwnd);
// Deletes the widgets of destroyed windows, unless one is still in one of its handlers.
void DeletePendingWidgets();
// Names the owner's top-level window as the one this window is transient for
// (the toolkit does so only when the owner already had a native window when
// this one was made), and keeps the window out of task bars and pagers.
void BindToOwner(WindowRecord& rec);

} // namespace platform::ui::bridge
