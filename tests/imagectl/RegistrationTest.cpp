// Registration of the Pictorel library through its exports, and creation of
// the control by ProgID and by class id from the registry.
#include "imagectl/IKRImageCtl.h"
#include "platform/com/ComCreate.h"
#include "platform/com/OleView.h"
#include "platform/com/RegistryStore.h"
#include "platform/Folders.h"
#include "tests/imagectl/GifFixture.h"
#include "tests/imagectl/PictorelLibrary.h"
#include "tests/support/TempDir.h"

#include <climits>
#include <filesystem>
#include <fstream>

namespace {

using platform::com::CRegistryStore;
using platform::com::GuidToString;
using platform::com::RegistryHive;

// The tests call the library's exported functions and then read the hive files through
// CRegistryStore, so they check what a registration really stored. The library is loaded into the
// test process, and both sides find the hives through KIRAVO_REGISTRY_ROOT. The fixture empties
// that folder before each test and puts the library back to machine-wide registration. The last
// test goes on from the stored keys to live objects, factories and the unload count.
imagetest::TestRegistryRoot g_registryRoot;

const std::string kClasses = "Software\\Classes\\";
// Uses kClasses, so it must stay below it: globals in one source file are initialised in the order
// they are written.
const std::string kClassKey = kClasses + "CLSID\\" + GuidToString(CLSID_KRImageCtl);

class RegistrationTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so no test calls through a null
    // export.
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.Ready()) << dlerror();
        std::filesystem::remove_all(g_registryRoot.folder);
        std::filesystem::create_directories(g_registryRoot.folder);
        // Set again for each test because one of them points the variable at a path that cannot
        // hold hives.
        setenv("KIRAVO_REGISTRY_ROOT", g_registryRoot.folder.c_str(), 1);
        // Back to machine-wide registration, whatever a test before chose.
        ASSERT_EQ(S_OK, m_lib.install(FALSE, u""));
    }

    // Opens the store read-only and hands back the caller's own object, so a check can be chained
    // to the call. A failed open is recorded but does not stop the test, since ASSERT needs a void
    // function.
    static CRegistryStore& Read(RegistryHive hive, CRegistryStore& store)
    {
        EXPECT_TRUE(store.Open(hive, false));
        return store;
    }

    // Built anew for each test, but the library is never closed, so later tests get the image
    // already loaded, with whatever state it kept. That is why SetUp has to reset the install
    // choice.
    imagetest::PictorelLibrary m_lib;
};

