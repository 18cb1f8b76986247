// CPictorelModule: class factory, counts, registration scripts and log.
#include "imagectl/PictorelModule.h"

#include "imagectl/IKRImageCtl.h"
#include "imagectl/KRImageCtl.h"
#include "platform/Folders.h"
#include "platform/com/Registrar.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <dlfcn.h>
#include <new>

using platform::com::RegistryScriptKey;

namespace {

// Counts controls and class factories together; CanUnload needs both this and g_locks at zero.
std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};
// Set by Install and read by Hive. It keeps its value for later calls in the process; until
// Install runs, registration goes to the machine hive.
std::atomic<bool> g_perUser{false};

// Kept as decimal text because it replaces %OLEMISC% in a registry string.
constexpr char kOleMisc[] = "131473"; // 0x20191

// Each GetClassObject call makes its own factory. It counts as an object from construction to
// deletion, so the library stays loaded while a client holds one, even without LockServer.
class CKRImageCtlFactory final : public IClassFactory
{
public:
    CKRImageCtlFactory() { CPictorelModule::ObjectMade(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // The control has no outer object to pass its IUnknown calls to, so it cannot be
        // aggregated.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return CKRImageCtl::CreateInstance(riid, ppv);
    }
    HRESULT LockServer(BOOL lock) override
    {
        CPictorelModule::Lock(lock != FALSE);
        return S_OK;
    }

private:
    // Private, so that outside code cannot delete the factory or put it on the stack; it ends
    // through Release.
    ~CKRImageCtlFactory() { CPictorelModule::ObjectGone(); }
    std::atomic<ULONG> m_refs{1};
};

// Makes a key without a default value. KeyWithDefault sets hasDefault as well, which keeps "no
// default" distinct from an empty one.
RegistryScriptKey Key(std::string name, unsigned flags = RegistryScriptKey::kNone)
{
    RegistryScriptKey k;
    k.name = std::move(name);
    k.flags = flags;
    return k;
}

RegistryScriptKey KeyWithDefault(std::string name, std::string value, unsigned flags = RegistryScriptKey::kNone)
{
    RegistryScriptKey k = Key(std::move(name), flags);
    k.hasDefault = true;
    k.defaultValue = std::move(value);
    return k;
}

// The module's AppID script.
std::vector<RegistryScriptKey> AppIdScript()
{
    // AppID is shared with other programs. The no-remove mark is there so that unregistering takes
    // out the children and leaves this key.
    RegistryScriptKey appId = Key("AppID", RegistryScriptKey::kNoRemove);
    appId.children.push_back(KeyWithDefault("%APPID%", "Pictorel"));
    RegistryScriptKey dll = Key("Pictorel.DLL");
    dll.values.emplace_back("AppID", "%APPID%");
    appId.children.push_back(dll);
    return {appId};
}

// The control's script: both ProgIDs and the class key.
std::vector<RegistryScriptKey> ControlScript()
{
    RegistryScriptKey progIdVersion = KeyWithDefault("Pictorel.KRImageCtl.1", "KRImageCtl Class");
    progIdVersion.children.push_back(KeyWithDefault("CLSID", "%CLSID%"));

    // Clients can use this name without knowing the version; CurVer leads them to the versioned
    // ProgID, so both texts must change together.
    RegistryScriptKey progId = KeyWithDefault("Pictorel.KRImageCtl", "KRImageCtl Class");
    progId.children.push_back(KeyWithDefault("CLSID", "%CLSID%"));
    progId.children.push_back(KeyWithDefault("CurVer", "Pictorel.KRImageCtl.1"));

    // In ATL registry scripts, force-remove clears an existing key before writing it, so values of
    // an earlier registration do not linger.
    RegistryScriptKey cls = KeyWithDefault("%CLSID%", "KRImageCtl Class", RegistryScriptKey::kForceRemove);
    cls.children.push_back(KeyWithDefault("ProgID", "Pictorel.KRImageCtl.1"));
    cls.children.push_back(KeyWithDefault("VersionIndependentProgID", "Pictorel.KRImageCtl"));
    cls.children.push_back(Key("Programmable", RegistryScriptKey::kForceRemove));
    // "Apartment" tells COM to call a control on the thread that made it. The control's picture,
    // frame and path have no lock and depend on that.
    RegistryScriptKey server = KeyWithDefault("InprocServer32", "%MODULE%");
    server.values.emplace_back("ThreadingModel", "Apartment");
    cls.children.push_back(server);
    cls.values.emplace_back("AppID", "%APPID%");
    cls.children.push_back(Key("Control", RegistryScriptKey::kForceRemove));
    cls.children.push_back(KeyWithDefault("ToolboxBitmap32", "%MODULE%, 102", RegistryScriptKey::kForceRemove));
    // The subkey "1" is the content aspect, the one aspect Draw accepts; the default "0" serves
    // the others.
    RegistryScriptKey misc = KeyWithDefault("MiscStatus", "0");
    misc.children.push_back(KeyWithDefault("1", "%OLEMISC%"));
    cls.children.push_back(misc);
    cls.children.push_back(KeyWithDefault("TypeLib", "%LIBID%"));
    cls.children.push_back(KeyWithDefault("Version", "1.0"));

    RegistryScriptKey clsidRoot = Key("CLSID", RegistryScriptKey::kNoRemove);
    // push_back copies the key, so `cls` must be complete by now; anything added to it afterwards
    // would not be registered. The same holds for every child in these scripts.
    clsidRoot.children.push_back(cls);
    return {progIdVersion, progId, clsidRoot};
}

// What registering the type library leaves: the library and its interface.
std::vector<RegistryScriptKey> TypeLibScript()
{
    // Builds TypeLib\%LIBID%\1.0\0\linux, whose default value is the module's path. The parts are
    // made separately and joined from the inside out.
    RegistryScriptKey lib = Key("%LIBID%");
    RegistryScriptKey version = KeyWithDefault("1.0", "Pictorel 1.0 Type Library");
    RegistryScriptKey lcid = Key("0");
    lcid.children.push_back(KeyWithDefault("linux", "%MODULE%"));
    version.children.push_back(lcid);
    version.children.push_back(KeyWithDefault("FLAGS", "0"));
    version.children.push_back(KeyWithDefault("HELPDIR", "%MODULEDIR%"));
    lib.children.push_back(version);
    RegistryScriptKey libRoot = Key("TypeLib", RegistryScriptKey::kNoRemove);
    libRoot.children.push_back(lib);

    // The interface points back to its library by id and version, so "1.0" here must equal the
    // version key above.
    RegistryScriptKey itf = KeyWithDefault("%IID%", "IKRImageCtl");
    RegistryScriptKey tl = KeyWithDefault("TypeLib", "%LIBID%");
    tl.values.emplace_back("Version", "1.0");
    itf.children.push_back(tl);
    RegistryScriptKey itfRoot = Key("Interface", RegistryScriptKey::kNoRemove);
    itfRoot.children.push_back(itf);
    return {libRoot, itfRoot};
}

// The names are those written between percent signs in the scripts. MODULEDIR keeps its last
// slash: "/opt/app/lib.so" gives "/opt/app/", and a path without a slash gives an empty text.
platform::com::RegistryReplacements Replacements()
{
    std::string module = CPictorelModule::ModulePath();
    size_t slash = module.rfind('/');
    return {
        {"MODULE", module},
        {"MODULEDIR", slash == std::string::npos ? std::string() : module.substr(0, slash + 1)},
        {"APPID", platform::com::GuidToString(APPID_Pictorel)},
        {"CLSID", platform::com::GuidToString(CLSID_KRImageCtl)},
        {"LIBID", platform::com::GuidToString(LIBID_PictorelLib)},
        {"IID", platform::com::GuidToString(IID_IKRImageCtl)},
        {"OLEMISC", kOleMisc},
    };
}

// Runs the three scripts in one go on the chosen hive.
HRESULT ApplyAll(bool registering)
{
    // All three scripts work on this one store, which is saved once at the end. The first script
    // to fail returns its own error before Save is reached. Unregistering runs the same scripts in
    // the same order.
    platform::com::CRegistryStore store;
    if (!store.Open(CPictorelModule::Hive(), true))
        return E_ACCESSDENIED;
    auto table = Replacements();
    for (const auto& script : {AppIdScript(), ControlScript(), TypeLibScript()}) {
        HRESULT hr = platform::com::ApplyRegistryScript(store, platform::com::kClassesRoot, script, registering, table);
        if (FAILED(hr))
            return hr;
    }
    return store.Save() ? S_OK : E_ACCESSDENIED;
}

} // namespace

