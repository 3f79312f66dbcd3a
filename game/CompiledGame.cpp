// The compiled game's link record. The game issues fill the tables; until
// then the game has no functions and no references.
#include "Code/CompiledGameLink.h"

#include <cstring>

CompiledGameLink* CompiledGame_GetLink(CompiledGameLink* link)
{
    std::memset(link, 0, sizeof *link);
    return link;
}
