// TEMPORARY stand-ins for functions whose owners have not landed them yet
// (see Runner_FormLoaders.h). None of them fakes what its module does: the
// asset chunks are only checked and kept, names get no ids.
#include "Runner/Runner_FormLoaders.h"

namespace {
KeptChunk s_roomChunk;
}

void Pending_RoomInit() { s_roomChunk = KeptChunk(); }
bool Pending_RoomLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    ChunkReader chunk(gameData, gameSize, "ROOM", static_cast<const uint8_t*>(payload), length);
    return KeepAssetChunk(chunk, s_roomChunk);
}
bool Pending_RoomOrderRead(const uint8_t*, uint32_t) { return true; }


void Pending_VariablesInit(int, int, int) {}
int Pending_VariableDefine(const char*, int, int id) { return id < 0 ? 0 : id; }
int Pending_VariableFindOrAdd(const char*) { return 0; }
void Pending_VariableLocals(const char*, int, const char* const*) {}
int Pending_BuiltinVariableFind(const char*) { return -1; }
void Pending_GlobalNameAdd(const char*) {}
void Pending_CreateGlobalObject() {}
