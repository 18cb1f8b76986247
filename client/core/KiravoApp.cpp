// CKiravoApp::InitInstance: start-up and shutdown of the client.
#include "client/core/KiravoApp.h"

#include "client/core/CrashDump.h"
#include "client/core/LogFile.h"
#include "client/core/SessionContext.h"
#include "client/core/SingleInstance.h"

#include <cstdio>

BOOL CKiravoApp::InitInstance()
{
    CLogFile& log = CLogFile::GetInstance();
    log.Write(L"---------------------------------------------------------");
    log.Write(L"--------------------KiravoM Running--------------------");
    log.Write(L"---------------------------------------------------------");

    if (CheckSingleInstance()) {
        CSessionContext::DestroyInstance();
        return FALSE;
    }

    InstallCrashDumpFilter();
    log.Write(L"Infor : build time %S - %S", __DATE__, __TIME__);

    CSessionContext* context = CSessionContext::GetInstance();
    if (!context)
        return FALSE;
    context->m_commandLine = m_commandLine;

    // The main window and its message loop join here with the window layer;
    // until then start-up ends once the launch URL has been read.
    int parsed = context->ParseLaunchUrl();
    log.Write(L"Infor : launch url result %d, room %u, user %u, role %d", parsed, context->m_room.m_roomId,
              context->m_self.m_userId, context->m_self.m_role);
    printf("KiravoM: launch URL result %d (room %u, user %u, role %d)\n", parsed, context->m_room.m_roomId,
           context->m_self.m_userId, context->m_self.m_role);

    CSessionContext::DestroyInstance();
    return FALSE;
}
