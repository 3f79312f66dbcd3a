// Audio groups: reading the AGRP table and the group files, the load thread,
// progress, unloading, and the group-wide stop and gain.
#include "Sound/Audio_Group.h"

#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"
#include "Runner/Runner_Reader.h"
#include "Sound/Audio.h"
#include "Sound/Audio_SyncGroup.h"
#include "Sound/Mixer_API.h"
#include "Sound/Sound_Load.h"

#include <cstdio>
#include <cstring>

using namespace mixer;

AudioGroupState AudioGroup_State;

namespace {

// Bytes before the AUDO table of a group file: the container header, the tag
// and the chunk length.
constexpr uint32_t kGroupFileHeader = 16;

CAudioGroup* Group(int32_t index)
{
    auto& groups = AudioGroup_State.groups;
    return index >= 0 && size_t(index) < groups.size() ? groups[size_t(index)].get() : nullptr;
}

void ReportState(const CAudioGroup* g)
{
    g_pDebugConsole->Output("Audio group %d -> %s\n", g->index, AudioGroup_StateName(g->state));
}

uint32_t ReadU32(const std::vector<uint8_t>& bytes, uint64_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}


// The load thread: prepares the group's sounds in table order and counts
// them into the progress.
int LoadThreadBody(CThread* thread)
{
    auto* g = static_cast<CAudioGroup*>(thread->UserData());
    for (CAudioSound* s : g->sounds) {
        Audio_PrepareSound(s, g->index);
        MutexGuard lock(thread->TermMutex());
        ++g->loadedCount;
        g->progress = g->soundCount > 0 ? g->loadedCount * 100 / g->soundCount : 100;
    }
    return 0;
}

bool GroupHasPlayingVoice(int32_t index)
{
    bool playing = false;
    for (auto& v : Audio_State.voices) {
        if (!v->inUse) continue;
        CAudioSound* s = Audio_GetSound(v->soundId);
        if (!s || s->group != index || v->soundId >= kAudioBufferSoundBase) continue;
        // A voice that finished but was not reclaimed yet still holds the
        // sound's buffer: it lets go of it now.
        if (Audio_VoiceIsPlaying(v.get()))
            playing = true;
        else
            Audio_ReleaseVoice(v.get());
    }
    return playing;
}

void FinishUnload(CAudioGroup* g)
{
    for (CAudioSound* s : g->sounds) {
        if (s->mixerBuffer > 0 && alIsBuffer(ALuint(s->mixerBuffer))) {
            ALuint b = ALuint(s->mixerBuffer);
            alDeleteBuffers(1, &b);
        }
        s->mixerBuffer = -1;
        // The data pointed into the file that goes now.
        s->data = nullptr;
        s->compressedData = nullptr;
        s->compressedSize = 0;
    }
    g->contents.clear();
    g->contents.shrink_to_fit();
    g->state = 0;
    ReportState(g);
}

void FinishLoad(CAudioGroup* g)
{
    g->state = 2;
    ReportState(g);
    g->loadThread->WaitForExit();
    int map = DS_MapCreateFromPairs(2, "type", 0.0, "audiogroup_load", "group_id", double(g->index), nullptr);
    Async_PostEvent(map, eAsync_SaveLoad);
}

}  // namespace

// Checks the whole AUDO table of a group file against the file: the chunk,
// the offset table and every entry (its length word and its bytes) must lie
// inside it. A file that fails is refused as a whole, so nothing is ever read
// past its end.
bool AudioGroup_FileIsWhole(const std::vector<uint8_t>& file)
{
    if (file.size() < kGroupFileHeader + 4) return false;
    if (std::memcmp(file.data() + 8, "AUDO", 4) != 0) return false;
    const uint64_t length = ReadU32(file, 12);
    if (length == 0 || kGroupFileHeader + length > file.size()) return false;
    const uint64_t end = kGroupFileHeader + length;
    const uint64_t count = ReadU32(file, kGroupFileHeader);
    const uint64_t tableEnd = kGroupFileHeader + 4 + 4 * count;
    if (tableEnd > end) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = ReadU32(file, kGroupFileHeader + 4 + 4 * i);
        if (offset == 0) continue;
        if (offset < tableEnd || offset + 4 > end) return false;
        if (offset + 4 + ReadU32(file, offset) > end) return false;
    }
    return true;
}

const char* AudioGroup_StateName(int32_t state)
{
    switch (state) {
    case 0:
        return "Unloaded";
    case 1:
        return "Loading...";
    case 2:
        return "Loaded";
    case 3:
        return "Unloading...";
    default:
        return "<undefined>";
    }
}

