/*
 * Runs a program with its standard output on a pipe and gathers what it writes. Os_StartCollecting
 * fills a ChildProcess, which the caller then polls repeatedly, waits for or stops. Each of these
 * ends by reaping the process and setting finished, after which further calls leave it alone.
 * outFd and pid return to -1 once closed or reaped, so neither is released twice.
 */
#include "host/os/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

void ReadAvailable(ChildProcess& child, bool block)
{
    if (child.outFd < 0) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(child.outFd, buf, sizeof buf);
        if (n > 0) {
            child.output.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // An empty pipe ends a polling read with the descriptor kept; with block set, the same
        // result falls through and closes it.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !block) return;
        // End of the output (or an error): nothing more will come.
        close(child.outFd);
        child.outFd = -1;
        return;
    }
}

void Reap(ChildProcess& child, bool block)
{
    if (child.pid <= 0) return;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(child.pid, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return;
    // An exit with status 1 gives 1; death by a signal, or a failed waitpid, gives -1.
    child.exitCode = (r > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    child.pid = -1;
}

}  // namespace

bool Os_OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr || program == nullptr || *program == '\0') return false;
    const std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        // For "/usr/bin:/bin" the second entry ends at 13, the list's size, so start becomes 14
        // and the loop ends.
        start = end + 1;
    }
    return false;
}

bool Os_StartCollecting(const std::vector<std::string>& args, ChildProcess& child)
{
    child = ChildProcess{};
    if (args.empty()) return false;
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program; the duplicate
    // made as its standard output stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, reading would never meet the end of the output.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    child.pid = pid;
    child.outFd = fds[0];
    return true;
}

bool Os_PollCollecting(ChildProcess& child)
{
    if (child.finished) return true;
    ReadAvailable(child, false);
    Reap(child, false);
    if (child.pid > 0) return false;
    // The child has ended: what it left in the pipe is all there is.
    ReadAvailable(child, true);
    child.finished = true;
    return true;
}

void Os_WaitCollecting(ChildProcess& child)
{
    if (child.finished) return;
    if (child.outFd >= 0) {
        // Output is drained before reaping, since a child blocked on a full pipe would never exit.
        fcntl(child.outFd, F_SETFL, fcntl(child.outFd, F_GETFL) & ~O_NONBLOCK);
        ReadAvailable(child, true);
    }
    Reap(child, true);
    child.finished = true;
}

void Os_StopCollecting(ChildProcess& child)
{
    if (child.finished) return;
    if (child.pid > 0) kill(child.pid, SIGTERM);
    // Closed before the wait, so that a child still writing cannot stay blocked on a full pipe.
    if (child.outFd >= 0) {
        close(child.outFd);
        child.outFd = -1;
    }
    Reap(child, true);
    child.finished = true;
}

}  // namespace host