void CPictorelModule::ObjectMade()
{
    ++g_objects;
}

void CPictorelModule::ObjectGone()
{
    --g_objects;
}

// Each lock needs one matching unlock, since CanUnload asks for a count of exactly zero.
void CPictorelModule::Lock(bool lock)
{
    if (lock)
        ++g_locks;
    else
        --g_locks;
}

bool CPictorelModule::CanUnload()
{
    return g_objects.load() == 0 && g_locks.load() == 0;
}

// The new factory holds one reference; the query adds the caller's and the Release drops the
// first. For an interface it does not have, that Release deletes the factory and *ppv stays null.
HRESULT CPictorelModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_KRImageCtl)
        return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) CKRImageCtlFactory();
    if (!factory)
        return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

HRESULT CPictorelModule::RegisterServer()
{
    LogLine("DllRegisterServer called ...");
    HRESULT hr = ApplyAll(true);
    if (FAILED(hr)) {
        LogLine("_AtlModule.DllRegisterServer failed.");
        return hr;
    }
    LogLine("Dll registered!");
    return hr;
}

// Works on the hive g_perUser selects, so it must be the same choice as at registration for the
// keys to be found.
HRESULT CPictorelModule::UnregisterServer()
{
    return ApplyAll(false);
}

HRESULT CPictorelModule::Install(BOOL install, LPCOLESTR cmdLine)
{
    std::string cmd = cmdLine ? platform::com::Utf16ToUtf8(cmdLine) : std::string();
    // The text must be exactly four characters. Setting bit 0x20 turns an ASCII capital into its
    // small letter ('U' 0x55 becomes 'u' 0x75), so "USER" matches, while "user " with a trailing
    // space does not.
    bool user = cmd.size() == 4;
    for (size_t i = 0; user && i < 4; ++i)
        user = (cmd[i] | 0x20) == "user"[i];
    // Must come before the calls below, which pick their hive by it; the rollback then works on
    // the same hive as the failed attempt.
    g_perUser = user;
    if (!install)
        return UnregisterServer();
    HRESULT hr = RegisterServer();
    // The rollback's result is dropped so that the caller sees why the registration failed.
    if (FAILED(hr))
        UnregisterServer();
    return hr;
}

