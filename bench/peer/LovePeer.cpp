/*
 * Starts love as a child process, with its standard output on a pipe, and collects what it writes
 * until the pipe closes. The child inherits this process's environment except for the two SDL
 * driver settings, which are replaced. The call blocks until the child has exited, and a failed
 * start or empty output is reported through the reason string.
 */
#include "LovePeer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

bool LovePeer_Run(const std::string& dir, int frames, const char* videoDriver, std::string* output, std::string* why)
{
    int out[2];
    if (pipe(out) != 0) {
        *why = "no pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
    const std::string count = std::to_string(frames);
    std::vector<std::string> env = {std::string("SDL_VIDEODRIVER=") + videoDriver, "SDL_AUDIODRIVER=dummy"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Inherited driver settings are dropped so that the ones placed first are the only entries
        // of that name.
        if (entry.rfind("SDL_VIDEODRIVER=", 0) != 0 && entry.rfind("SDL_AUDIODRIVER=", 0) != 0) env.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char love[] = "love";
    std::vector<char*> argv = {love, const_cast<char*>(dir.c_str()), const_cast<char*>(count.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "love", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading, or read would never see the end of the
    // output.
    close(out[1]);
    output->clear();
    if (rc == 0) {
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            output->append(buf, size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    if (rc != 0) {
        *why = "love is not installed (scripts/setup installs it)";
        return false;
    }
    if (output->empty()) {
        *why = "love gave no result";
        return false;
    }
    return true;
}
