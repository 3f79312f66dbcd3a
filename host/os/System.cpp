// Kernel questions and the fault hooks, through POSIX.
#include "host/os/System.h"

#include "host/fs/Fs.h"
#include "host/sdl/Sdl.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <initializer_list>
#include <malloc.h>
#include <mutex>
#include <net/if.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

// The C library's answer where its header can be read: clang's C++ refuses
// the C type that header declares its answers with, so clang asks the
// processor itself.
#if (defined(__x86_64__) || defined(__i386__)) && __has_include(<sys/platform/x86.h>) && !defined(__clang__)
#define VELOCARA_LIBC_CPU_FEATURES 1
#include <sys/platform/x86.h>
#elif defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace host {

namespace {

FaultHandler s_faultHandler = nullptr;

// The watched file mappings: start and end, 0 where free. The fault handler
// reads them without the lock, hence atomics; changes take the lock.
struct WatchedMapping
{
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
};
WatchedMapping s_mappings[8];
std::mutex s_mappingsLock;

bool InWatchedMapping(uintptr_t address)
{
    for (const WatchedMapping& m : s_mappings) {
        const uintptr_t begin = m.begin.load(std::memory_order_acquire);
        if (begin != 0 && address >= begin && address < m.end.load(std::memory_order_acquire)) return true;
    }
    return false;
}

void WriteSafe(const char* text) { (void)!write(STDOUT_FILENO, text, std::strlen(text)); }

void OnFault(int signal, siginfo_t* info, void*)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    if (signal == SIGBUS && InWatchedMapping(address))
        WriteSafe("\nA file the program reads in place was cut short on the disk while it ran: "
                  "its data can no longer be read.\n");
    if (s_faultHandler != nullptr) s_faultHandler(signal, address);
    _exit(1);
}

struct sigaction s_earlierBusAction = {};

// A bus error while only the file mappings are watched: on a watched page the
// reason is said and the process ends; any other goes back to the handling it
// had before (put back, then the faulting access runs again and meets it).
void OnMappedFileFault(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    if (InWatchedMapping(address)) OnFault(signal, info, context);
    sigaction(SIGBUS, &s_earlierBusAction, nullptr);
}

void InstallOnFault(int signal)
{
    struct sigaction sa = {};
    sa.sa_sigaction = OnFault;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigaction(signal, &sa, nullptr);
}

}  // namespace

void Os_AdviseLargePages(void* block, size_t size)
{
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kOsLargePageSize - 1) & ~(kOsLargePageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kOsLargePageSize - 1);
    if (block == nullptr || end <= start) return;
    madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

namespace {

size_t LargeBlockLength(size_t bytes) { return (bytes + kOsLargePageSize - 1) & ~(kOsLargePageSize - 1); }

// A block under half a large page would more than double in one.
bool InSmallPages(size_t bytes) { return bytes < kOsLargePageSize / 2; }

}  // namespace

void* Os_MapLargeBlock(size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - 2 * kOsLargePageSize) return nullptr;
    if (InSmallPages(bytes)) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    const size_t length = LargeBlockLength(bytes);
    // Mapped with a large page to spare, then trimmed to the aligned part.
    void* raw = mmap(nullptr, length + kOsLargePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kOsLargePageSize - 1) & ~(kOsLargePageSize - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + length + kOsLargePageSize;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* block = reinterpret_cast<void*>(aligned);
    madvise(block, length, MADV_HUGEPAGE);
    Os_PresentForWriting(block, length);
    return block;
}

void Os_UnmapLargeBlock(void* block, size_t bytes)
{
    if (block != nullptr && bytes != 0) munmap(block, InSmallPages(bytes) ? bytes : LargeBlockLength(bytes));
}

void* Os_MapSparseBlock(size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    madvise(p, bytes, MADV_NOHUGEPAGE);
#if defined(__SANITIZE_ADDRESS__)
    // The leak checker looks for pointers in the heap and the program's data
    // only: what the block's users keep in it must count as reachable.
    __lsan_register_root_region(p, bytes);
#endif
    return p;
}

void Os_UnmapSparseBlock(void* block, size_t bytes)
{
    if (block == nullptr || bytes == 0) return;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_unregister_root_region(block, bytes);
#endif
    munmap(block, bytes);
}

void Os_PresentForWriting(void* block, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    // Only the whole pages inside the block: the partial ones at its ends may
    // belong to something else, which must not be touched.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    if (block != nullptr && end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)bytes;
#endif
}

