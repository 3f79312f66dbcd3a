// The process entry: everything else, the restart loop included, lives in the engine.
#include "Code/CompiledGameLink.h"
#include "Runner/Main.h"

#include "host/os/System.h"
#include "host/window/Window.h"

namespace {

// Runs before any library or static object of the program is initialised.
// A quit asked for while the program is still being loaded must not be lost:
// the handlers go in first, so a SIGINT, SIGTERM or SIGHUP at any moment after
// that ends the run through the shutdown. (They only set a flag, which is zero
// before anything runs.) The C heap is set up before anything allocates, so
// that what the start allocates lands in large pages.
void BeforeAnythingElse(int, char**, char**)
{
    host::Window_InstallQuitSignals();
    host::Os_StartHeapInLargePages(size_t(8) << 20);
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const s_first)(int, char**, char**) = BeforeAnythingElse;

}  // namespace

int main(int argc, char** argv)
{
    // The engine reaches the compiled game only through its link record.
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    return TessarineMain(argc, argv);
}
