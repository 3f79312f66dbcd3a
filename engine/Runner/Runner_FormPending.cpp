// TEMPORARY stand-ins for functions whose owners have not landed them yet
// (see Runner_FormLoaders.h). None of them fakes what its module does: the
// asset chunks are only checked and kept, names get no ids.
#include "Runner/Runner_FormLoaders.h"

#include "Runner/Runner_Reader.h"

#include <cstdio>

namespace {
KeptChunk s_roomChunk;
KeptChunk s_fontChunk;
KeptChunk s_backgroundChunk;

bool Keep(const char* tag, uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize, KeptChunk& kept)
{
    ChunkReader chunk(gameData, gameSize, tag, static_cast<const uint8_t*>(payload), length);
    return KeepAssetChunk(chunk, kept);
}
} // namespace

void Pending_RoomInit() { s_roomChunk = KeptChunk(); }
bool Pending_RoomLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    return Keep("ROOM", payload, length, gameData, gameSize, s_roomChunk);
}
bool Pending_RoomOrderRead(const uint8_t*, uint32_t) { return true; }
void Pending_FontInit() { s_fontChunk = KeptChunk(); }
bool Pending_FontLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    return Keep("FONT", payload, length, gameData, gameSize, s_fontChunk);
}
void Pending_BackgroundFreeAll() { s_backgroundChunk = KeptChunk(); }
bool Pending_BackgroundLoadChunk(uint8_t* payload, uint32_t length, uint8_t* gameData, uint32_t gameSize)
{
    return Keep("BGND", payload, length, gameData, gameSize, s_backgroundChunk);
}

void Pending_VariablesInit(int, int, int) {}
int Pending_VariableDefine(const char*, int, int id) { return id < 0 ? 0 : id; }
int Pending_VariableFindOrAdd(const char*) { return 0; }
void Pending_VariableLocals(const char*, int, const char* const*) {}
int Pending_BuiltinVariableFind(const char*) { return -1; }
void Pending_GlobalNameAdd(const char*) {}
void Pending_CreateGlobalObject() {}

void Pending_ShowMessageBox(const char* text) { std::fprintf(stderr, "%s\n", text); }
