// Questions about the running system, and the hooks for a process that faults.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The running kernel's version as major and minor numbers; false when unknown.
bool Os_KernelVersion(int* major, int* minor);

// Whether the processor has AVX2 and the system saves its registers, so that
// code built for it may run. Asked of the processor once, with the three
// questions it needs: the compiler's own feature probe asks it several dozen,
// each of which a virtual machine's host answers slowly.
bool Os_CpuHasAvx2();

// Opens a file or address with the desktop's default program (xdg-open,
// started with an argument vector, never through a shell) in the folder
// (empty: the current one). True when xdg-open started.
bool Os_ShellOpen(const std::string& file, const std::string& folder);

// Opens an address with the desktop's default program: xdg-open with the
// address as its one argument. An address that begins with "-" is refused
// (xdg-open would read it as an option). True when xdg-open started.
bool Os_OpenUrl(const std::string& address);

// The user's locale name as the environment gives it: LC_ALL when set and not
// empty, else LANG ("da_DK.UTF-8"); empty when neither is set.
std::string Os_LocaleName();

// Sets the calling thread's scheduling niceness for the priority steps -3
// (idle) to 3 (highest); never a real-time class. Steps the system refuses
// (raising priority needs a privilege) are left as they are; false then.
bool Os_SetThreadPriority(int step);

// True when a network interface other than loopback is up with an address.
bool Os_IsNetworkConnected();

// The screen's pixels per inch as the video system reports them; 96 when it
// cannot tell (no display, video not started).
float Os_ScreenDpiX();
float Os_ScreenDpiY();

// Asks the kernel to back the whole large pages inside the block with large
// pages when it first touches them: a big block then costs one fault per large
// page rather than one per small page. A hint only: nothing changes where the
// kernel has no large pages for it.
void Os_AdviseLargePages(void* block, size_t size);
// The large page size the hint works in (bytes).
constexpr size_t kOsLargePageSize = size_t(2) << 20;

// A zeroed block mapped on its own, aligned to and backed by large pages where
// the kernel has them (its size rounded up to whole large pages), with its
// pages made present: filling a block of a few megabytes then costs a fault or
// two rather than one every 4 KiB, and so does every later reading of it. Where
// large pages are not to be had, and for a block under half a large page, the
// same block in small pages. nullptr when the memory cannot be had.
void* Os_MapLargeBlock(size_t bytes);
// Gives back a block of Os_MapLargeBlock, of the size it was asked for.
void Os_UnmapLargeBlock(void* block, size_t bytes);

// A zeroed block mapped on its own in small pages, each supplied by the system
// only when it is first touched, and never as large pages: a big block of which
// little is used, and that in a few places, costs only the pages used (from the
// general heap, its first touch could cost whole large pages). nullptr when the
// memory cannot be had.
void* Os_MapSparseBlock(size_t bytes);
// Gives back a block of Os_MapSparseBlock, of the size it was asked for.
void Os_UnmapSparseBlock(void* block, size_t bytes);

// The pages of a block that is about to be written whole, made present in one
// call rather than one fault at a time as the writing reaches them. A hint:
// where the kernel cannot, the pages come at first touch as before.
void Os_PresentForWriting(void* block, size_t bytes);

// Makes the start of the C heap one stretch of large pages: the break is moved
// up to a large-page boundary (less the small page the allocator's first
// headers go into), the heap is made to grow by `bytes` at a time (and to keep
// as much when it shrinks), and the first stretch is marked for large pages.
// The many small allocations a program makes while it loads then cost a fault
// per large page instead of one every 4 KiB. Meant to run once, before
// anything else allocates (a pre-initialisation hook); a hint only: where the
// kernel or the allocator will not, the heap stays as it was.
void Os_StartHeapInLargePages(size_t bytes);

// Fills the buffer with random bytes from the kernel; false when it cannot.
bool Os_RandomBytes(void* out, size_t size);

// The machine's identity: the first line of /etc/machine-id (else of
// /var/lib/dbus/machine-id); empty when neither can be read.
std::string Os_GetMachineId();

// Called on the alternate stack when the process faults (segmentation fault,
// bus error, arithmetic fault, illegal instruction, abort): the signal number
// and the faulting address. Only async-signal-safe calls may be made in it
// (Os_WriteStdoutSafe is one). The process ends with exit code 1 when it returns.
using FaultHandler = void (*)(int signal, uintptr_t address);
// Installs the handler once per process; later calls change nothing.
void Os_InstallFaultHandler(FaultHandler handler);
// A mapped file that is cut short on the disk while it is mapped takes the
// pages past its new end with it, and reading one raises a bus error. The
// mappings named here are watched for that: such a fault says what happened
// (on standard output) before the process ends with exit code 1, whether or not
// a fault handler is installed.
void Os_NoteFileMapping(const void* begin, size_t size);
void Os_ForgetFileMapping(const void* begin);
// Writes the text to standard output; safe inside a fault handler.
void Os_WriteStdoutSafe(const char* text);

}  // namespace host
