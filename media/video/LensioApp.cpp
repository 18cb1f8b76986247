// The one library object: a static object, destroyed when the shared object
// is unloaded; started by the first exported call.
#include "media/video/LensioApp.h"

#include "media/common/MediaLog.h"

namespace {

CLensioApp theApp;

} // namespace

CLensioApp::~CLensioApp()
{
    ExitInstance();
}

CLensioApp& CLensioApp::Instance()
{
    return theApp;
}

void CLensioApp::EnsureStarted()
{
    std::call_once(m_started, [this] { InitInstance(); });
}

bool CLensioApp::InitInstance()
{
    OpenMediaLog("Lensio"); // a log already open only gets the banner again
    return true;
}

int CLensioApp::ExitInstance()
{
    CloseMediaLog();
    return 0;
}
