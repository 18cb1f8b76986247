// The posting seam: worker threads reach a window only by posting a message
// with two integer parameters to its handle. The UI layer registers each real
// window here; tests register a recording fake instead.
//
// Not done here: sending (synchronous delivery) and any queueing; a target
// queues or handles posted messages itself, and frees what it still holds
// when it goes through the releases registered here.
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

// Frees the record a posted message carries (nothing for a message that
// carries values).
using PostedRecordRelease = void (*)(UINT msg, WPARAM wParam, LPARAM lParam);

// The owner of the messages first..last says how their records are freed when
// they cannot be delivered: a target that goes with messages still queued
// hands each to ReleasePostedRecord. Where ranges overlap the narrowest one
// counts. A later call for the same range replaces the release; a null
// release removes it.
void SetPostedRecordRelease(UINT first, UINT last, PostedRecordRelease release);
PostedRecordRelease FindPostedRecordRelease(UINT msg);
// Frees the record of an undelivered message through its owner's release;
// false (and the record left alone) when its number has no release.
bool ReleasePostedRecord(UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace platform

// FALSE when the handle names no live window or the target refused the
// message; the caller then frees the record it meant to hand over.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

BOOL IsWindow(HWND hwnd);
