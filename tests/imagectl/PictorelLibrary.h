// The built Pictorel library opened as a registering tool or a host opens
// it, with its exports; and a registry of the test's own.
#pragma once

#include "platform/com/ComBase.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace imagetest {

// Every test process keeps both hives in a fresh folder of its own.
struct TestRegistryRoot
{
    TestRegistryRoot() { setenv("KIRAVO_REGISTRY_ROOT", folder.c_str(), 1); }
    testsupport::TempDir dir;
    std::string folder = dir.Path();
};

struct PictorelLibrary
{
    PictorelLibrary()
    {
        handle = dlopen(KIRAVO_PICTOREL_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        getClassObject = reinterpret_cast<decltype(getClassObject)>(dlsym(handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<decltype(canUnloadNow)>(dlsym(handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<decltype(registerServer)>(dlsym(handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<decltype(unregisterServer)>(dlsym(handle, "DllUnregisterServer"));
        install = reinterpret_cast<decltype(install)>(dlsym(handle, "DllInstall"));
    }
    // The library stays loaded, as a host would keep it.
    bool Ready() const
    {
        return handle && getClassObject && canUnloadNow && registerServer && unregisterServer && install;
    }

    void* handle = nullptr;
    HRESULT (*getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT (*canUnloadNow)() = nullptr;
    HRESULT (*registerServer)() = nullptr;
    HRESULT (*unregisterServer)() = nullptr;
    HRESULT (*install)(BOOL, LPCOLESTR) = nullptr;
};

} // namespace imagetest
