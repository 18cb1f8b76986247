// Two-process behaviour: the single-instance guard and the crash dump.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Starts a probe program as a real child process and checks what can only be seen from outside:
// exit codes, death by signal and the files left behind. Spawn hands back the pid with the
// parent's pipe ends, ReadLine waits until the child has reported its state, and Wait reaps it and
// returns the raw status. A test gives its children a temporary folder as data root through the
// environment, so their dumps and logs land where the test looks for them.
extern char** environ;

namespace {

struct Child
{
    pid_t pid = -1;
    int stdinFd = -1;  // write end of the child's standard input
    int stdoutFd = -1; // read end of the child's standard output
};

Child Spawn(const std::string& mode, const std::string& dataRoot)
{
    int in[2], out[2];
    EXPECT_EQ(0, pipe(in));
    EXPECT_EQ(0, pipe(out));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the parent's ends: with its own copy of the write end open, its
    // standard input would never reach end-of-file.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);

    // The new value goes in first and an inherited one of the same name is dropped, so the child
    // sees a single definition. 17 is the length of the name with its equals sign.
    std::vector<std::string> env {"KIRAVO_DATA_ROOT=" + dataRoot};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "KIRAVO_DATA_ROOT=", 17) != 0)
            env.emplace_back(*e);
    // The pointers lead into the strings of env, so they are collected after env is complete; a
    // later growth of env could move the strings.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = KIRAVO_CORE_PROBE;
    char* argv[] = {path.data(), const_cast<char*>(mode.c_str()), nullptr};

    Child child;
    EXPECT_EQ(0, posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept the output's write end, reading would not
    // see end-of-file once the child is gone.
    close(in[0]);
    close(out[1]);
    child.stdinFd = in[1];
    child.stdoutFd = out[0];
    return child;
}

// First line of the child's output, within a watchdog time.
std::string ReadLine(const Child& child)
{
    std::string line;
    char c;
    pollfd pfd {child.stdoutFd, POLLIN, 0};
    // The 10 s limit holds for the wait before each byte, not for the whole line. On a timeout or
    // end-of-file the text so far is returned, so a child that died early shows up as a mismatch
    // in the caller.
    while (poll(&pfd, 1, 10000) > 0 && read(child.stdoutFd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

int Wait(Child& child)
{
    int status = 0;
    // Polls without blocking, 1000 times 10 ms, so a hung child cannot hang the test run. The
    // status is returned undecoded, for WIFEXITED and WIFSIGNALED.
    for (int i = 0; i < 1000; ++i) { // watchdog: 10 s
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            close(child.stdinFd);
            close(child.stdoutFd);
            return status;
        }
        usleep(10000);
    }
    kill(child.pid, SIGKILL);
    // SIGKILL cannot be caught, so this blocking wait ends and leaves no zombie.
    waitpid(child.pid, &status, 0);
    ADD_FAILURE() << "child did not end";
    return status;
}

TEST(SingleInstance, SecondStartRefusedWhileFirstRuns)
{
    testsupport::TempDir root;
    Child first = Spawn("instance", root.Path());
    ASSERT_EQ("first", ReadLine(first));

    Child second = Spawn("instance", root.Path());
    EXPECT_EQ("second", ReadLine(second));
    // The second child inherited a copy of the first one's input pipe. It has to be gone before
    // the close below can bring the first to end-of-file.
    int status = Wait(second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);

    close(first.stdinFd); // the first ends normally
    // Wait closes this field again; -1 makes that a harmless failure, where the old number might
    // by then belong to another descriptor.
    first.stdinFd = -1;
    status = Wait(first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    Child third = Spawn("instance", root.Path());
    // Reading "first" proves that the guard is held before the kill; without it the child could
    // die before taking the guard.
    EXPECT_EQ("first", ReadLine(third));
    kill(third.pid, SIGKILL); // a crashed holder releases the guard too
    Wait(third);

    Child fourth = Spawn("instance", root.Path());
    EXPECT_EQ("first", ReadLine(fourth));
    kill(fourth.pid, SIGTERM);
    Wait(fourth);
}

// The one crash report under "Dump/" of the data root.
std::string ReadOnlyDump(const testsupport::TempDir& root)
{
    // No separator is added, so Path() has to end with a slash.
    std::filesystem::path dumps = root.Path() + "Marlox/Kiravo/Dump";
    if (!std::filesystem::is_directory(dumps)) {
        ADD_FAILURE() << "no dump folder";
        return {};
    }
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dumps))
        files.push_back(entry.path());
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " dumps";
        return {};
    }
    std::ifstream in(files[0]);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(CrashDump, StackOverflowInAWorkerWritesADump)
{
    // The worker's own alternate stack lets the handler run after the overflow.
    testsupport::TempDir root;
    Child child = Spawn("overflow", root.Path());
    int status = Wait(child);
    // The dump must not swallow the crash: the process still has to die of SIGSEGV, not exit
    // normally.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
    std::string report = ReadOnlyDump(root);
    EXPECT_NE(std::string::npos, report.find("signal: 11 (SIGSEGV)"));
    EXPECT_NE(std::string::npos, report.find("backtrace of the faulting thread:"));
    EXPECT_NE(std::string::npos, report.find("memory map:"));
}

TEST(CrashDump, ForcedCrashWritesADumpUnderDump)
{
    testsupport::TempDir root;
    Child child = Spawn("crash", root.Path());
    int status = Wait(child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;

    std::filesystem::path dumps = root.Path() + "Marlox/Kiravo/Dump";
    // This has to stop the test, because directory_iterator throws on a missing folder.
    ASSERT_TRUE(std::filesystem::is_directory(dumps));
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(dumps))
        files.push_back(entry.path());
    ASSERT_EQ(1u, files.size());
    // regex_match covers the whole name, so extra text on either side fails; "03-09 14-05-30.dmp"
    // would pass.
    std::regex name(R"(\d\d-\d\d \d\d-\d\d-\d\d\.dmp)");
    EXPECT_TRUE(std::regex_match(files[0].filename().string(), name)) << files[0];

    std::ifstream in(files[0]);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string report = ss.str();
    EXPECT_NE(std::string::npos, report.find("signal: 11 (SIGSEGV)"));
    EXPECT_NE(std::string::npos, report.find("address: 0x0000000000000010"));
    EXPECT_NE(std::string::npos, report.find("version: 1.0.0.1"));
    EXPECT_NE(std::string::npos, report.find("backtrace of the faulting thread:"));
    EXPECT_NE(std::string::npos, report.find("memory map:"));

    std::ifstream log(root.Path() + "Marlox/Kiravo/Log/log.txt");
    std::stringstream logText;
    logText << log.rdbuf();
    EXPECT_NE(std::string::npos, logText.str().find("Infor : 写入dump文件成功"));
}

} // namespace
