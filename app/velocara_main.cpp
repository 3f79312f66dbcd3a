// The process entry: everything else, the restart loop included, lives in the engine.
#include "Code/CompiledGameLink.h"
#include "Runner/Main.h"

#include "host/os/System.h"
#include "host/window/Window.h"

namespace {

// A quit asked for while the program is still being loaded must not be lost:
// the handlers go in before any library or static object of the program is
// initialised, so a SIGINT, SIGTERM or SIGHUP at any moment after that ends
// the run through the shutdown. (They only set a flag, which is zero before
// anything runs.)
//
// The program's code is mapped before its own static objects run: the
// start-up then does not fault it in a page at a time.
void PreInitialise(int, char**, char**)
{
    host::Window_InstallQuitSignals();
    host::Os_MapProgramCode();
}

[[gnu::section(".preinit_array"), gnu::used]] void (*const s_preInitialise)(int, char**, char**) = PreInitialise;

}  // namespace

int main(int argc, char** argv)
{
    // The engine reaches the compiled game only through its link record.
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    return TessarineMain(argc, argv);
}
