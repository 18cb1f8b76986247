// Entry of the KRMgr program.
#include "launcher/KRMgrApp.h"

int main()
{
    CKRMgrApp app;
    app.InitInstance();
    return 0;
}
