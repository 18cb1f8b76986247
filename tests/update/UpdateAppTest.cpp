// The updater program's own steps: its copy into the temporary folder, the
// public key named by the client's configuration, and (with the programs
// built) the whole program against the loopback HTTP server.
#include "Update/UpdateApp.h"
#include "tests/support/TempDir.h"
#include "UpdateTestSupport.h"
#include "testing/httpserver/TestHttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using testsupport::ReadAll;

TEST(UpdateAppTest, CopyGoesToTheFirstNameThatCanBeWritten)
{
    testsupport::TempDir tmp;
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    EXPECT_EQ(GetTempFolder(), tmp.WPath());
    std::filesystem::create_directory(tmp.Path() + "Kiravo-Update0"); // taken
    std::wstring copy;
    ASSERT_TRUE(CopySelfToTemp(copy));
    EXPECT_EQ(copy, tmp.WPath() + L"Kiravo-Update1");
    EXPECT_EQ(ReadAll(tmp.Path() + "Kiravo-Update1"), ReadAll("/proc/self/exe"));
    EXPECT_TRUE(access((tmp.Path() + "Kiravo-Update1").c_str(), X_OK) == 0);
    unsetenv("TMPDIR");
}

TEST(UpdateAppTest, PublicKeyIsNamedBesideTheClient)
{
    testsupport::TempDir dir;
    std::wstring client = dir.WPath() + L"KiravoM";
    EXPECT_EQ(PublicKeyPathFor(client), L""); // no configuration
    dir.Write("KiravoM.ini", "[gateway]\nip=1.2.3.4\n");
    EXPECT_EQ(PublicKeyPathFor(client), L""); // no key named
    dir.Write("KiravoM.ini", "[update]\npublickey = keys/update.pem\n");
    EXPECT_EQ(PublicKeyPathFor(client), dir.WPath() + L"keys/update.pem");
    dir.Write("KiravoM.ini", "[Update]\nPublicKey=/etc/kiravo/update.pem\n");
    EXPECT_EQ(PublicKeyPathFor(client), L"/etc/kiravo/update.pem");
    EXPECT_EQ(PublicKeyPathFor(L""), L"");
}

#ifdef KIRAVO_UPDATE_PROGRAM
// The program from its build folder: it moves to the temporary folder, the
// copy downloads and checks the installer, runs it and restarts the client.
TEST(UpdateAppTest, ProgramUpdatesAndRestartsTheClient)
{
    testsupport::TempDir tmp;
    testsupport::TempDir install; // the client's folder
    updatetest::SigningKey key;
    key.WritePublicPem(install.Path() + "update.pem");
    install.Write("KiravoM.ini", "[update]\npublickey=update.pem\n");
    std::string clientOut = install.Path() + "client.out";
    std::string client = install.Write("KiravoM", updatetest::StandInScript(clientOut));
    chmod(client.c_str(), 0755);
    std::string installerOut = install.Path() + "installer.out";
    std::string installer = updatetest::StandInScript(installerOut);
    testhttp::CTestHttpServer server;
    server.Serve("/KiravoSetup.exe", testhttp::Response::Ok(installer));
    server.Serve("/KiravoSetup.exe.sig", testhttp::Response::Ok(key.Sign(installer)));

    std::string launch = "Kiravop://roomid=12&username=guest&userid=7&roletype=4";
    std::string line = "http://127.0.0.1:" + std::to_string(server.Port()) + "/KiravoSetup.exe;" + client + "; " + launch;
    setenv("TMPDIR", tmp.Path().c_str(), 1);
    std::string program = KIRAVO_UPDATE_PROGRAM;
    char* argv[] = {program.data(), line.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = -1;
    waitpid(pid, &status, 0);
    unsetenv("TMPDIR");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string count, arg;
    ASSERT_TRUE(updatetest::ReadStandIn(installerOut, count, arg, 20000));
    EXPECT_EQ(arg, "/verysilent");
    ASSERT_TRUE(updatetest::ReadStandIn(clientOut, count, arg, 20000));
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, launch);
    EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "Kiravo-Update0"));
    EXPECT_TRUE(std::filesystem::exists(tmp.Path() + "KiravoSetup.exe"));
}
#endif

} // namespace
