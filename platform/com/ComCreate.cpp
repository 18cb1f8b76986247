// Class lookup in the registry and loading of in-process servers.
#include "platform/com/ComCreate.h"

#include "platform/com/RegistryStore.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <optional>

namespace platform::com {
namespace {

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

// The value at `path` under the classes root, the user's hive first.
std::optional<std::string> ClassesValue(const std::string& path, const std::string& name)
{
    // The hive is opened again on each call, so a class registered a moment ago is found without a
    // restart; a hive that cannot be read counts as one without the key.
    for (RegistryHive hive : {RegistryHive::CurrentUser, RegistryHive::LocalMachine}) {
        CRegistryStore store;
        if (!store.Open(hive, false))
            continue;
        std::string full = std::string(kClassesRoot) + "\\" + path;
        // The first hive that has the key decides. If the user's key exists but lacks the value,
        // the result is empty and the machine's hive is not asked.
        if (store.KeyExists(full))
            return store.GetValue(full, name);
    }
    return std::nullopt;
}

// Loaded servers by path; they stay loaded for the process.
GetClassObjectFn LoadServer(const std::string& path, HRESULT* failure)
{
    static std::mutex mutex;
    static std::map<std::string, void*> loaded;
    // Held across dlopen, so two threads asking for the same path load it once; a library's
    // initialisers must not come back into this function.
    std::lock_guard<std::mutex> lock(mutex);
    void*& handle = loaded[path];
    if (!handle) {
        // RTLD_NOW makes a library with unresolved symbols fail here, where it can be reported,
        // rather than at a later call into it.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            fprintf(stderr, "com: cannot load %s: %s\n", path.c_str(), dlerror());
            // Takes out the null entry that loaded[path] made. `handle` refers into that entry and
            // must not be touched after this.
            loaded.erase(path);
            *failure = CO_E_DLLNOTFOUND;
            return nullptr;
        }
    }
    auto fn = reinterpret_cast<GetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!fn) {
        fprintf(stderr, "com: %s has no DllGetClassObject\n", path.c_str());
        *failure = CO_E_ERRORINDLL;
    }
    return fn;
}

} // namespace
} // namespace platform::com

using namespace platform::com;

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid)
{
    if (!progId || !clsid)
        return E_INVALIDARG;
    std::string name = Utf16ToUtf8(progId);
    // A backslash would turn the ProgID into a path and reach a deeper key than one directly below
    // the classes root.
    if (name.empty() || name.find('\\') != std::string::npos)
        return CO_E_CLASSSTRING;
    std::optional<std::string> text = ClassesValue(name + "\\CLSID", "");
    if (!text || !GuidFromString(*text, clsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Other context bits are ignored as long as this one is set.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    std::optional<std::string> path = ClassesValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", "");
    // Only a full path is loaded, so no search path decides which file runs.
    if (!path || path->empty() || (*path)[0] != '/')
        return REGDB_E_CLASSNOTREG;
    HRESULT failure = S_OK;
    GetClassObjectFn getClassObject = LoadServer(*path, &failure);
    if (!getClassObject)
        return failure;
    return getClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(outer, riid, ppv);
    // The factory was needed for this one call; its reference is given back whether or not
    // CreateInstance succeeded.
    factory->Release();
    return hr;
}
