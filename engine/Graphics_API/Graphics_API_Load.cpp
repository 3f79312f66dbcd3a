// The SHDR chunk: each record becomes a CShader of the shader table.
#include "Graphics_API/Graphics_API_Load.h"

#include "Debug/Console.h"
#include "Graphics_API/Graphics_Shader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Set in the type word when an extension follows the attribute names; the other 31 bits are the
// type.
constexpr uint32_t kExtensionBit = 0x80000000u;

// Reads one record with every word inside the chunk and every text, block and
// name inside the image; a damaged record fails the chunk with a message.
class ShaderRecordReader
{
public:
    ShaderRecordReader(ChunkReader& chunk, uint32_t record, uint32_t slot) : c(chunk), rec(record), slot(slot) {}

    // The fixed part is 11 words: name, type, eight program offsets and the count n of attribute
    // names. Then come n name offsets and, if flagged, the extension. Results are pointers into
    // the file image, not copies, so the image must stay loaded while they are used.
    bool Read()
    {
        if (!Words(11)) return false;
        const uint32_t nameOffset = Word(0);
        const uint32_t typeWord = Word(1);
        if (!Text(nameOffset, "name", name)) return false;
        type = int32_t(typeWord & ~kExtensionBit);
        for (uint32_t i = 0; i < 8; ++i)
            offsets[i] = Word(2 + i);
        const uint32_t n = Word(10);
        // Checked before the resize, so that a damaged count can't ask for a huge array. The sum
        // is made in 64 bits because n near the 32-bit limit would wrap to a small number and
        // pass.
        if (!Fits(11 + uint64_t(n))) return Fail("its %u attribute names run past the chunk", n);
        attributes.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            // The offset itself is kept, and Add passes it on with the image's base; the text is
            // looked up here only to check it.
            attributes[i] = Word(11 + i);
            const char* ignored = nullptr;
            if (attributes[i] != 0 && !Text(attributes[i], "attribute name", ignored)) return false;
        }
        // Programs for other back ends are texts; this back end's pair are
        // blocks, unless one is missing: the other is then the compiler's error text.
        for (uint32_t i = 0; i < 6; ++i)
            if (offsets[i] != 0 && !Text(offsets[i], "program text", texts[i])) return false;
        const bool pair = offsets[6] != 0 && offsets[7] != 0;
        for (uint32_t i = 6; i < 8; ++i) {
            if (offsets[i] == 0) continue;
            if (pair) {
                // The record gives no length for these blocks, so only their start can be checked.
                if (offsets[i] >= c.Size()) return Fail("a program lies outside the file");
                texts[i] = reinterpret_cast<const char*>(c.Data() + offsets[i]);
            } else if (!Text(offsets[i], "compiler error text", texts[i])) {
                return false;
            }
        }
        if (typeWord & kExtensionBit) {
            if (!Fits(12 + uint64_t(n))) return Fail("its extension runs past the chunk");
            // Version 0 or below has no further words, 1 adds four offset and length pairs, and 2
            // or more adds two further offsets. With n = 3 the version is word 14, the pairs are
            // words 15..22 and the offsets are words 23 and 25.
            const int32_t version = int32_t(Word(11 + n));
            if (version > 0) {
                if (!Fits(20 + uint64_t(n))) return Fail("its extension runs past the chunk");
                for (uint32_t i = 0; i < 4; ++i) {
                    const uint32_t offset = Word(12 + n + 2 * i);
                    const int32_t length = int32_t(Word(13 + n + 2 * i));
                    // Offset 0 means no block: the pointer stays null, though the length is still
                    // stored.
                    if (offset != 0) {
                        if (length < 0 || uint64_t(offset) + uint64_t(length) > c.Size())
                            return Fail("a data block lies outside the file");
                        blocks[i] = c.Data() + offset;
                    }
                    lengths[i] = length;
                }
            }
            if (version >= 2) {
                if (!Fits(23 + uint64_t(n))) return Fail("its extension runs past the chunk");
                for (uint32_t i = 0; i < 2; ++i) {
                    const uint32_t offset = Word(20 + n + 2 * i);
                    if (offset == 0) continue;
                    if (offset >= c.Size()) return Fail("a data block lies outside the file");
                    extra[i] = c.Data() + offset;
                }
            }
        }
        return true;
    }

    // Call only after Read has returned true, since nothing is checked again here.
    void Add()
    {
        CShader* shader = Shader_Add(name, type, texts, blocks, lengths, extra, int32_t(attributes.size()),
                                     attributes.data(), c.Data());
        // An upper bound, the distance to the end of the file: a block at 900 in a file of 1000
        // bytes gets 100.
        if (texts[6] != nullptr) shader->vertexSize = c.Size() - offsets[6];
        if (texts[7] != nullptr) shader->pixelSize = c.Size() - offsets[7];
        // A failed compile does not fail the load. The shader stays in the table, and the general
        // message is used only if no error was set already.
        if (!Shader_Compile(shader) && !shader->error) {
            g_pDebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                    shader->name != nullptr ? shader->name : "");
            shader->error = "Invalid shader";
        }
    }

private:
    // True when the record's first `count` words lie inside the chunk.
    bool Fits(uint64_t count) const
    {
        // With 64-bit sums a large count can't wrap round and seem to fit.
        const uint64_t start = c.Payload(), end = uint64_t(c.Payload()) + c.Length();
        return rec >= start && rec + count * 4 <= end;
    }
    bool Words(uint64_t count) { return Fits(count) || Fail("the record runs past the end of the chunk"); }
    uint32_t Word(uint32_t index) { return c.U32(rec + index * 4); }

    // A text at a file offset: it and its terminator lie inside the image.
    bool Text(uint32_t offset, const char* what, const char*& out)
    {
        out = nullptr;
        // Offset 0 counts as success with a null text, so callers have to expect null.
        if (offset == 0) return true;
        // The offset is tested first, because the subtraction would wrap for one past the end.
        // Finding the zero byte here lets later code read the text as a plain C string.
        if (offset >= c.Size() || std::memchr(c.Data() + offset, 0, c.Size() - offset) == nullptr)
            return Fail("its %s runs past the end of the file", what);
        out = reinterpret_cast<const char*>(c.Data() + offset);
        return true;
    }

    // The format is argument 2 because the hidden this pointer is argument 1. Longer messages are
    // cut to the 160-byte buffer. Callers return the result as their own, so it has to be false.
    __attribute__((format(printf, 2, 3))) bool Fail(const char* format, ...)
    {
        char message[160];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        return c.Fail("shader %u: %s", slot, message);
    }

    ChunkReader& c;
    uint32_t rec;
    uint32_t slot;

public:
    const char* name = nullptr;
    int32_t type = 1;
    uint32_t offsets[8] = {};
    const char* texts[8] = {};
    const uint8_t* blocks[4] = {};
    int32_t lengths[4] = {};
    const uint8_t* extra[2] = {};
    std::vector<uint32_t> attributes;
};

}  // namespace

// Empties the shader table before reading. A damaged record empties it again, so a failed load
// leaves no shaders from the records before it.
bool Shader_LoadAll(ChunkReader& chunk)
{
    Shader_FreeAll();
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 44)) return false;
    for (uint32_t i = 0; i < table.count; ++i) {
        // An empty slot adds no shader, but i still counts it, so a message names the position in
        // the file's table.
        if (table.offsets[i] == 0) continue;
        ShaderRecordReader record(chunk, table.offsets[i], i);
        if (!record.Read()) {
            g_pDebugConsole->Output("%s\n", chunk.Error().c_str());
            Shader_FreeAll();
            return false;
        }
        record.Add();
    }
    return true;
}
