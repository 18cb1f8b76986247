// The posting seam: worker threads reach a window only by posting a message
// with two integer parameters to its handle. The UI layer registers each real
// window here; tests register a recording fake instead.
//
// Not done here: sending (synchronous delivery) and any queueing; a target
// queues or handles posted messages itself.
#pragma once

#include "platform/WinTypes.h"

namespace platform {

// Something that can receive posted messages. Post is called on the posting
// thread, under the registry's shared lock, so it must only queue and return
// (and never post or ask IsWindow itself: a waiting Unregister would block it).
class IMessageTarget
{
public:
    virtual ~IMessageTarget() = default;
    // True when the message was queued; false means the caller still owns
    // whatever lParam points to.
    virtual bool Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Gives a target a handle of its own. Handles are never reused.
HWND RegisterMessageTarget(IMessageTarget* target);

// After this returns no Post on the target is running or will run. It waits
// only for the posts already running: later posters queue behind it.
void UnregisterMessageTarget(HWND hwnd);

} // namespace platform

// FALSE when the handle names no live window or the target refused the
// message; the caller then frees the record it meant to hand over.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL IsWindow(HWND hwnd);
