// Sound records: loading the SOND and AUDO chunks, preparing sounds, and the
// lookups by id and by name.
#include "Debug/Console.h"
#include "IO/LoadSave.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_Reader.h"
#include "Sound/Audio.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Ogg.h"
#include "Sound/Mixer_API.h"
#include "Sound/Sound_Load.h"

#include <cstring>

using namespace mixer;

// Turns the sound records of the game data into CAudioSound objects and resolves sound ids and
// names. Audio_Load builds an object per record, Audio_WAVs points each at its bytes inside the
// chunk, and Audio_Prepare makes the sounds of group 0 ready to play; they depend on that order.
// Everything lives in Audio_State, where loaded sounds, buffer sounds, queues and streams have
// separate tables and the numeric range of an id selects the table. Streams are created here at
// run time from a file path.
AudioState Audio_State;

bool Audio_NoAudio() { return g_Switches.noAudio; }

bool Audio_Off() { return Audio_NoAudio() || !Audio_State.engineOn; }

void CAudioSound::Release()
{
    // Zero means no buffer, and alIsBuffer filters out a number the mixer no longer knows.
    // Resetting the field below makes a second Release skip the delete.
    if (mixerBuffer > 0 && alIsBuffer(ALuint(mixerBuffer))) {
        ALuint b = ALuint(mixerBuffer);
        alDeleteBuffers(1, &b);
    }
    mixerBuffer = 0;
    name.clear();
    resolvedPath.clear();
}

namespace {

// The decoding flags a SOND kind value selects.
void SetKind(CAudioSound* s, int32_t kind)
{
    s->streamed = s->compressed = s->decompressOnLoad = false;
    // Kinds 1 to 99 stream, as does 100. Zero and below, 101 and anything above 103 leave all
    // three flags off, which Audio_PrepareSound treats as a WAV image.
    if (kind < 100) {
        s->streamed = s->compressed = kind > 0;
    } else if (kind == 100) {
        s->streamed = s->compressed = true;
    } else if (kind == 102) {
        s->compressed = true;
    } else if (kind == 103) {
        s->decompressOnLoad = true;
    }
}

}  // namespace

bool Audio_Load(ChunkReader& chunk)
{
    g_pStartupLog->Output("Audio_Load()\n");
    // The fields read below end at byte 36 of an entry, the last being four bytes at offset 32.
    if (!KeepAssetChunk(chunk, g_SoundChunk, 36)) return false;
    AudioState& a = Audio_State;
    const AssetTable& table = g_SoundChunk.table;
    a.sounds.clear();
    a.sounds.resize(table.count);
    a.names.assign(table.count, std::string());
    for (uint32_t i = 0; i < table.count; ++i) {
        uint32_t at = table.offsets[i];
        // An entry without an offset leaves its slot null, so the sounds after it keep the id
        // given by their position.
        if (at == 0) continue;
        const char* name = chunk.StringAt(at + 0);
        int32_t kind = chunk.I32(at + 4);
        const char* file = chunk.StringAt(at + 12);
        float volume = chunk.F32(at + 20);
        int32_t group = chunk.I32(at + 28);
        int32_t audioIndex = chunk.I32(at + 32);
        if (!chunk.Ok()) return false;
        auto s = std::make_unique<CAudioSound>();
        // The object carries the file name, which locates a streamed sound; the asset name goes to
        // the parallel names table that the lookups by name search.
        s->name = file ? file : "";
        s->gain = volume;
        s->audioIndex = audioIndex;
        s->group = group;
        SetKind(s.get(), kind);
        a.sounds[i] = std::move(s);
        a.names[i] = name ? name : "";
    }
    return true;
}

