/*
 * Plays music files and CD audio by turning calls into command texts for host::Mci_SendString. For
 * music, MediaFile_Play opens a path under a fresh alias number in MediaFile_State, and the
 * volume, mode and stop functions build that number into their own commands, so they act on the
 * file opened last. Music failures are printed to the debug console and do not reach the caller.
 * The CD half keeps no state here: its functions ask the device anew through Cd and its query
 * helpers, and those that switch the time format to milliseconds switch it back to tmsf before
 * they return.
 */
#include "Sound/Sound_Media.h"

#include "Debug/Console.h"
#include "IO/LoadSave.h"

#include "host/media/Mci.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

MediaFileState MediaFile_State;

// Sends no command, so a file that is open stays open on the device. Call MediaFile_Stop first if
// it should be closed, because its alias number is lost here.
void MediaFile_Reset() { MediaFile_State = MediaFileState(); }

namespace {

constexpr int kTextSize = 1024;  // path, command and error-text buffers of the music player
constexpr int kCdCommandSize = 256;
constexpr int kCdReplySize = 20;

// Formats into a fixed buffer; false (and nothing sent) when the text would not fit.
template <typename... Args> bool Format(char (&out)[kTextSize], const char* format, Args... args)
{
    int n = std::snprintf(out, sizeof out, format, args...);
    // snprintf returns the length the whole text needs, without the terminator. A result of 1024
    // therefore already means a cut text, and a negative one an encoding error.
    return n >= 0 && n < int(sizeof out);
}

// Sends a music command; a failure prints `message` with the path (when the
// message has two fields) and the error text, then the caller goes on.
bool MusicCommand(const char* command, char* reply, int replyLength, const char* message, const char* path)
{
    uint32_t code = host::Mci_SendString(command, reply, replyLength);
    if (code == 0) return true;
    char error[kTextSize];
    host::Mci_GetErrorString(code, error, sizeof error);
    // The choice must match the message: a null path goes with a text that has one %s, a path with
    // a text that has two.
    if (path != nullptr)
        g_pDebugConsole->Output(message, path, error);
    else
        g_pDebugConsole->Output(message, error);
    return false;
}

// The reply to "status MediaFile<n> mode" (empty when the query failed).
std::string MusicMode()
{
    char command[kTextSize];
    char reply[kTextSize] = "";
    if (!Format(command, "status MediaFile%d mode", MediaFile_State.alias)) return std::string();
    // The result is ignored because the reply starts as an empty string, which matches no mode
    // name in the callers.
    MusicCommand(command, reply, sizeof reply, "error getting mp3 status - %s\n", nullptr);
    return reply;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    // With equal lengths settled first, the loop can index both texts without running past either.
    // The casts below matter because tolower is undefined for negative char values.
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The music file's full path through the file sandbox's reading rules: a
// name relative to the game lands in the game's folder, and a name outside
// the game's folders is refused unless the sandbox admits it. Empty (with the
// reason) when it is refused.
std::string MusicPath(const char* fileName, const char** reason)
{
    if (std::strchr(fileName, '"') != nullptr) {
        *reason = "the path holds a double quote";
        return std::string();
    }
    std::string resolved;
    LoadSave_ResolveReadPath(resolved, fileName);
    if (resolved.empty()) {
        *reason = "the path lies outside the game's folders";
        return std::string();
    }
    // Bounds the path alone, at 1023 characters. The open command adds 39 more with a one-digit
    // alias, so a path of 985 to 1023 characters passes here and is stopped by the Format check in
    // MediaFile_Play.
    if (resolved.size() >= size_t(kTextSize)) {
        *reason = "the path is too long";
        return std::string();
    }
    return resolved;
}

// CD commands ignore their answer codes: a failed query leaves whatever the
// reply buffer then holds.
void Cd(const char* command, char* reply = nullptr)
{
    char scratch[kCdReplySize];
    host::Mci_SendString(command, reply != nullptr ? reply : scratch, kCdReplySize);
}

template <typename... Args> void CdFormat(const char* format, Args... args)
{
    char command[kCdCommandSize];
    int n = std::snprintf(command, sizeof command, format, args...);
    // A text that was cut is dropped, since a shortened number would send the device to another
    // place.
    if (n < 0 || n >= int(sizeof command)) return;
    Cd(command);
}

// A decimal integer prefix: leading blanks and a sign allowed, 0 when there
// are no digits; values beyond 32 bits stop at the limit.
int32_t ReplyNumber(const char* text, size_t maxChars = SIZE_MAX)
{
    size_t i = 0;
    // Reads as a terminator from maxChars on, which lets callers pick one field out of a longer
    // reply: "05:01:30:00" with maxChars 2 gives 5.
    auto at = [&](size_t k) { return k < maxChars ? text[k] : '\0'; };
    while (at(i) != '\0' && std::isspace(static_cast<unsigned char>(at(i))))
        ++i;
    bool negative = false;
    if (at(i) == '+' || at(i) == '-') negative = at(i++) == '-';
    int64_t value = 0;
    while (at(i) >= '0' && at(i) <= '9') {
        value = value * 10 + (at(i++) - '0');
        // Holding the value at one past the limit keeps long digit strings from overflowing 64
        // bits and still reaches both ends: "9999999999" gives 2147483647 and "-9999999999" gives
        // -2147483648.
        if (value > INT32_MAX) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return int32_t(value);
}

int32_t CdQueryNumber(const char* command)
{
    // Starts empty so that a failed query that leaves the buffer untouched reads as 0.
    char reply[kCdReplySize] = "";
    Cd(command, reply);
    return ReplyNumber(reply);
}

std::string CdQuery(const char* command)
{
    char reply[kCdReplySize] = "";
    Cd(command, reply);
    return reply;
}

}  // namespace

// --- Music files ----------------------------------------------------------

void MediaFile_Start() {}
void MediaFile_Tick() {}

void MediaFile_Play(const char* fileName, bool loop)
{
    if (fileName == nullptr) return;
    const char* reason = nullptr;
    std::string path = MusicPath(fileName, &reason);
    if (path.empty()) {
        g_pDebugConsole->Output("error opening mp3 file %s - %s\n", fileName, reason);
        return;
    }
    MediaFileState& m = MediaFile_State;
    // The new number stays local until the open command is known to fit. A refused path thus
    // leaves the current alias, and the file playing under it, in place.
    const int32_t alias = m.alias + 1;
    char command[kTextSize];
    // The alias number and these fixed words fit beside a path the length check admitted.
    if (!Format(command, "open \"%s\" type mpegvideo alias MediaFile%d", path.c_str(), alias)) {
        g_pDebugConsole->Output("error opening mp3 file %s - %s\n", path.c_str(), "the path is too long");
        return;
    }
    m.alias = alias;
    MusicCommand(command, nullptr, 0, "error opening mp3 file %s - %s\n", path.c_str());
    Format(command, "set MediaFile%d time format milliseconds", alias);
    MusicCommand(command, nullptr, 0, "error opening set file time format for %s - %s\n", path.c_str());
    Format(command, "set MediaFile%d seek exactly on", alias);
    MusicCommand(command, nullptr, 0, "error opening set file seek exactly for %s - %s\n", path.c_str());
    Format(command, loop ? "play MediaFile%d repeat" : "play MediaFile%d", alias);
    MusicCommand(command, nullptr, 0, "error playing file for %s - %s\n", path.c_str());
    // Comes after m.alias is set and the open command is sent, since setaudio addresses the file
    // by its alias.
    MediaFile_SetVolume(m.musicVolume);
}

// Changes the open file but does not store the value: musicVolume still decides the level of the
// next file played.
void MediaFile_SetVolume(float volume)
{
    MediaFileState& m = MediaFile_State;
    if (m.alias == 0) return;
    const double scaled = double(volume) * 1000.0;
    // Converting a double outside the int32_t range is undefined, so both ends are clamped first.
    // NaN fails both comparisons and is caught by the scaled != scaled test. A volume of 0.75
    // becomes level 750.
    const int32_t level = scaled >= double(INT32_MAX)   ? INT32_MAX
                          : scaled <= double(INT32_MIN) ? INT32_MIN
                          : scaled != scaled            ? 0
                                                        : int32_t(scaled);
    char command[kTextSize];
    Format(command, "setaudio MediaFile%d volume to %d", m.alias, level);
    uint32_t code = host::Mci_SendString(command, nullptr, 0);
    if (code == 0) return;
    char error[kTextSize];
    host::Mci_GetErrorString(code, error, sizeof error);
    g_pDebugConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(volume), level, error);
}

bool MediaFile_IsPlaying() { return EqualsNoCase(MusicMode(), "playing"); }

bool MediaFile_IsActive()
{
    std::string mode = MusicMode();
    return EqualsNoCase(mode, "playing") || EqualsNoCase(mode, "paused");
}

void MediaFile_Stop()
{
    MediaFileState& m = MediaFile_State;
    // Testing the alias first spares a mode query, and its console message, when nothing is open.
    if (m.alias == 0 || !MediaFile_IsActive()) return;
    char command[kTextSize];
    // The order matters: seek and stop need the alias, and close gives it up. Setting the number
    // to 0 afterwards makes SetVolume and a second Stop do nothing, and the next file opens as
    // MediaFile1.
    Format(command, "seek MediaFile%d to start", m.alias);
    MusicCommand(command, nullptr, 0, "error stopping mp3 file seeking - %s\n", nullptr);
    Format(command, "stop MediaFile%d", m.alias);
    MusicCommand(command, nullptr, 0, "error stopping mp3 - %s\n", nullptr);
    Format(command, "close MediaFile%d", m.alias);
    MusicCommand(command, nullptr, 0, "error closing mp3 - %s\n", nullptr);
    m.alias = 0;
}

void MediaFile_Shutdown() { MediaFile_Stop(); }

// --- CD audio ---------------------------------------------------------------

bool CD_Present()
{
    // Opening comes first because the status query needs an open device. If it is open already, Cd
    // ignores the error.
    Cd("open cdaudio");
    return CdQuery("status cdaudio media present") == "true";
}

void CD_Init()
{
    Cd("close cdaudio");
    Cd("open cdaudio");
}

void CD_OpenDoor()
{
    Cd("open cdaudio");
    Cd("set cdaudio door open");
}

void CD_CloseDoor()
{
    Cd("open cdaudio");
    Cd("set cdaudio door closed");
}

int32_t CD_Number()
{
    Cd("open cdaudio");
    if (!CD_Present()) return 0;
    return CdQueryNumber("status cdaudio number of tracks");
}

int32_t CD_Length()
{
    Cd("open cdaudio");
    Cd("set cdaudio time format ms wait");
    int32_t length = CD_Present() ? CdQueryNumber("status cdaudio length wait") : 0;
    // Runs with or without a disc, because CD_Track and CD_TrackPosition cut their numbers out of
    // a tmsf reply.
    Cd("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_TrackLength(int32_t track)
{
    Cd("open cdaudio");
    if (track < 1) return 0;
    Cd("open cdaudio");
    // Without a disc CD_Number gives 0, so this also turns away any track that passed the lower
    // bound.
    if (track > CD_Number()) return 0;
    Cd("set cdaudio time format milliseconds wait");
    int32_t length = 0;
    if (CD_Present()) {
        char command[kCdCommandSize];
        std::snprintf(command, sizeof command, "status cdaudio length track %d", track);
        length = CdQueryNumber(command);
    }
    Cd("set cdaudio time format tmsf wait");
    return length;
}

int32_t CD_Position()
{
    Cd("open cdaudio");
    Cd("set cdaudio time format milliseconds wait");
    int32_t position = CD_Present() ? CdQueryNumber("status cdaudio position") : 0;
    Cd("set cdaudio time format tmsf wait");
    return position;
}

int32_t CD_Track()
{
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    std::string reply = CdQuery("status cdaudio position");
    // A tmsf reply has the form track:minutes:seconds:frames, so the first two characters are the
    // track.
    return ReplyNumber(reply.c_str(), 2);
}

int32_t CD_TrackPosition()
{
    Cd("open cdaudio");
    Cd("set cdaudio time format tmsf wait");
    if (!CD_Present()) return 0;
    std::string reply = CdQuery("status cdaudio position");
    // Minutes start at character 3 and seconds at 6, and the size tests make sure both digits are
    // there. "05:01:30:00" gives (1 * 60 + 30) * 1000 = 90000; the frames are dropped.
    int32_t minutes = reply.size() > 4 ? ReplyNumber(reply.c_str() + 3, 2) : 0;
    int32_t seconds = reply.size() > 7 ? ReplyNumber(reply.c_str() + 6, 2) : 0;
    return (minutes * 60 + seconds) * 1000;
}

bool CD_Playing()
{
    Cd("open cdaudio");
    if (!CD_Present()) return false;
    return CdQuery("status cdaudio mode") == "playing";
}

bool CD_Paused()
{
    Cd("open cdaudio");
    if (!CD_Present()) return false;
    std::string mode = CdQuery("status cdaudio mode");
    // A stopped disc counts as paused too.
    return mode == "paused" || mode == "stopped";
}

void CD_Play(int32_t first, int32_t last)
{
    if (!CD_Present()) return;
    Cd("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    // The "to" position is where playing ends, so it names the track after the last one wanted. On
    // a 12-track disc, 3 to 5 sends "from 3 to 6", while 3 to 12 leaves the end out because there
    // is no track 13.
    if (last >= CD_Number())
        CdFormat("play cdaudio from %d", first);
    else
        CdFormat("play cdaudio from %d to %d", first, last + 1);
}

void CD_Stop()
{
    if (CD_Present()) Cd("stop cdaudio");
}

void CD_Pause()
{
    if (CD_Present()) Cd("pause cdaudio");
}

void CD_Resume()
{
    // Play without a "from" goes on from the current position.
    if (CD_Present()) Cd("play cdaudio");
}

void CD_SetPosition(int32_t milliseconds)
{
    if (!CD_Present()) return;
    Cd("set cdaudio time format milliseconds wait");
    // Keeps the device in its present state: a playing disc plays on from the new place, any other
    // is just moved there.
    CdFormat(CD_Playing() ? "play cdaudio from %d" : "seek cdaudio to %d", milliseconds);
    Cd("set cdaudio time format tmsf");
}

void CD_SetTrackPosition(int32_t milliseconds)
{
    if (!CD_Present() || CD_Track() <= 0) return;
    const int32_t minutes = milliseconds / 60000;
    // Whole seconds are kept and the rest is dropped: 125500 ms in track 4 gives 2 minutes and 5
    // seconds, so the target is "4:2:5".
    const int32_t seconds = (milliseconds - minutes * 60000) / 1000;
    char target[kCdCommandSize];
    std::snprintf(target, sizeof target, "%d:%d:%d", CD_Track(), minutes, seconds);
    Cd("set cdaudio time format tmsf wait");
    CdFormat(CD_Playing() ? "play cdaudio from %s" : "seek cdaudio to %s", target);
    Cd("set cdaudio time format tmsf");
}
