// Functions of native libraries that game code and extension packages define
// by library, exported name and signature, then call with script values.
#pragma once

#include <string>

struct RValue;

constexpr int kExternalMaxArguments = 16;

// Defines a function; its id (0 or more) or -1. argFlags holds at least
// argCount flags (1: string, 0: real).
int DLL_Define(const char* libraryPath, const char* functionName, int declaredConvention, int argCount,
               const int* argFlags, bool resultIsString);
// Calls a defined function; the result is always set (the real 0 when nothing
// was called).
void DLL_Call(int id, int argCount, const RValue* args, RValue* result);
// Frees the library loaded from that path (compared as given).
void DLL_Free(const char* libraryPath);
// Empties the table (program end, tests): every library still loaded is freed.
void DLL_Reset();

// The count of defined functions and, for tests, the convention under which
// one was found (0 plain name, 1 decorated name; -1 for no such id).
int DLL_Count();
int DLL_Convention(int id);

// The four operations handed to a library's "RegisterCallbacks" export.
using DLL_PostEvent = void (*)(int mapId, int eventKind);
using DLL_CreateMap = int (*)(int count, ...);
using DLL_AddReal = bool (*)(int mapId, const char* key, double value);
using DLL_AddText = bool (*)(int mapId, const char* key, const char* value);

// The external built-ins, registered by the misc family in their places.
void External_RegisterBuiltins();
