// The process entry: everything else, the restart loop included, lives in the engine.
#include "Code/CompiledGameLink.h"
#include "Runner/Main.h"

int main(int argc, char** argv)
{
    // The engine reaches the compiled game only through its link record.
    CompiledGameLink_SetSource(CompiledGame_GetLink);
    return TessarineMain(argc, argv);
}
