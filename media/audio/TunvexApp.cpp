// CTunvexApp: log open at load, closed at unload.
#include "media/audio/TunvexApp.h"

#include "media/common/MediaLog.h"

bool CTunvexApp::InitInstance()
{
    OpenMediaLog("Tunvex");
    return true;
}

int CTunvexApp::ExitInstance()
{
    CloseMediaLog();
    return 0;
}

namespace {

CTunvexApp theApp;

} // namespace
