#include "host/os/FileDialog.h"

#include "host/os/MessageBox.h"
#include "host/window/Window.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace host {

namespace {

bool OnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string dir = list.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs the program and collects its standard output; false unless it exits with 0.
bool RunCollecting(const std::vector<std::string>& args, std::string& output)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::vector<std::string> Os_FileDialogArguments(const FileDialogRequest& request)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    std::string start = request.folder;
    if (!start.empty() && start.back() != '/') start += '/';
    start += request.defaultName;
    if (!start.empty()) args.push_back("--filename=" + start);
    for (const FileDialogFilter& f : request.filters) {
        std::string text = f.description.empty() ? std::string("*") : f.description;
        text += " |";
        for (const std::string& p : f.patterns)
            text += " " + p;
        if (f.patterns.empty()) text += " *";
        args.push_back("--file-filter=" + text);
    }
    return args;
}

std::optional<std::string> Os_FileDialog(const FileDialogRequest& request)
{
    if (Os_IsHeadless() || Window_Host().IsNull() || !Window_DisplayNamed() || !OnPath("zenity")) return std::nullopt;
    std::string output;
    if (!RunCollecting(Os_FileDialogArguments(request), output)) return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty()) return std::nullopt;
    return output;
}

}  // namespace host
