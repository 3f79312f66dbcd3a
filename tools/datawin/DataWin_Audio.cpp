/*
 * Writes the three audio chunks and the separate audio group file. Each builder sizes its offset
 * table first, then marks, writes and slots the entries in input order, so an input index is also
 * a table index. A sound's audioIndex relies on this to find its bytes in its group's AUDO table.
 */
#include "tools/datawin/DataWin_Audio.h"

namespace datawin {

Chunk& AddSounds(DataWin& w, const std::vector<SoundEntry>& sounds)
{
    Chunk& c = w.Add("SOND");
    Table t = c.BeginTable(uint32_t(sounds.size()));
    for (uint32_t i = 0; i < sounds.size(); ++i) {
        const SoundEntry& s = sounds[i];
        Mark entry = c.Here();
        c.Str(s.name).I32(s.kind).I32(0).Str(s.file).I32(0).F32(s.volume).I32(0).I32(s.group).I32(s.audioIndex);
        w.SetSlot(t, i, entry);
    }
    return c;
}

Chunk& AddAudioGroups(DataWin& w, const std::vector<std::string>& names)
{
    Chunk& c = w.Add("AGRP");
    Table t = c.BeginTable(uint32_t(names.size()));
    for (uint32_t i = 0; i < names.size(); ++i) {
        Mark entry = c.Here();
        c.Str(names[i]);
        w.SetSlot(t, i, entry);
    }
    return c;
}

Chunk& AddAudioData(DataWin& w, const std::vector<std::vector<uint8_t>>& entries)
{
    Chunk& c = w.Add("AUDO");
    Table t = c.BeginTable(uint32_t(entries.size()));
    for (uint32_t i = 0; i < entries.size(); ++i) {
        // Padding goes in before the mark so that the slot points at the length word: a 5-byte
        // sound takes 9 bytes, then 3 are skipped.
        c.Align(4);
        Mark entry = c.Here();
        c.U32(uint32_t(entries[i].size())).Raw(entries[i].data(), entries[i].size());
        w.SetSlot(t, i, entry);
    }
    return c;
}

std::vector<uint8_t> AudioGroupFile(const std::vector<std::vector<uint8_t>>& entries)
{
    DataWin w;
    AddAudioData(w, entries);
    return w.Build();
}

}  // namespace datawin
