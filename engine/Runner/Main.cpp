#include "Runner/Main.h"

int TessarineMain(int, char**)
{
    return 0;
}
