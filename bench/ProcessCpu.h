// The processor time of a child process, over all its threads, from the
// kernel's count for each thread.
#pragma once

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>

// So far, of a live process. The count of a thread that is running as it is
// read is brought up to date only at the scheduler's next tick or switch, so
// the figure may lag by a tick (4 ms here): fine over seconds, not for a
// start-up of a few milliseconds (StopAndReadCpuSeconds).
inline double ProcessCpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
            double ns = 0;
            if (in >> ns) seconds += ns * 1e-9;
        }
        closedir(d);
    }
    return seconds;
}

// Stops the child and waits until every thread of it has stopped, then reads
// its time: each count is then exact, and nothing of the child runs on while
// the threads are read. The child stays stopped (a SIGKILL still ends it).
inline double StopAndReadCpuSeconds(pid_t pid)
{
    if (kill(pid, SIGSTOP) == 0) {
        int status = 0;
        while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
    }
    return ProcessCpuSeconds(pid);
}
