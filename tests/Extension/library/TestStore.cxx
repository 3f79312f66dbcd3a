// A stand-in for the store's client library: the eleven entry points the
// engine resolves (one left out when built as the partial variant), a start
// whose answer the test chooses, and counters the test reads back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
int g_shutdowns = 0;
int g_callbackRuns = 0;
}  // namespace

extern "C" {

bool SteamAPI_Init() { return true; }
bool SteamAPI_InitSafe()
{
    const char* answer = std::getenv("VELOCARA_TEST_STORE_START");
    return answer != nullptr && std::strcmp(answer, "1") == 0;
}
void* SteamClient() { return nullptr; }
void SteamAPI_RunCallbacks() { ++g_callbackRuns; }
void SteamAPI_Shutdown() { ++g_shutdowns; }
int32_t SteamAPI_GetHSteamUser() { return 1; }
int32_t SteamAPI_GetHSteamPipe() { return 1; }
void SteamAPI_RegisterCallback(void*, int) {}
void SteamAPI_UnregisterCallback(void*) {}
#ifndef TEST_STORE_PARTIAL
void SteamAPI_RegisterCallResult(void*, uint64_t) {}
#endif
void SteamAPI_UnregisterCallResult(void*, uint64_t) {}

int test_store_shutdowns() { return g_shutdowns; }
}
