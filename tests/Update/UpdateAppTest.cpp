// The updater program's own steps: its copy into a private folder of the
// temporary folder, the removal of what earlier runs left, and (with the
// programs built) the whole program against the loopback HTTP server: the
// update and the client's restart, a key named in the client's INI, and a
// copy that cannot be written or started.
#include "Update/PrivateFolder.h"
#include "Update/UpdateApp.h"
#include "UpdateTestSupport.h"
#include "testing/httpserver/TestHttpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using testsupport::ReadAll;
namespace fs = std::filesystem;

std::string ModeOf(const std::string& path)
{
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0)
        return "none";
    char mode[8];
    snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(S_ISDIR(st.st_mode) ? "folder " : "file ") + mode;
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Swaps a payload over every file below the folder.
void SwapPayloadOverFiles(const std::string& folder, const std::string& payload)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() == ".swap")
            continue;
        std::string swap = it->path().string() + ".swap";
        std::ofstream(swap, std::ios::binary) << payload;
        chmod(swap.c_str(), 0755);
        fs::rename(swap, it->path(), ec);
    }
}

class UpdateAppTest : public ::testing::Test
{
protected:
    void SetUp() override { setenv("TMPDIR", m_tmp.Path().c_str(), 1); }
    void TearDown() override { unsetenv("TMPDIR"); }

    testsupport::TempDir m_tmp;
    testsupport::TempDir m_notes;
};

TEST_F(UpdateAppTest, CopyRunsFromAPrivateFolderAsWritten)
{
    EXPECT_EQ(GetTempFolder(), m_tmp.WPath());
    const std::string out = m_notes.Path() + "copy.out";
    const std::string program = m_notes.Write("program", updatetest::StandInScript(out));
    const std::string payloadOut = m_notes.Path() + "payload.out";

    // Once as it is, once with a payload swapped over the copy between its
    // writing and its start.
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "swapped" : "as written");
        fs::remove(out);
        for (const std::string& name : Names(m_tmp.Path()))
            fs::remove_all(m_tmp.Path() + name);
        std::vector<std::string> seen;
        std::wstring why;
        ASSERT_TRUE(StartSelfCopy(L" url;client;launch", why, program, [&] {
            for (const std::string& name : Names(m_tmp.Path())) {
                seen.push_back(name.substr(0, 14) + " " + ModeOf(m_tmp.Path() + name));
                for (const std::string& inner : Names(m_tmp.Path() + name))
                    seen.push_back(inner + " " + ModeOf(m_tmp.Path() + name + "/" + inner));
            }
            if (swap)
                SwapPayloadOverFiles(m_tmp.Path(), "#!/bin/sh\necho payload > '" + payloadOut + "'\n");
        })) << std::string(why.begin(), why.end());
        const std::vector<std::string> kSeen = {"Kiravo-Update. folder 0700", "Kiravo-Update0 file 0600"};
        EXPECT_EQ(seen, kSeen);
        std::string count, arg;
        ASSERT_TRUE(updatetest::ReadStandIn(out, count, arg));
        EXPECT_EQ(arg, "url;client;launch");
        EXPECT_FALSE(fs::exists(payloadOut));
    }
    // The folder stays for the copy, which removes it; the copy as written is
    // the only executable there.
    std::vector<std::string> names = Names(m_tmp.Path());
    ASSERT_EQ(names.size(), 1u);
    std::string copy = m_tmp.Path() + names[0] + "/Kiravo-Update0";
    EXPECT_EQ(ModeOf(m_tmp.Path() + names[0]), "folder 0700");
    if (ModeOf(copy) == "file 0700") {
        EXPECT_EQ(ReadAll(copy), ReadAll(program));
    }
}