platform::com::RegistryHive CPictorelModule::Hive()
{
    return g_perUser ? platform::com::RegistryHive::CurrentUser : platform::com::RegistryHive::LocalMachine;
}

// Asks the loader which file contains this function, which gives the library's path and not that
// of the host program. realpath makes it absolute and resolves links, so the registered path does
// not depend on the working directory. If that fails the loader's own name is used; if the lookup
// fails, the result is empty.
std::string CPictorelModule::ModulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&CPictorelModule::ModulePath), &info) && info.dli_fname) {
        char resolved[4096];
        if (realpath(info.dli_fname, resolved))
            return resolved;
        return info.dli_fname;
    }
    return {};
}

// The text is appended directly, so the folder has to end in a slash.
std::string CPictorelModule::LogFile()
{
    return platform::CommonAppDataFolder() + "Marlox/Kiravo/log.txt";
}

void CPictorelModule::LogLine(const char* text)
{
    std::string file = LogFile();
    // Creates the folder part first, because fopen can create the file but not its directories.
    platform::CreateDirectories(file.substr(0, file.rfind('/') + 1));
    // Opened and closed for each line, so a line is handed to the system before the next
    // registration step runs.
    FILE* f = fopen(file.c_str(), "a+");
    if (!f)
        return;
    fprintf(f, "%s\n", text);
    fclose(f);
}
