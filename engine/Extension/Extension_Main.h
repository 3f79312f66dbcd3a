// Extension packages: the packages the game data declares, each a group of
// library files whose functions game code calls by name, with functions run
// at game start and game end.
#pragma once

#include <string>
#include <vector>

struct RValue;

struct CExtensionFunction
{
    std::string name;          // what game code calls it
    std::string externalName;  // what its library exports
    bool hasName = false;
    int kind = 0;  // 12: caller-cleans; any other: callee-cleans
    int id = 0;
    int argCount = -1;
    int argTypes[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};  // 1 string, else real
    int returnType = 2;
    int ArgType(int i) const { return i >= 0 && i < 16 ? argTypes[i] : 2; }
};

struct CExtensionFile
{
    std::string fileName;  // relative to the game data file's folder
    int kind = 0;
    std::string initName;
    std::string finalName;
    std::vector<CExtensionFunction> functions;
};

struct CExtensionPackage
{
    std::string name;
    bool hasName = false;
    std::vector<CExtensionFile> files;
    // The first function of the package with that name, or null.
    const CExtensionFunction* FindFunction(const char* name) const;
};

// The registry's packages by slot (an empty slot is null); tests fill it
// directly before Extension_Prepare.
std::vector<CExtensionPackage*>& Extension_Packages();

bool Extension_Prepare();
// Run whenever the game starts and ends; false at the first function that
// could not be run (reported as a fatal error).
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// The id of the extension function with that name, or -1.
int Extension_FindFunction(const char* name);
// Calls extension function id; false (nothing done) for an id no function has.
bool Extension_CallFunction(int id, int argc, RValue* args, RValue* result);
// Forgets every package (tests, restart of the process state).
void Extension_Reset();
