// The library's five exports, through which it is registered, asked for its
// class factory and unloaded. No exception crosses them.
#include "imagectl/PictorelModule.h"

#include <exception>

#define PICTOREL_EXPORT extern "C" __attribute__((visibility("default")))

// The class factory of the control for its class id (CLASS_E_CLASSNOTAVAILABLE
// for any other); the caller releases it.
PICTOREL_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    try {
        return CPictorelModule::GetClassObject(rclsid, riid, ppv);
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// S_OK when no object and no factory lock remains, else S_FALSE.
PICTOREL_EXPORT HRESULT DllCanUnloadNow()
{
    return CPictorelModule::CanUnload() ? S_OK : S_FALSE;
}

// The HRESULT of the first failing step, else S_OK.
PICTOREL_EXPORT HRESULT DllRegisterServer()
{
    try {
        return CPictorelModule::RegisterServer();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

PICTOREL_EXPORT HRESULT DllUnregisterServer()
{
    try {
        return CPictorelModule::UnregisterServer();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// pszCmdLine "user" (any case) registers for the current user only. A failed
// installation is taken back; its own HRESULT is returned.
PICTOREL_EXPORT HRESULT DllInstall(BOOL bInstall, LPCOLESTR pszCmdLine)
{
    try {
        return CPictorelModule::Install(bInstall, pszCmdLine);
    } catch (...) {
        return E_UNEXPECTED;
    }
}
