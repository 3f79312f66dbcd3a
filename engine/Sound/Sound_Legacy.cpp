/*
 * Holds the table of sounds and moves each one from game data or a file to a back-end row.
 * Sound_Init must run first, as it creates the entries; Wave_Init then points them at their sample
 * bytes, and Sound_Prepare loads those marked for preload. Other sounds are loaded when
 * GetHardwareId first finds no slot. Entries from game data point into the chunk's memory, which
 * has to stay in place while they are in use, whereas sounds added from files carry their own
 * bytes in stream.
 */
#include "Sound/Sound_Legacy.h"

#include "Debug/Console.h"
#include "IO/LoadSave.h"
#include "Sound/Sound_Hardware.h"
#include "Sound/Sound_Load.h"
#include "Sound/Sound_Main.h"

#include <cstring>

SoundRegistry Sound_Registry;

namespace {

// Each SOND record has 36 bytes of fields.
constexpr uint32_t kSoundRecordSize = 36;

std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// Searching backwards from position 0 can match at the very start and nowhere else, so the rest of
// the text isn't scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The last component of a path; both separators count.
std::string LastComponent(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The extension of the last component, with its dot; empty when it has none.
std::string ExtensionOf(const std::string& path)
{
    // The folders are cut off first, so a dot in a folder name doesn't count: "snd.v2/hit" has no
    // extension, and "snd/a.b.wav" gives ".wav".
    std::string last = LastComponent(path);
    size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot);
}

}  // namespace

// --- CSound -------------------------------------------------------------------

void CSound::Clear()
{
    SoundSlot_Free(slot);
    extension.clear();
    fileName.clear();
    stream.clear();
    // clear() keeps the capacity, and stream may have held a whole file, so the memory is asked
    // back as well.
    stream.shrink_to_fit();
    kind = -1;
    volume = 1.0;
    pan = 0.0;
    effects = 0;
    preload = true;
    slot = -1;
}

bool CSound::LoadFromChunk(DataReader& reader, uint32_t record)
{
    Clear();
    // The word at offset 0 is the name, which Sound_Init reads itself. The last field, at offset
    // 32, ends the 36 bytes of the record. Bad reads aren't reported here; Sound_Init checks the
    // reader afterwards.
    kind = reader.I32(record + 4);
    extension = Text(reader.StringAt(record + 8));
    fileName = Text(reader.StringAt(record + 12));
    effects = reader.I32(record + 16);
    volume = reader.F32(record + 20);
    pan = reader.F32(record + 24);
    preload = reader.I32(record + 28) != 0;
    waveIndex = reader.I32(record + 32);
    return true;
}

bool CSound::LoadFromFile(const char* path, int32_t newKind, bool newPreload)
{
    Clear();
    if (path == nullptr) return false;
    // Game code names the file: it is read through the file sandbox, from
    // the save area when the game wrote it there, else from the game's folder.
    std::string resolved = LoadSave_ResolveExisting(path);
    // When the file can't be found or read, the sound stays as Clear left it, with kind -1, which
    // LoadToHardware ignores.
    if (resolved.empty()) return false;
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadWholeFile(resolved, bytes)) return false;
    extension = ExtensionOf(path);
    fileName = LastComponent(path);
    stream = std::move(bytes);
    kind = newKind;
    preload = newPreload;
    if (preload) LoadToHardware();
    return true;
}

void CSound::Prepare()
{
    if (preload) LoadToHardware();
}

int32_t CSound::GetHardwareId()
{
    // The slot stays -1 when there is nothing to load, and the next call tries again.
    if (slot == -1) LoadToHardware();
    return slot;
}

void CSound::LoadToHardware()
{
    // Set before the load, because SoundHardware::Load takes the buffer's label from it.
    Sound_Hardware.currentSoundName = fileName;
    if (kind != 0 && StartsWith(extension, ".mp3")) {
        // Music: a row without sample data (a 3D sound of this kind gets one too).
        slot = SoundSlot_LoadFromMemory(nullptr, kind);
        return;
    }
    if (kind == 0 || kind == 1 || kind == 2) {
        // Wave_Init may have left the sound without data; no row is taken then. If both sources
        // are present, the game data wins over the stream.
        if (waveData == nullptr && stream.empty()) return;
        slot = waveData != nullptr ? SoundSlot_LoadFromMemory(waveData, kind) : SoundSlot_LoadFromStream(stream, kind);
    } else if (kind == 3) {
        slot = SoundSlot_LoadFromMemory(nullptr, 3);
    } else {
        return;
    }
    // Effects and panning have no back end on this platform.
    SoundSlot_SetVolume(slot, volume, 0);
}

void CSound::Discard()
{
    SoundSlot_Free(slot);
    // With -1 here, the next GetHardwareId loads the sound again into a new row.
    slot = -1;
}

// --- The table ------------------------------------------------------------------

void Sound_ClearTable() { Sound_Registry = SoundRegistry(); }