namespace {

bool AskForAvx2()
{
#if defined(VELOCARA_LIBC_CPU_FEATURES)
    // The C library has asked the processor already, at its own start; in a
    // virtual machine each question is a trip to the host.
    return CPU_FEATURE_ACTIVE(AVX2);
#elif defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    constexpr unsigned kOsSaves = 1u << 27, kAvx = 1u << 28;
    if ((c & (kOsSaves | kAvx)) != (kOsSaves | kAvx)) return false;
    // The system must save the vector registers' upper halves on a switch.
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    if ((low & 6u) != 6u) return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

}  // namespace

bool Os_CpuHasAvx2()
{
    static const bool has = AskForAvx2();
    return has;
}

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

bool Os_OpenUrl(const std::string& address)
{
    if (address.empty() || address[0] == '-') return false;
    // Launchers that have finished are reaped here, so none is left behind
    // as a zombie however many addresses the game opens.
    static std::vector<int64_t> launched;
    std::erase_if(launched, [](int64_t id) { return !Fs_Host().ProcessRunning(id); });
    const int64_t id = Fs_Host().StartProcess({"xdg-open", address}, "");
    if (id < 0) return false;
    launched.push_back(id);
    return true;
}

std::string Os_LocaleName()
{
    for (const char* name : {"LC_ALL", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return std::string();
}

bool Os_SetThreadPriority(int step)
{
    // Niceness of the calling thread (Linux schedules threads one by one).
    int nice = 0;
    switch (step) {
    case 3:
        nice = -15;
        break;
    case 2:
        nice = -10;
        break;
    case 1:
        nice = -5;
        break;
    case -1:
        nice = 5;
        break;
    case -2:
        nice = 10;
        break;
    case -3:
        nice = 19;
        break;
    default:
        nice = 0;
        break;
    }
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

bool Os_IsNetworkConnected()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool connected = false;
    for (ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        const unsigned flags = a->ifa_flags;
        const int family = a->ifa_addr->sa_family;
        connected = (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK) &&
                    (family == AF_INET || family == AF_INET6);
    }
    freeifaddrs(list);
    return connected;
}

namespace {
bool ScreenDpi(float& h, float& v)
{
    // Without the library loaded there is no display to ask.
    if (!Sdl_Loaded() || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    float d = 0.0f;
    return SDL_GetDisplayDPI(0, &d, &h, &v) == 0 && h > 0.0f && v > 0.0f;
}
}  // namespace

float Os_ScreenDpiX()
{
    float h, v;
    return ScreenDpi(h, v) ? h : 96.0f;
}

float Os_ScreenDpiY()
{
    float h, v;
    return ScreenDpi(h, v) ? v : 96.0f;
}

void Os_StartHeapInLargePages(size_t bytes)
{
    bytes = LargeBlockLength(bytes);
    if (bytes == 0 || bytes > (size_t(1) << 30)) return;
    const uintptr_t brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == uintptr_t(-1)) return;
    // The break goes to a small page short of a large-page boundary: the
    // allocator writes its first headers into that small page, and the large
    // pages after it stay untouched until the hint below is in place (a large
    // page touched before the hint is built of small pages for good). The
    // skipped stretch is address space only.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t boundary = (brk + page + kOsLargePageSize - 1) & ~(kOsLargePageSize - 1);
    const uintptr_t start = boundary - page;
    if (start != brk && sbrk(static_cast<intptr_t>(start - brk)) == reinterpret_cast<void*>(-1)) return;
    // The allocator grows (and trims) the heap by this much. Naming one of its
    // settings ends its adaptation of the size above which a block is mapped on
    // its own, so that size is set to where the adaptation would end (32 MiB on
    // a 64-bit system): such blocks come from the heap, as they would once the
    // program had freed one.
    if (mallopt(M_TOP_PAD, static_cast<int>(bytes)) == 0) return;
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // The first allocation makes the heap grow from the new break. (Through a
    // volatile pointer: the pair must not be optimised away.)
    void* volatile first = malloc(1);
    free(first);
    const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
    if (end == uintptr_t(-1) || end <= boundary) return;
    Os_AdviseLargePages(reinterpret_cast<void*>(boundary), end - boundary);
}

bool Os_RandomBytes(void* out, size_t size)
{
    uint8_t* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        const ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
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
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        InstallOnFault(sig);
}

void Os_NoteFileMapping(const void* begin, size_t size)
{
    const uintptr_t b = reinterpret_cast<uintptr_t>(begin);
    if (b == 0 || size == 0) return;
    // The fault handler, once installed, says it for itself; otherwise a
    // handler of the mappings' own goes in front of whatever handled the bus
    // error before (which then still gets every other bus error).
    struct sigaction current = {};
    if (sigaction(SIGBUS, nullptr, &current) == 0 &&
        !((current.sa_flags & SA_SIGINFO) &&
          (current.sa_sigaction == OnFault || current.sa_sigaction == OnMappedFileFault))) {
        s_earlierBusAction = current;
        struct sigaction sa = {};
        sa.sa_sigaction = OnMappedFileFault;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigaction(SIGBUS, &sa, nullptr);
    }
    const std::lock_guard<std::mutex> lock(s_mappingsLock);
    for (WatchedMapping& m : s_mappings) {
        if (m.begin.load(std::memory_order_relaxed) != 0) continue;
        m.end.store(b + size, std::memory_order_relaxed);
        m.begin.store(b, std::memory_order_release);
        return;
    }
}

void Os_ForgetFileMapping(const void* begin)
{
    const uintptr_t b = reinterpret_cast<uintptr_t>(begin);
    const std::lock_guard<std::mutex> lock(s_mappingsLock);
    for (WatchedMapping& m : s_mappings) {
        if (b == 0 || m.begin.load(std::memory_order_relaxed) != b) continue;
        m.begin.store(0, std::memory_order_release);
        return;
    }
}

void Os_WriteStdoutSafe(const char* text)
{
    if (text != nullptr) WriteSafe(text);
}

}  // namespace host
