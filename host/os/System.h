// Questions about the running system, and the hooks for a process that faults.
#pragma once

#include <cstdint>

namespace host {

// The running kernel's version as major and minor numbers; false when unknown.
bool Os_KernelVersion(int* major, int* minor);

// Called on the alternate stack when the process faults (segmentation fault,
// bus error, arithmetic fault, illegal instruction, abort): the signal number
// and the faulting address. Only async-signal-safe calls may be made in it
// (Os_WriteStdoutSafe is one). The process ends with exit code 1 when it returns.
using FaultHandler = void (*)(int signal, uintptr_t address);
// Installs the handler once per process; later calls change nothing.
void Os_InstallFaultHandler(FaultHandler handler);
// Writes the text to standard output; safe inside a fault handler.
void Os_WriteStdoutSafe(const char* text);

}  // namespace host
