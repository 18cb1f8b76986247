// The one library object: constructed when the shared object is loaded and
// destroyed when it is unloaded (a static object's constructor/destructor).
#include "media/video/LensioApp.h"

#include "media/common/MediaLog.h"

CLensioApp::CLensioApp()
{
    InitInstance();
}

CLensioApp::~CLensioApp()
{
    ExitInstance();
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

namespace {

CLensioApp theApp;

} // namespace