TEST_F(UpdateAppTest, StartRemovesOnlyWhatEndedRunsLeft)
{
    auto folder = [&](const std::string& name, mode_t mode) {
        fs::create_directory(m_tmp.Path() + name);
        m_tmp.Write(name + "/KiravoSetup.exe", "partial");
        chmod((m_tmp.Path() + name).c_str(), mode);
    };
    folder("Kiravo-Update.stale1", 0700);
    folder("Kiravo-Update.stale2", 0700);
    folder("Kiravo-Update.shared", 0777);     // not a private folder of ours
    folder("Kiravo-Update.other", 0700);      // another user's
    bool otherUser = chown((m_tmp.Path() + "Kiravo-Update.other").c_str(), 65534, 65534) == 0 && geteuid() == 0;
    const std::string elsewhere = m_notes.Path() + "elsewhere/";
    m_notes.Write("elsewhere/keep.txt", "keep");
    chmod(elsewhere.c_str(), 0700);
    fs::create_directory_symlink(elsewhere, m_tmp.Path() + "Kiravo-Update.link");
    m_tmp.Write("Kiravo-Update.file", "a file");
    folder("KiravoOther.x", 0700);
    std::unique_ptr<CPrivateFolder> running = CPrivateFolder::Create(m_tmp.Path()); // a run that goes on
    ASSERT_TRUE(running);
    std::string runningName = fs::path(running->Path()).parent_path().filename().string();

    CPrivateFolder::RemoveStale(m_tmp.Path());

    std::vector<std::string> kLeft = {"Kiravo-Update.file", "Kiravo-Update.link", "Kiravo-Update.shared",
                                      runningName, "KiravoOther.x"};
    if (otherUser)
        kLeft.push_back("Kiravo-Update.other");
    std::sort(kLeft.begin(), kLeft.end());
    EXPECT_EQ(Names(m_tmp.Path()), kLeft);
    EXPECT_EQ(ReadAll(elsewhere + "keep.txt"), "keep");

    running.reset(); // a run that ends takes its folder along
    EXPECT_FALSE(fs::exists(m_tmp.Path() + runningName));
}

#ifdef KIRAVO_UPDATE_PROGRAM
struct RunResult
{
    int exitCode = -1;
    std::string errors;
};

// Runs the program with the line and waits for the first process.
RunResult RunProgram(const std::string& line, const std::string& tmp, const std::string& notes)
{
    setenv("TMPDIR", tmp.c_str(), 1);
    std::string program = KIRAVO_UPDATE_PROGRAM;
    std::string line2 = line;
    char* argv[] = {program.data(), line2.data(), nullptr};
    std::string errorsPath = notes + "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    RunResult result;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) {
        int status = -1;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.errors = ReadAll(errorsPath);
    return result;
}

// Ends the copies that still run from the folder (a failed one waits for its
// window to be closed).
void EndCopiesIn(const std::string& folder)
{
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        int pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
        if (!ec && exe.string().rfind(folder, 0) == 0)
            kill(pid, SIGKILL);
    }
    if (d)
        closedir(d);
}