bool Audio_WAVs(ChunkReader& chunk, int32_t group)
{
    g_pStartupLog->Output("Audio_WAVs()\n");
    // Entries are checked against this chunk: one that lies outside it is
    // absent, so its sound has no data (it never reads beyond the chunk).
    uint64_t start = chunk.Payload();
    uint64_t end = start + chunk.Length();
    uint32_t count = chunk.Length() >= 4 ? chunk.PU32(0) : 0;
    // Counts the offsets that really fit after the count word: a chunk of 20 bytes holds 4, so
    // index 4 is refused even if the count says 10. Under four bytes the subtraction wraps, and
    // the next line replaces the result with 0.
    uint32_t fits = (chunk.Length() - 4) / 4;
    if (chunk.Length() < 4) fits = 0;
    const uint8_t* base = chunk.Data();
    bool noGroups = g_AudioGroupChunk.table.count == 0;
    for (auto& s : Audio_State.sounds) {
        if (!s) continue;
        if (noGroups) s->group = 0;
        // Sounds of other groups keep their data, so loading one group does not disturb another.
        if (s->group != group) continue;
        s->data = nullptr;
        if (s->audioIndex < 0 || uint32_t(s->audioIndex) >= count || uint32_t(s->audioIndex) >= fits) continue;
        uint32_t offset = chunk.PU32(4 + 4 * uint32_t(s->audioIndex));
        // The sums are made in 64 bits, so a large offset or length cannot wrap round and pass the
        // end test.
        if (offset == 0 || offset < start || uint64_t(offset) + 4 > end) continue;
        uint32_t length = chunk.U32(offset);
        if (uint64_t(offset) + 4 + length > end) continue;
        // Points at the length word, which Audio_PrepareSound reads first. Nothing is copied, so
        // the chunk's memory must outlive the sound's use of it.
        s->data = base + offset;
    }
    return chunk.Ok();
}

void Audio_PrepareSound(CAudioSound* sound, int32_t group)
{
    if (Audio_NoAudio() || !sound || !sound->data) return;
    if (g_AudioGroupChunk.table.count == 0)
        sound->group = 0;
    else if (sound->group != group)
        return;
    if (sound->streamed) {
        sound->resolvedPath.clear();  // found at first play
        return;
    }
    uint32_t length;
    // Copied rather than read through a cast, as nothing here guarantees that the length word is
    // aligned.
    std::memcpy(&length, sound->data, 4);
    const uint8_t* bytes = sound->data + 4;
    if (sound->decompressOnLoad) {
        // Set before the call, because DecompressOgg is handed only the sound.
        sound->compressedData = bytes;
        sound->compressedSize = length;
        uint32_t buffer = DecompressOgg(sound);
        sound->mixerBuffer = int32_t(buffer);
        if (buffer != 0) alBufferOwnData(buffer);
    } else if (sound->compressed) {
        // Only the place and size of the data are noted; no mixer buffer is made for a sound that
        // stays compressed.
        sound->compressedData = bytes;
        sound->compressedSize = length;
    } else {
        ALuint buffer = alLoadWAVImage(bytes, ALsizei(length));
        if (buffer != 0 && alGetError() == AL_NO_ERROR) sound->mixerBuffer = int32_t(buffer);
    }
}

void Audio_Prepare()
{
    if (Audio_Off()) return;
    // Has to come first, since Audio_PrepareSound passes over a sound whose group is not the one
    // asked for, here 0.
    AudioGroup_AssignSounds();
    for (auto& s : Audio_State.sounds)
        if (s) Audio_PrepareSound(s.get(), 0);
}

CAudioSound* Audio_GetSound(int32_t id)
{
    AudioState& a = Audio_State;
    auto slot = [](std::vector<std::unique_ptr<CAudioSound>>& table, int32_t i) -> CAudioSound* {
        return i >= 0 && size_t(i) < table.size() ? table[size_t(i)].get() : nullptr;
    };
    if (id < 0 || id >= kAudioVoiceBase) return nullptr;
    if (id < kAudioBufferSoundBase) return slot(a.sounds, id);
    // Each range is rebased to its own table, so kAudioQueueBase + 2 is slot 2 of the queues.
    if (id < kAudioQueueBase) return slot(a.bufferSounds, id - kAudioBufferSoundBase);
    if (id < kAudioStreamBase) return slot(a.queues, id - kAudioQueueBase);
    CAudioSound* s = slot(a.streams, id - kAudioStreamBase);
    // A stream marked for destruction counts as gone, although its slot is still occupied.
    return s && !s->destroyPending ? s : nullptr;
}

