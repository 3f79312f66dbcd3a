// Kernel questions and the fault hooks, through POSIX.
#include "host/os/System.h"

#include "host/fs/Fs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace host {

namespace {

FaultHandler s_faultHandler = nullptr;

void OnFault(int signal, siginfo_t* info, void*)
{
    if (s_faultHandler != nullptr) s_faultHandler(signal, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr));
    _exit(1);
}

}  // namespace

bool Os_KernelVersion(int* major, int* minor)
{
    utsname info{};
    int a = 0;
    int b = 0;
    if (uname(&info) != 0 || std::sscanf(info.release, "%d.%d", &a, &b) != 2) return false;
    if (major) *major = a;
    if (minor) *minor = b;
    return true;
}

bool Os_ShellOpen(const std::string& file, const std::string& folder)
{
    if (file.empty()) return false;
    // xdg-open reads a leading "-" as an option of its own.
    const std::string target = file[0] == '-' ? "./" + file : file;
    return Fs_Host().StartProcess({"xdg-open", target}, folder) >= 0;
}

std::string Os_GetMachineId()
{
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::vector<uint8_t> bytes;
        if (Fs_Host().ReadFile(path, bytes, 4096) != FsReadStatus::Ok) continue;
        std::string id(bytes.begin(), bytes.end());
        const size_t end = id.find_first_of("\r\n");
        if (end != std::string::npos) id.resize(end);
        if (!id.empty()) return id;
    }
    return std::string();
}

void Os_InstallFaultHandler(FaultHandler handler)
{
    static bool installed = false;
    if (installed) return;
    installed = true;
    s_faultHandler = handler;

    // A fault from a stack overflow needs a stack of its own to be reported on.
    constexpr size_t kStackSize = 64 * 1024;
    static char* altStack = static_cast<char*>(std::malloc(kStackSize));
    if (altStack != nullptr) {
        stack_t ss = {};
        ss.ss_sp = altStack;
        ss.ss_size = kStackSize;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction sa = {};
    sa.sa_sigaction = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(sig, &sa, nullptr);
}

void Os_WriteStdoutSafe(const char* text)
{
    if (text != nullptr) (void)!write(STDOUT_FILENO, text, std::strlen(text));
}

}  // namespace host
