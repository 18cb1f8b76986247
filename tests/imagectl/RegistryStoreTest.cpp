// The registry store: keys by path without regard to case, texts with tabs,
// line ends and percent signs surviving a save, whole-tree removal, and hive
// files (or other things at the path) it must refuse.
#include "platform/com/RegistryStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using platform::com::CRegistryStore;

TEST(RegistryStoreTest, KeysAndTextsSurviveASave)
{
    testsupport::TempDir dir;
    std::string hive = dir.Path() + "sub/HKCU.reg";
    {
        CRegistryStore store;
        ASSERT_TRUE(store.Open(hive, true));
        store.SetValue("Software\\Classes\\Odd", "", "tab\there\nline 100% done\r");
        store.SetValue("Software\\Classes\\Odd", "na\tme", "%09 stays text");
        store.SetValue("\\Software\\Classes\\Odd\\", "Empty", "");
        store.CreateKey("Software\\Classes\\A\\B");
        store.CreateKey("Software\\Classes\\A B");
        ASSERT_TRUE(store.Save());
    }
    CRegistryStore store;
    ASSERT_TRUE(store.Open(hive, false));
    EXPECT_EQ("tab\there\nline 100% done\r", store.GetValue("SOFTWARE\\classes\\odd", "").value_or("<none>"));
    EXPECT_EQ("%09 stays text", store.GetValue("Software\\Classes\\Odd", "NA\tME").value_or("<none>"));
    EXPECT_EQ("", store.GetValue("Software\\Classes\\Odd", "empty").value_or("<none>"));
    EXPECT_FALSE(store.GetValue("Software\\Classes\\Odd", "missing"));
    EXPECT_EQ((std::vector<std::string>{"A", "A B", "Odd"}), store.SubKeys("Software\\Classes"));

    // A tree goes whole; a sibling whose name only starts the same stays.
    EXPECT_TRUE(store.DeleteTree("software\\classes\\a"));
    EXPECT_FALSE(store.KeyExists("Software\\Classes\\A\\B"));
    EXPECT_FALSE(store.KeyExists("Software\\Classes\\A"));
    EXPECT_TRUE(store.KeyExists("Software\\Classes\\A B"));
    EXPECT_FALSE(store.DeleteTree("Software\\Classes\\A"));
    EXPECT_FALSE(store.Save()) << "a store opened for reading writes nothing";
}

TEST(RegistryStoreTest, FilesThatAreNoHiveAreRefused)
{
    testsupport::TempDir dir;
    const std::string files[] = {
        "something else\n",
        "KiravoRegistry 1\nV\tname\tvalue before any key\n",
        "KiravoRegistry 1\nK\tKey\nX\tunknown line\n",
        "KiravoRegistry 1\nK\tKey\nV\tbad escape %41\tvalue\n",
        "KiravoRegistry 1\nK\tKey\nV\tcut escape\tvalue %0\n",
    };
    for (const std::string& text : files) {
        std::string hive = dir.Write("bad.reg", text);
        CRegistryStore store;
        EXPECT_FALSE(store.Open(hive, false)) << text;
        EXPECT_FALSE(store.KeyExists("Key")) << text;
    }
    // A hive path naming a folder, a FIFO nobody writes or a device is
    // refused at once.
    testsupport::Watchdog watchdog(20);
    ASSERT_EQ(0, mkdir((dir.Path() + "folder.reg").c_str(), 0755));
    ASSERT_EQ(0, mkfifo((dir.Path() + "fifo.reg").c_str(), 0644));
    for (const std::string& hive : {dir.Path() + "folder.reg", dir.Path() + "fifo.reg", std::string("/dev/zero")}) {
        CRegistryStore store;
        EXPECT_FALSE(store.Open(hive, false)) << hive;
    }
    CRegistryStore missing;
    EXPECT_TRUE(missing.Open(dir.Path() + "none.reg", false)) << "a hive never written is empty";
    EXPECT_TRUE(missing.SubKeys("").empty());
}

} // namespace