TEST_F(RegistrationTest, RegisteringTwiceLeavesOneClassKeyAndUnregisteringLeavesTheRoots)
{
    ASSERT_EQ(S_OK, m_lib.registerServer());
    {
        // Something left in the class key by an older registration.
        CRegistryStore store;
        ASSERT_TRUE(store.Open(RegistryHive::LocalMachine, true));
        store.SetValue(kClassKey + "\\Leftover", "", "old");
        // The planted key has to be in the hive file, where the second registration will meet it.
        ASSERT_TRUE(store.Save());
    }
    ASSERT_EQ(S_OK, m_lib.registerServer());

    // realpath needs room for PATH_MAX bytes. The registered module path is expected in this
    // resolved form, absolute and without symbolic links.
    char module[PATH_MAX];
    ASSERT_TRUE(realpath(KIRAVO_PICTOREL_PATH, module));
    const std::string clsid = GuidToString(CLSID_KRImageCtl), appId = GuidToString(APPID_Pictorel);
    // Keys are relative to kClasses, and an empty name means the key's default value.
    struct Value
    {
        std::string key, name, value;
    };
    const Value expected[] = {
        {"AppID\\" + appId, "", "Pictorel"},
        {"AppID\\Pictorel.DLL", "AppID", appId},
        {"Pictorel.KRImageCtl.1", "", "KRImageCtl Class"},
        {"Pictorel.KRImageCtl.1\\CLSID", "", clsid},
        {"Pictorel.KRImageCtl\\CLSID", "", clsid},
        {"Pictorel.KRImageCtl\\CurVer", "", "Pictorel.KRImageCtl.1"},
        {"CLSID\\" + clsid, "", "KRImageCtl Class"},
        {"CLSID\\" + clsid, "AppID", appId},
        {"CLSID\\" + clsid + "\\ProgID", "", "Pictorel.KRImageCtl.1"},
        {"CLSID\\" + clsid + "\\VersionIndependentProgID", "", "Pictorel.KRImageCtl"},
        {"CLSID\\" + clsid + "\\InprocServer32", "", module},
        {"CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
        {"CLSID\\" + clsid + "\\ToolboxBitmap32", "", std::string(module) + ", 102"},
        {"CLSID\\" + clsid + "\\MiscStatus", "", "0"},
        {"CLSID\\" + clsid + "\\MiscStatus\\1", "", "131473"},
        {"CLSID\\" + clsid + "\\TypeLib", "", GuidToString(LIBID_PictorelLib)},
        {"CLSID\\" + clsid + "\\Version", "", "1.0"},
        {"TypeLib\\" + GuidToString(LIBID_PictorelLib) + "\\1.0", "", "Pictorel 1.0 Type Library"},
        {"Interface\\" + GuidToString(IID_IKRImageCtl), "", "IKRImageCtl"},
    };
    {
        CRegistryStore store;
        Read(RegistryHive::LocalMachine, store);
        for (const Value& v : expected)
            EXPECT_EQ(v.value, store.GetValue(kClasses + v.key, v.name).value_or("<none>")) << v.key << " " << v.name;
        for (const char* empty : {"Programmable", "Control"})
            EXPECT_TRUE(store.KeyExists(kClassKey + "\\" + empty)) << empty;
        EXPECT_FALSE(store.KeyExists(kClassKey + "\\Leftover")) << "the class key is replaced whole";
        // The hive was empty at the start, so a count of one shows that the second registration
        // added no further class.
        EXPECT_EQ(1u, store.SubKeys(kClasses + "CLSID").size());
        CRegistryStore user;
        Read(RegistryHive::CurrentUser, user);
        EXPECT_FALSE(user.KeyExists(kClassKey));
    }

    ASSERT_EQ(S_OK, m_lib.unregisterServer());
    // Unregistering with nothing left must succeed too; SetUp relies on this when it calls
    // install(FALSE) on empty hives.
    ASSERT_EQ(S_OK, m_lib.unregisterServer());
    CRegistryStore store;
    Read(RegistryHive::LocalMachine, store);
    for (const char* gone : {"Pictorel.KRImageCtl", "Pictorel.KRImageCtl.1", "AppID\\Pictorel.DLL"})
        EXPECT_FALSE(store.KeyExists(kClasses + gone)) << gone;
    EXPECT_FALSE(store.KeyExists(kClassKey));
    EXPECT_FALSE(store.KeyExists(kClasses + "AppID\\" + appId));
    EXPECT_FALSE(store.KeyExists(kClasses + "TypeLib\\" + GuidToString(LIBID_PictorelLib)));
    // These parent keys are shared with other classes, so only the library's own entries below
    // them may go.
    for (const char* root : {"AppID", "CLSID", "TypeLib", "Interface"})
        EXPECT_TRUE(store.KeyExists(kClasses + root)) << root;

    // Each registration left its progress lines.
    std::ifstream log(platform::CommonAppDataFolder() + "Marlox/Kiravo/log.txt");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // An exact match: two registrations give two pairs of lines, and the install and unregister
    // calls add none. It needs a log that held nothing before this test.
    EXPECT_EQ("DllRegisterServer called ...\nDll registered!\nDllRegisterServer called ...\nDll registered!\n", text);
}

TEST_F(RegistrationTest, DllInstallRegistersForTheUserOnlyForTheWordUser)
{
    struct Case
    {
        const char16_t* cmdLine;
        RegistryHive hive;
    };
    // The word is matched whole and without regard to case: "users" goes to the machine hive, as
    // do an empty and a null command line.
    const Case cases[] = {
        {u"USER", RegistryHive::CurrentUser},
        {u"user", RegistryHive::CurrentUser},
        {u"users", RegistryHive::LocalMachine},
        {u"", RegistryHive::LocalMachine},
        {nullptr, RegistryHive::LocalMachine},
    };
    for (const Case& c : cases) {
        std::string what = c.cmdLine ? platform::com::Utf16ToUtf8(c.cmdLine) : "(null)";
        ASSERT_EQ(S_OK, m_lib.install(TRUE, c.cmdLine)) << what;
        RegistryHive other =
            c.hive == RegistryHive::CurrentUser ? RegistryHive::LocalMachine : RegistryHive::CurrentUser;
        {
            CRegistryStore chosen, unchosen;
            EXPECT_TRUE(Read(c.hive, chosen).KeyExists(kClassKey)) << what;
            EXPECT_FALSE(Read(other, unchosen).KeyExists(kClassKey)) << what;
        }
        // Removal must use the same command line to reach the same hive. It also clears the way
        // for later cases: a key left by "USER" would be found in the unchosen hive when "users"
        // runs.
        ASSERT_EQ(S_OK, m_lib.install(FALSE, c.cmdLine)) << what;
        CRegistryStore after;
        EXPECT_FALSE(Read(c.hive, after).KeyExists(kClassKey)) << what;
    }
}

TEST_F(RegistrationTest, AHiveThatCannotBeWrittenFailsTheRegistration)
{
    testsupport::TempDir dir;
    // A plain file where the folder should be blocks every path below it, even for a user whom
    // permission bits would not stop.
    std::string notAFolder = dir.Write("plain-file", "x");
    setenv("KIRAVO_REGISTRY_ROOT", notAFolder.c_str(), 1);
    EXPECT_EQ(E_ACCESSDENIED, m_lib.registerServer());
    EXPECT_EQ(E_ACCESSDENIED, m_lib.install(TRUE, u"user"));
    setenv("KIRAVO_REGISTRY_ROOT", g_registryRoot.folder.c_str(), 1);
    std::ifstream log(platform::CommonAppDataFolder() + "Marlox/Kiravo/log.txt");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Searched for rather than compared whole, as the log may hold lines from other calls.
    EXPECT_NE(std::string::npos, text.find("DllRegisterServer called ...\n_AtlModule.DllRegisterServer failed.\n"));
}

TEST_F(RegistrationTest, TheControlIsCreatedByProgIdAndByClassId)
{
    CLSID clsid;
    // Nothing is registered yet, so both lookups must fail, each with its own code.
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromProgID(kKRImageCtlProgId, &clsid));
    IUnknown* unknown = nullptr;
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_KRImageCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                    reinterpret_cast<void**>(&unknown)));

    // Only the user's hive is filled, so the lookups below must find the class there.
    ASSERT_EQ(S_OK, m_lib.install(TRUE, u"user"));
    for (const char16_t* progId : {kKRImageCtlProgId, kKRImageCtlProgIdVersion}) {
        // Cleared so that each ProgID has to deliver the class id itself.
        clsid = CLSID{};
        EXPECT_EQ(S_OK, CLSIDFromProgID(progId, &clsid));
        EXPECT_EQ(CLSID_KRImageCtl, clsid);
    }

    testsupport::TempDir dir;
    // Width and height differ, so swapped dimensions would show.
    std::string gif = dir.Write("pic.gif", imagetest::WriteGif(7, 3, {0xFF0000}, {imagetest::SolidFrame(7, 3, 0, 10)}));
    BSTR path = SysAllocString(platform::com::Utf8ToUtf16(gif).c_str());
    for (bool byProgId : {true, false}) {
        CLSID which = CLSID_KRImageCtl;
        if (byProgId) {
            ASSERT_EQ(S_OK, CLSIDFromProgID(kKRImageCtlProgId, &which));
        }
        IKRImageCtl* ctl = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(which, nullptr, CLSCTX_INPROC_SERVER, IID_IKRImageCtl,
                                         reinterpret_cast<void**>(&ctl)));
        EXPECT_EQ(S_FALSE, m_lib.canUnloadNow()) << "an object is alive";
        EXPECT_EQ(S_OK, ctl->LoadImage(path, 0));
        EXPECT_EQ(7, ctl->GetWidth());
        EXPECT_EQ(3, ctl->GetHeight());
        IViewObject* view = nullptr;
        EXPECT_EQ(S_OK, ctl->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)));
        // Starts non-null to prove that a refused QueryInterface clears the pointer.
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(E_NOINTERFACE, ctl->QueryInterface(IID_IClassFactory, &none));
        EXPECT_EQ(nullptr, none);
        view->Release();
        // Creation and the view each took one reference and the refused query none, so after the
        // view's release this one must reach zero.
        EXPECT_EQ(0u, ctl->Release());
        EXPECT_EQ(S_OK, m_lib.canUnloadNow());
    }
    SysFreeString(path);

    // No aggregation, no other class, no other server kind.
    IUnknown* outer = reinterpret_cast<IUnknown*>(&clsid);
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_KRImageCtl, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                                      reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, m_lib.getClassObject(APPID_Pictorel, IID_IClassFactory,
                                                              reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_KRImageCtl, nullptr, 0x4 /* local server */, IID_IUnknown,
                                                    reinterpret_cast<void**>(&unknown)));

    // A factory lock keeps the library, as a host that holds it expects.
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, CoGetClassObject(CLSID_KRImageCtl, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                     reinterpret_cast<void**>(&factory)));
    factory->LockServer(TRUE);
    factory->Release();
    // The lock outlives the factory pointer that took it, so it still counts after that pointer is
    // released. A second factory pointer then undoes it.
    EXPECT_EQ(S_FALSE, m_lib.canUnloadNow());
    ASSERT_EQ(S_OK, m_lib.getClassObject(CLSID_KRImageCtl, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(S_OK, m_lib.canUnloadNow());
}

} // namespace
