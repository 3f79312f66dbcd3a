// The process entry: everything else, the restart loop included, lives in the engine.
#include "Runner/Main.h"

int main(int argc, char** argv)
{
    return TessarineMain(argc, argv);
}
