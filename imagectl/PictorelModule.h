// CPictorelModule: the library's module object: its object and lock counts,
// the control's class factory, and its registration (the AppID and class
// scripts and the type library keys) in the per-user or machine hive.
#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/RegistryStore.h"

#include <string>

class CPictorelModule
{
public:
    static void ObjectMade();
    static void ObjectGone();
    static void Lock(bool lock);
    // True when no object and no lock remains.
    static bool CanUnload();

    static HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
    static HRESULT RegisterServer();
    static HRESULT UnregisterServer();
    // "user" (any case, the whole text) moves registration to the current
    // user's hive; any other text to the machine's.
    static HRESULT Install(BOOL install, LPCOLESTR cmdLine);

    static platform::com::RegistryHive Hive();
    // The library's full path (%MODULE%).
    static std::string ModulePath();
    // Appends one line to the registration log (dropped when the file cannot
    // be opened).
    static void LogLine(const char* text);
    static std::string LogFile();
};
