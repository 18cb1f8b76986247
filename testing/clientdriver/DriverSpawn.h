// Starts a client driver process for a test or benchmark: the client with its
// command reader on stdin and one answer line per command on stdout, stderr in
// a log file, its own data folder, offscreen, with the test tone and camera.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace clientdriver {

struct DriverPipes
{
    pid_t pid = -1;
    int in = -1;  // our end of its stdin
    int out = -1; // our end of its stdout
};

inline DriverPipes SpawnDriver(const std::string& program, const std::string& config, const std::string& dataRoot,
                               const std::string& launchUrl, const std::string& logPath)
{
    DriverPipes p;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return p;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return p;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (v.rfind("KIRAVO_DATA_ROOT=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            v.rfind("KIRAVO_MEDIA=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("KIRAVO_DATA_ROOT=" + dataRoot);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("KIRAVO_MEDIA=test"); // the test tone and camera source, no devices needed
    std::vector<char*> envp;
    for (std::string& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string programArg = program;
    std::string configArg = "--config";
    std::string configPath = config;
    std::string url = launchUrl;
    char* argv[] = {programArg.data(), configArg.data(), configPath.data(), url.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&p.pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
        p.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    p.in = in[1];
    p.out = out[0];
    return p;
}

} // namespace clientdriver
