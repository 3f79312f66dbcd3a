// The engine's random generator (WELL512a) and small shared routines.
#pragma once

#include <cstdint>
#include <string>

// Seeds the 16 words of state from `seed` and rewinds the index.
void Random_SetSeed(int32_t seed);
int32_t Random_GetSeed();
uint32_t Random_Next();
// Random_Next modulo |n|; 0 when n is 0.
uint32_t Random_Int(int32_t n);
// A value in [0, x): never x itself.
double Random_Real(double x);
// The old-version mode changes the generator's mixing mask.
void Random_SetOldVersion(bool flag);

// A malloc'd copy of `s` (free with std::free); null stays null.
char* Text_Copy(const char* s);

// A byte text holding the low byte of each wide character.
std::string Text_FromWide(const wchar_t* w);