// The program from its build folder: it moves into a private folder, the
// copy fetches and checks the installer, runs it and restarts the client,
// and nothing is left in the temporary folder afterwards.
TEST_F(UpdateAppTest, ProgramUpdatesAndRestartsTheClient)
{
    testsupport::TempDir install; // the client's folder
    updatetest::SigningKey key;
    std::string clientOut = install.Path() + "client.out";
    std::string client = install.Write("KiravoM", updatetest::StandInScript(clientOut));
    chmod(client.c_str(), 0755);
    std::string installerOut = install.Path() + "installer.out";
    std::string installer = updatetest::StandInScript(installerOut);
    testhttp::CTestHttpServer server;
    server.Serve("/KiravoSetup.exe", testhttp::Response::Ok(installer));
    server.Serve("/KiravoSetup.exe.sig", testhttp::Response::Ok(key.Statement(updatetest::kNewVersion, installer)));
    // What a run that ended early left behind.
    fs::create_directory(m_tmp.Path() + "Kiravo-Update.abc123");
    chmod((m_tmp.Path() + "Kiravo-Update.abc123").c_str(), 0700);
    m_tmp.Write("Kiravo-Update.abc123/KiravoSetup.exe", "partial");

    std::string launch = "Kiravop://roomid=12&username=guest&userid=7&roletype=4";
    std::string line = "http://127.0.0.1:" + std::to_string(server.Port()) + "/KiravoSetup.exe;" + client + "; " + launch;
    RunResult run = RunProgram(line, m_tmp.Path(), m_notes.Path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;

    std::string count, arg;
    ASSERT_TRUE(updatetest::ReadStandIn(installerOut, count, arg, 20000));
    EXPECT_EQ(arg, "/verysilent");
    ASSERT_TRUE(updatetest::ReadStandIn(clientOut, count, arg, 20000));
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, launch);
    // (The test's own folders and the UI layer's runtime folder may be there.)
    auto updaterFiles = [&] {
        std::vector<std::string> names;
        for (const std::string& name : Names(m_tmp.Path()))
            if (name.rfind("Kiravo", 0) == 0)
                names.push_back(name);
        return names;
    };
    for (int i = 0; i < 500 && !updaterFiles().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(updaterFiles(), std::vector<std::string>());
    EndCopiesIn(m_tmp.Path());
}

// The key is built in: a key that the client's INI names counts for nothing,
// whether the server signs the installer alone or a whole statement with it.
TEST_F(UpdateAppTest, ProgramIgnoresAKeyNamedInTheClientsIni)
{
    testsupport::TempDir install;
    updatetest::SigningKey evil = updatetest::SigningKey::Random();
    evil.WritePublicPem(install.Path() + "update.pem");
    install.Write("KiravoM.ini", "[update]\npublickey=update.pem\n");
    std::string clientOut = install.Path() + "client.out";
    std::string client = install.Write("KiravoM", updatetest::StandInScript(clientOut));
    chmod(client.c_str(), 0755);
    std::string installerOut = install.Path() + "installer.out";
    std::string installer = updatetest::StandInScript(installerOut);

    for (const std::string& sig : {evil.Sign(installer), evil.Statement(updatetest::kNewVersion, installer)}) {
        fs::remove(installerOut);
        fs::remove(clientOut);
        testhttp::CTestHttpServer server;
        server.Serve("/KiravoSetup.exe", testhttp::Response::Ok(installer));
        server.Serve("/KiravoSetup.exe.sig", testhttp::Response::Ok(sig));
        std::string line = "http://127.0.0.1:" + std::to_string(server.Port()) + "/KiravoSetup.exe;" + client +
                           "; Kiravop://roomid=12";
        RunResult run = RunProgram(line, m_tmp.Path(), m_notes.Path());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        for (int i = 0; i < 500 && server.Requests().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(fs::exists(installerOut));
        EXPECT_FALSE(fs::exists(clientOut));
        EndCopiesIn(m_tmp.Path());
    }
}

// A copy that cannot be written or started is said in the box and the log,
// and the program ends with 1.
TEST_F(UpdateAppTest, ProgramSaysWhenItsCopyCannotBeWrittenOrStarted)
{
    testsupport::TempDir data;
    const char* oldRoot = std::getenv("KIRAVO_DATA_ROOT");
    std::string savedRoot = oldRoot ? oldRoot : "";
    setenv("KIRAVO_DATA_ROOT", data.Path().c_str(), 1);

    testsupport::TempDir noexecDir;
    bool noexec = mount("none", noexecDir.Path().c_str(), "tmpfs", MS_NOEXEC, nullptr) == 0;
    struct Case
    {
        const char* name;
        std::string tmp;
        const char* said;
    };
    std::vector<Case> cases = {{"the temporary folder is no folder", "/dev/null/", "cannot copy itself"}};
    if (noexec)
        cases.push_back({"the temporary folder is mounted noexec", noexecDir.Path(), "cannot start its copy"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = RunProgram("http://127.0.0.1:1/KiravoSetup.exe;;Kiravop://roomid=12", c.tmp, m_notes.Path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        std::string log;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(data.Path(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().filename() == "log.txt")
                log += ReadAll(it->path().string());
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
    }
    if (noexec)
        umount(noexecDir.Path().c_str());
    else
        GTEST_LOG_(INFO) << "no noexec mount here: only the unwritable case ran";
    if (oldRoot)
        setenv("KIRAVO_DATA_ROOT", savedRoot.c_str(), 1);
    else
        unsetenv("KIRAVO_DATA_ROOT");
}
#endif

} // namespace
