// The launcher's application object.
#pragma once

#include "platform/WinTypes.h"

class CKRMgrApp
{
public:
    // Runs the whole program: the launcher window and its message loop.
    // Always FALSE, so the process then ends.
    BOOL InitInstance();
};
