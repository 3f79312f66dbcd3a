/*
 * Writes shader records, then the binary blocks they refer to. While the records go out, each
 * block's offset word is noted with a pointer to its bytes; a second pass appends the bytes and
 * patches the words, so the records lie ahead of the block data.
 */
#include "tools/datawin/DataWin_Shader.h"

namespace datawin {

Chunk& AddShaders(DataWin& w, const std::vector<Shader>& shaders)
{
    Chunk& c = w.Add("SHDR");
    c.Align(4);
    Table table = c.BeginTable(static_cast<uint32_t>(shaders.size()));
    std::vector<std::pair<uint32_t, const std::vector<uint8_t>*>> blockRefs;
    for (size_t i = 0; i < shaders.size(); ++i) {
        const Shader& s = shaders[i];
        if (s.empty) continue;
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(s.name);
        uint32_t type = static_cast<uint32_t>(s.type) & 0x7FFFFFFFu;
        // The top bit marks an extension: type 1 becomes 0x80000001.
        if (s.extensionVersion >= 0) type |= 0x80000000u;
        c.U32(type);
        for (const auto& program : s.programs)
            program ? c.Str(*program) : c.Null();
        c.U32(static_cast<uint32_t>(s.attributes.size()));
        for (const auto& attribute : s.attributes)
            attribute ? c.Str(*attribute) : c.Null();
        if (s.extensionVersion < 0) continue;
        c.I32(s.extensionVersion);
        // Extension version 0 is the version word alone.
        if (s.extensionVersion >= 1)
            for (int b = 0; b < 4; ++b) {
                blockRefs.push_back({c.Size(), &s.blocks[b]});
                c.U32(0).U32(static_cast<uint32_t>(s.blocks[b].size()));
            }
        if (s.extensionVersion >= 2)
            for (int b = 4; b < 6; ++b) {
                blockRefs.push_back({c.Size(), &s.blocks[b]});
                c.U32(0).U32(static_cast<uint32_t>(s.blocks[b].size()));
            }
    }
    // The blocks follow the records.
    for (const auto& [pos, bytes] : blockRefs) {
        // An empty block keeps offset 0 beside its size of 0.
        if (bytes->empty()) continue;
        c.PatchRef(pos, c.Here());
        c.Raw(bytes->data(), bytes->size());
        // Padding is not part of the recorded size.
        c.Align(4);
    }
    return c;
}

}  // namespace datawin