bool Sound_Init(ChunkReader& chunk)
{
    g_pDebugConsole->Output("Sound_Init()\n");
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, kSoundRecordSize)) return false;
    SoundRegistry& r = Sound_Registry;
    r.count = int32_t(table.count);
    r.sounds.clear();
    r.sounds.resize(table.count);
    r.names.assign(table.count, std::string());
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t record = table.offsets[i];
        // An offset of 0 marks an empty entry. It keeps its place as a null sound, so the indices
        // of later sounds don't shift.
        if (record == 0) continue;
        auto sound = std::make_unique<CSound>();
        sound->LoadFromChunk(chunk, record);
        const char* name = chunk.StringAt(record);
        // One check covers all the reads of this record, and the sound is stored only after it
        // passes.
        if (!chunk.Ok()) return false;
        r.names[i] = Text(name);
        r.sounds[i] = std::move(sound);
    }
    return true;
}

bool Wave_Init(ChunkReader& chunk)
{
    g_pDebugConsole->Output("Wave_Init()\n");
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 4)) return false;
    // Every entry is checked before a sound points at one, because SoundSlot_LoadFromMemory later
    // trusts the count word without knowing where the data ends.
    for (uint32_t entry : table.offsets) {
        if (entry == 0) continue;
        uint32_t size = chunk.U32(entry);
        if (!chunk.Bytes(entry + 4, size)) return false;
    }
    // A wave index outside the table, or naming an empty entry, leaves the sound without data.
    for (auto& sound : Sound_Registry.sounds) {
        if (!sound) continue;
        const int32_t index = sound->waveIndex;
        if (index < 0 || uint32_t(index) >= table.count || table.offsets[size_t(index)] == 0) continue;
        sound->waveData = chunk.Data() + table.offsets[size_t(index)];
    }
    return true;
}

bool Sound_Prepare()
{
    for (auto& sound : Sound_Registry.sounds)
        if (sound) sound->Prepare();
    return true;
}

void Sound_Shutdown()
{
    // The names and the count stay.
    Sound_Registry.sounds.clear();
}

CSound* Sound_Get(int32_t index)
{
    const SoundRegistry& r = Sound_Registry;
    // The count alone isn't enough: after Sound_Shutdown the vector is empty while the count still
    // has its old value.
    if (index < 0 || index >= r.count || size_t(index) >= r.sounds.size()) return nullptr;
    return r.sounds[size_t(index)].get();
}

bool Sound_Exists(int32_t index) { return Sound_Get(index) != nullptr; }

int32_t Sound_Count() { return Sound_Registry.count; }

const char* Sound_GetName(int32_t index)
{
    if (Sound_Get(index) == nullptr) return "<undefined>";
    // The pointer belongs to the table and may dangle once names are added, changed or cleared, so
    // callers shouldn't keep it.
    return Sound_Registry.names[size_t(index)].c_str();
}

int Sound_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    const SoundRegistry& r = Sound_Registry;
    for (size_t i = 0; i < r.sounds.size() && i < r.names.size(); ++i)
        if (r.sounds[i] && r.names[i] == name) return int(i);
    return -1;
}

int32_t Sound_Add(const char* path, int32_t kind, bool preload)
{
    SoundRegistry& r = Sound_Registry;
    // New sounds go at the end and places emptied by Sound_Delete aren't reused: with a count of
    // 3, the new index is 3 and the count becomes 4.
    const int32_t index = r.count;
    r.count = index + 1;
    r.sounds.resize(size_t(r.count));
    r.names.resize(size_t(r.count));
    r.names[size_t(index)] = Text(path);
    r.sounds[size_t(index)] = std::make_unique<CSound>();
    return r.sounds[size_t(index)]->LoadFromFile(path, kind, preload) ? index : -1;
}

bool Sound_Replace(int32_t index, const char* path, int32_t kind, bool preload)
{
    SoundRegistry& r = Sound_Registry;
    if (index < 0 || index >= r.count || size_t(index) >= r.sounds.size()) return false;
    // A fresh object means nothing of the old sound carries over. The name in the table stays, so
    // Sound_FindByName finds the new sound under the old name.
    r.sounds[size_t(index)] = std::make_unique<CSound>();
    return r.sounds[size_t(index)]->LoadFromFile(path, kind, preload);
}

bool Sound_Delete(int32_t index)
{
    if (Sound_Get(index) == nullptr) return false;
    // The entry is emptied rather than erased, so the other sounds keep their indices.
    Sound_Registry.sounds[size_t(index)].reset();
    Sound_Registry.names[size_t(index)].clear();
    return true;
}

void Sound_Play(CSound* sound, bool loop)
{
    if (sound == nullptr) return;
    const int32_t row = sound->GetHardwareId();
    SoundSlot_Play(sound->fileName.c_str(), row, loop);
    // This comes after the play because the voice starts at the volume its row has reached so far.
    // 1 ms makes a fade of a single step, so the next Tick brings it to the stored volume.
    SoundSlot_SetVolume(row, sound->volume, 1);
}
