// Frees the records of the classroom windows' own messages that never reach
// their window (the window went while they were queued).
#include "client/windows/WindowMessages.h"

#include "client/core/DocRecords.h"
#include "client/core/DrawRecords.h"
#include "client/core/ParticipantRecord.h"
#include "client/core/ShareItemRecord.h"
#include "platform/MessagePost.h"

#include <cstdint>
#include <string>
#include <vector>

void FreeWindowMessageRecord(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (lParam == 0)
        return;
    void* p = reinterpret_cast<void*>(lParam);
    switch (msg) {
    case WM_CLASSROOM_COMMAND:
        switch (wParam) {
        case UI_PAINT_CHANGED:
        case UI_DOC_PROGRESS: delete static_cast<PageNotifyRecord*>(p); break;
        case UI_DOCINFO_CHANGED: delete static_cast<DocPagesRecord*>(p); break;
        case UI_DOC_UPLOADED: delete static_cast<uint64_t*>(p); break;
        case UI_VIDEO_CAMERA: delete static_cast<int32_t*>(p); break;
        // UI_DOC_SELECT carries a document id one way and a share item the
        // other: without the receiver it cannot be told which.
        default: break; // values
        }
        break;
    case WM_CLASSROOM_SHARE_ITEM: delete static_cast<ShareItemRecord*>(p); break;
    case WM_CLASSROOM_PEN_CHANGED: delete static_cast<PenRecord*>(p); break;
    case WM_CLASSROOM_PAINT_CHANGED: delete static_cast<PaintChangeRecord*>(p); break;
    case WM_CLASSROOM_LOGIN_STATUS:
    case WM_CLASSROOM_SYSTEM_TEXT: delete static_cast<std::wstring*>(p); break;
    case WM_CLASSROOM_MIC_QUEUE: delete static_cast<std::vector<ParticipantRecord>*>(p); break;
    default: break; // values, or records whose type the sender's part keeps
    }
}

void RegisterWindowMessageRelease()
{
    platform::SetPostedRecordRelease(WM_CLASSROOM_COMMAND, WM_CLASSROOM_SPEAK_COMMAND, &FreeWindowMessageRecord);
}
