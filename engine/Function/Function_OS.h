// The platform family: what game code can learn about the system, the device
// and the display, the GUI size and application-surface switches, the
// on-screen virtual keys, the launch of another game, the services this
// platform lacks (registered as stubs with fixed answers), the achievement
// cache, the pause event, opening addresses, digests and base64; and the
// clipboard, title, priority and out-of-memory services of the misc family.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RValue;

// ---- Queries ------------------------------------------------------------------------
// The read-only operating-system variables (os_type, os_device, os_version,
// os_browser, browser_width, browser_height).
void OS_RegisterVariables();
// The os_, device_, browser_ and other platform constants.
void OS_RegisterConstants(bool newModel);
// The most rows OS_RegisterConstants adds.
int OS_ConstantCount();
// os_type (0, the original platform) and os_version (major * 65536 + minor of
// the running kernel; -1 when unknown).
double OS_GetType();
double OS_GetVersion();
// The language code of a locale name ("da_DK.UTF-8" -> "da"), "--" when the
// language is not in the table.
std::string OS_LanguageOfLocale(const std::string& locale);
// The country part of a locale name ("da_DK.UTF-8" -> "DK"), empty when none.
std::string OS_RegionOfLocale(const std::string& locale);
float OS_GetDPIX();
float OS_GetDPIY();
// 0: landscape.
int OS_GetOrientation();
// What game code is given in place of the machine's identity: the SHA-1 of a
// random salt kept in the save area and the identity, so it tells installs
// apart without revealing the identity or matching another game's.
std::string OS_GetInstallHash();

// ---- The family ---------------------------------------------------------------------
// Registers every built-in of the platform family; its addresses and digests,
// and its stubs, are registered at their places by the two pieces below.
void Kito_RegisterFunctions();
void Kito_RegisterUrlAndDigests();
void Kito_RegisterStubs();
// The Windows 8, UWP and push-notification names, each a stub.
void Win8_RegisterFunctions();
void Push_RegisterFunctions();
// Once a frame: the achievement cache and the pause-event bookkeeping.
void Kito_FrameStep();
// The window reports that the system paused the application.
void Kito_RequestPauseEvent();
// os_is_paused: 1 during the one frame after a pause request.
bool Kito_IsPaused();
void Kito_ProcessScriptCallbacks();

// ---- Achievement cache ("playerachievementcache.dat") --------------------------------
struct AchievementCacheEntry
{
    int32_t kind = 0;  // 1 score post, 2 and 3 achievement posts
    std::string name;
    int32_t value = 0;
};
int AchievementCache_Add(int32_t kind, const char* name, int32_t value);
void AchievementCache_Save();
void AchievementCache_Load();
int AchievementCache_Count();
const AchievementCacheEntry* AchievementCache_Entry(int index);
void AchievementCache_Process();
// Empties the cache in memory (tests, and the start of each registration).
void AchievementCache_Reset();

// ---- Addresses, digests, base64 -----------------------------------------------------
// Opens the address with the desktop's browser: 0 when it started, 1 when not.
int Browser_Open(const char* address);
// The address as the browser is given it: "\" as "/", and doubled slashes
// made single except the two after a scheme's colon.
std::string Browser_NormaliseAddress(const std::string& address);
// The 16-bit units of md5_string_unicode and sha1_string_unicode, as bytes.
std::string Digest_UnicodeBytes(const char* text);

// ---- Misc family pieces ---------------------------------------------------------------
// clipboard_has_text, clipboard_get_text, clipboard_set_text, set_application_title
// and set_program_priority, registered by the misc family at their places.
void OS_RegisterClipboardBuiltins();
void OS_RegisterTitleAndPriorityBuiltins();
// Prints the failure, shows "Out of Memory!" unless headless, and ends the
// process with exit code -1.
[[noreturn]] void Memory_OnOutOfMemory(size_t requested);

// Forgets the family's state (GUI settings stay with the room state).
void OS_Reset();