bool Audio_Exists(int32_t id)
{
    if (Audio_NoAudio()) return false;
    if (id >= kAudioVoiceBase) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    if (id >= kAudioStreamBase) return true;
    if (id >= kAudioQueueBase) return true;
    if (id >= kAudioBufferSoundBase) return Audio_GetSound(id) != nullptr;
    return id >= 0 && Audio_GetSound(id) != nullptr;
}

int Audio_FindByName(const char* name)
{
    if (!name) return -1;
    const auto& names = Audio_State.names;
    // Searches from the end, so of two sounds with the same name the higher id is returned. Empty
    // slots have empty names and never match.
    for (size_t i = names.size(); i-- > 0;)
        if (!names[i].empty() && names[i] == name) return int(i);
    return -1;
}

const char* Audio_GetName(int32_t id)
{
    if (!Audio_State.engineOn) return "<undefined>";
    if (id >= kAudioVoiceBase) {
        CAudioVoice* v = Audio_FindVoice(id);
        // A voice takes the name of its sound. One that plays a buffer sound, queue or stream ends
        // up undefined, as the names table covers only loaded sounds.
        id = v ? v->soundId : -1;
    }
    const auto& names = Audio_State.names;
    if (id >= 0 && size_t(id) < names.size() && id < kAudioBufferSoundBase) return names[size_t(id)].c_str();
    return "<undefined>";
}

int32_t Audio_GetSoundNameCount() { return int32_t(Audio_State.names.size()); }

const char* Audio_GetSoundNameAt(int32_t index)
{
    const auto& names = Audio_State.names;
    // Null marks an index out of range, while an empty slot gives an empty string.
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)].c_str() : nullptr;
}

int32_t Audio_GetSystem() { return Audio_State.engineOn ? 1 : 0; }

int32_t Audio_GetType(int32_t id)
{
    if (Audio_NoAudio()) return -1;
    CAudioSound* s = Audio_GetSound(id);
    if (!s) return -1;
    return s->streamed ? 1 : 0;
}

int32_t Audio_CreateStream(const char* name)
{
    std::string path;
    // A file in the save area wins over one of the same name in the bundle.
    if (name && LoadSave_SaveFileExists(name))
        LoadSave_ResolveWritePath(path, name);
    else if (name && LoadSave_BundleFileExists(name))
        LoadSave_ResolveReadPath(path, name);
    if (path.empty()) {
        g_pDebugConsole->Output("audio_create_stream : could not file file '%s'\n", name ? name : "");
        return -1;
    }
    auto& streams = Audio_State.streams;
    size_t slot = 0;
    while (slot < streams.size() && streams[slot])
        ++slot;
    if (slot == streams.size()) streams.emplace_back();
    auto s = std::make_unique<CAudioSound>();
    s->mixerBuffer = 0;
    s->channels = 1;
    s->length = 0.0f;
    s->streamed = s->compressed = true;
    s->name = path;
    // Filled in at once, so no search is needed at first play as it is for loaded streamed sounds.
    s->resolvedPath = path;
    streams[slot] = std::move(s);
    int32_t id = kAudioStreamBase + int32_t(slot);
    g_pDebugConsole->Output("create stream %d\n", id);
    return id;
}

int32_t Audio_DestroyStream(int32_t id)
{
    if (id < kAudioStreamBase || id >= kAudioVoiceBase) {
        g_pDebugConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    auto& streams = Audio_State.streams;
    size_t slot = size_t(id - kAudioStreamBase);
    // Destroying the same stream twice gives -1 the second time.
    if (slot >= streams.size() || !streams[slot] || streams[slot]->destroyPending) return -1;
    for (auto& v : Audio_State.voices)
        if (v->inUse && v->soundId == id) Audio_StopVoice(v.get(), true);
    // The slot is marked, not emptied, so Audio_CreateStream cannot hand out the same id while the
    // object is still there.
    streams[slot]->destroyPending = true;
    return 1;
}
