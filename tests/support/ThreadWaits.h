// How often a process's threads gave up the processor to wait (their
// voluntary context switches, from /proc): a thread that sleeps until there
// is work adds one a wake-up, a polling one adds one a poll.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

// One thread's, from its folder under /proc/<pid>/task (0 when unreadable).
inline long TaskWaits(const std::filesystem::path& task)
{
    std::ifstream status(task / "status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return 0;
}

// One thread of this process.
inline long OneThreadWaits(pid_t tid)
{
    return TaskWaits("/proc/self/task/" + std::to_string(tid));
}

// All threads of process `pid`, or of this process when 0, but the thread
// `exceptTid` (0: none).
inline long ThreadWaits(pid_t pid = 0, pid_t exceptTid = 0)
{
    const std::string tasks = pid ? "/proc/" + std::to_string(pid) + "/task" : std::string("/proc/self/task");
    const std::string except = exceptTid ? std::to_string(exceptTid) : std::string();
    long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        if (task.path().filename() != except)
            total += TaskWaits(task.path());
    }
    return total;
}

// This process's threads other than the calling one.
inline long OtherThreadsWaits()
{
    return ThreadWaits(0, static_cast<pid_t>(syscall(SYS_gettid)));
}

} // namespace testsupport
