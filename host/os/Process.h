// Helper programs started with an argument vector (never through a shell),
// their standard output collected either by waiting or by polling, so a
// dialog program can run beside the game without stopping it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace host {

struct ChildProcess
{
    pid_t pid = -1;
    int outFd = -1;      // read end of the child's standard output
    std::string output;  // what it wrote so far
    bool finished = false;
    int exitCode = -1;  // once finished: the exit status, -1 when killed
};

// Whether an executable of that name is on PATH.
bool Os_OnPath(const char* program);
// Starts args[0] (looked up on PATH) with the arguments; false when it cannot start.
bool Os_StartCollecting(const std::vector<std::string>& args, ChildProcess& child);
// Reads what is there without blocking; true once the child has ended (then
// all its output has been read and it has been reaped).
bool Os_PollCollecting(ChildProcess& child);
// Waits for the child to end.
void Os_WaitCollecting(ChildProcess& child);
// Ends a child still running (this process's own child, by its id) and reaps it.
void Os_StopCollecting(ChildProcess& child);

}  // namespace host