bool AudioGroup_Load(ChunkReader& chunk)
{
    g_pStartupLog->Output("AudioGroup_Load()\n");
    // The table stays kept as well: the sound loaders ask whether groups exist.
    if (!KeepAssetChunk(chunk, g_AudioGroupChunk)) return false;
    auto& groups = AudioGroup_State.groups;
    groups.clear();
    const AssetTable& table = g_AudioGroupChunk.table;
    groups.resize(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        auto g = std::make_unique<CAudioGroup>();
        g->index = int32_t(i);
        if (table.offsets[i] != 0) {
            const char* name = chunk.StringAt(table.offsets[i]);
            if (!chunk.Ok()) return false;
            g->name = name ? name : "";
        }
        groups[i] = std::move(g);
    }
    return true;
}

void AudioGroup_AssignSounds()
{
    auto& groups = AudioGroup_State.groups;
    if (groups.empty()) return;
    for (auto& g : groups) {
        if (!g) continue;
        g->soundCount = g->filledCount = 0;
        g->sounds.clear();
    }
    for (auto& s : Audio_State.sounds)
        if (s) {
            if (CAudioGroup* g = Group(s->group)) ++g->soundCount;
        }
    for (auto& s : Audio_State.sounds) {
        if (!s) continue;
        CAudioGroup* g = Group(s->group);
        if (!g) continue;
        if (g->sounds.empty()) g->sounds.reserve(size_t(g->soundCount));
        g->sounds.push_back(s.get());
        ++g->filledCount;
    }
}

bool AudioGroup_IsLoaded(int32_t group)
{
    if (group == 0) return true;
    CAudioGroup* g = Group(group);
    return g && g->state == 2;
}

bool AudioGroup_StartLoad(int32_t group)
{
    CAudioGroup* g = Group(group);
    if (group <= 0 || !g || g->soundCount <= 0 || g->state != 0) return false;
    char name[128];
    std::snprintf(name, sizeof name, "audiogroup%d.dat", group);
    std::vector<uint8_t> file;
    if (!LoadSave_ReadBundleFile(name, file)) {
        g_pDebugConsole->Output("Failed to load %s\n", name);
        return false;
    }
    if (!AudioGroup_FileIsWhole(file)) {
        g_pDebugConsole->Output("Format error loading %s\n", name);
        return false;
    }
    g->contents = std::move(file);
    g->state = 1;
    ReportState(g);
    g->loadedCount = 0;
    if (g->loadThread) {
        MutexGuard lock(g->loadThread->TermMutex());
        g->progress = 0;
    } else {
        g->progress = 0;
    }
    ChunkReader table(g->contents.data(), uint32_t(g->contents.size()), "AUDO", kGroupFileHeader,
                      ReadU32(g->contents, 12));
    Audio_WAVs(table, group);
    if (!g->loadThread) g->loadThread = std::make_unique<CThread>();
    if (!g->loadThread->Start(LoadThreadBody, g, "Audio group load thread", 1)) {
        // Without a thread the sounds are prepared here, so the load still ends.
        LoadThreadBody(g->loadThread.get());
    }
    return true;
}

bool AudioGroup_Unload(int32_t group)
{
    CAudioGroup* g = Group(group);
    if (group == 0 || !g || g->state != 2) return false;
    g->state = 3;
    ReportState(g);
    Audio_GroupStopAll(group);
    return true;
}

double AudioGroup_GetLoadProgress(int32_t group)
{
    if (group == 0) return 100.0;
    CAudioGroup* g = Group(group);
    if (!g) return 0.0;
    if (g->state == 2) return 100.0;
    if (g->state != 1 || !g->loadThread) return 0.0;
    MutexGuard lock(g->loadThread->TermMutex());
    return double(g->progress);
}

const char* AudioGroup_GetName(int32_t group)
{
    CAudioGroup* g = Group(group);
    return g ? g->name.c_str() : "<undefined>";
}

void Audio_GroupStopAll(int32_t group)
{
    if (Audio_Off()) return;
    for (auto& v : Audio_State.voices) {
        if (!v->inUse || v->soundId < 0 || v->soundId >= kAudioBufferSoundBase) continue;
        CAudioSound* s = Audio_GetSound(v->soundId);
        if (s && s->group == group) Audio_StopVoice(v.get(), false);
    }
}

void Audio_GroupSetGain(int32_t group, float gain, int32_t ms)
{
    const auto& sounds = Audio_State.sounds;
    for (size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i] && sounds[i]->group == group) Audio_SoundGain(int32_t(i), gain, ms);
}

void AudioGroup_Tick()
{
    auto& groups = AudioGroup_State.groups;
    for (size_t i = 1; i < groups.size(); ++i) {
        CAudioGroup* g = groups[i].get();
        if (!g) continue;
        if (g->state == 3) {
            // A sync group's open layer reads the group's data on its own thread.
            if (!GroupHasPlayingVoice(g->index) && !Audio_SyncGroupUsesAudioGroup(g->index)) FinishUnload(g);
        } else if (g->state == 1) {
            if (g->loadThread && !g->loadThread->IsRunning()) FinishLoad(g);
        }
    }
}

void AudioGroup_Destroy()
{
    for (auto& g : AudioGroup_State.groups)
        if (g && g->loadThread) g->loadThread->WaitForExit();
    AudioGroup_State = AudioGroupState();
}
