// The game data file: reading it into one block, the two passes over its
// chunks and the dispatch of every chunk to the loader that owns it.
#include "Runner/Runner_Form.h"

#include "Background/Background_Main.h"
#include "Base/Hash.h"
#include "Base/Language.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_GC.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/CompiledGameLink.h"
#include "Debug/Console.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Support.h"
#include "IO/IO_Main.h"
#include "Javascript/Javascript_Object.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Particle/Particle.h"
#include "Room/Room_Main.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Runner/Runner_FormLoaders.h"
#include "Runner/Runner_Reader.h"
#include "Support/Support_FileM.h"
#include "Timeline/Timeline_Main.h"
#include "Variable/Variable_Global.h"

#include "host/fs/Fs.h"
#include "host/fs/ReadBuffer.h"
#include "host/os/FileDialog.h"
#include "host/os/MessageBox.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct ChunkInfo
{
    char tag[5];
    uint32_t payload;
    uint32_t length;
};

struct GameDataState
{
    host::FileImage block;
    CompiledGameLink link{};
    bool hasLink = false;
    std::string gameFile;
    std::string firstGameFile;
    std::string optionsPath;
    std::string debugPath;

    std::vector<uint8_t> debugBlock;
    const uint8_t* debugInfo = nullptr;
    const uint8_t* debugScripts = nullptr;
    const uint8_t* debugInstances = nullptr;
    uint32_t debugInstancesLength = 0;

    std::vector<uint32_t> strings;  // file offset of each string's text
    uint32_t variPayload = 0;
    uint32_t variWords = 0;
    int variGlobals = 0;
    int variInstances = 0;
    bool hasCode = false;
    AssetTable code;  // bytecode games only
    uint32_t tpagPayload = 0;
    uint32_t tpagLength = 0;
    std::vector<int> textures;

    std::string lastError;
};

GameDataState g;

uint32_t LoadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// More chunks than any game has kinds of. A run of zero bytes reads as one
// empty chunk every 8 bytes, so a longer list is a damaged file, not a game.
constexpr uint32_t kMaxChunks = 4096;

// The largest file the format's 32-bit offsets can address.
constexpr uint64_t kMaxGameFileSize = UINT32_MAX;

bool SetError(const std::string& message)
{
    if (g.lastError.empty()) g.lastError = message;
    return false;
}

bool IsHeaderTag(const char* tag);

// Checks what the first 16 bytes of a file of `size` bytes say: "FORM", a
// length equal to the rest of the file and, when required, the header chunk
// first. `start` holds min(size, 16) bytes. This runs before the rest of a
// file is read, so a file that is not a game costs 16 bytes of reading.
bool CheckContainerStart(const uint8_t* start, uint64_t size, bool requireHeader)
{
    if (!start || size < 8 || std::memcmp(start, "FORM", 4) != 0)
        return SetError("chunk FORM: the file does not start with a FORM container");
    uint32_t formLength = LoadU32(start + 4);
    if (uint64_t(formLength) + 8 != size) {
        char text[160];
        std::snprintf(text, sizeof text, "chunk FORM: length %u does not match the file (%llu bytes after the header)",
                      formLength, static_cast<unsigned long long>(size - 8));
        return SetError(text);
    }
    if (!requireHeader) return true;
    char tag[5] = {};
    if (size >= 16) std::memcpy(tag, start + 8, 4);
    if (size < 16 || !IsHeaderTag(tag) || LoadU32(start + 12) == 0)
        return SetError("chunk GEN8: missing required chunk (the header must be the first chunk)");
    if (LoadU32(start + 12) > size - 16) {
        char text[160];
        std::snprintf(text, sizeof text, "chunk %s: length %u runs past the end of the file", tag, LoadU32(start + 12));
        return SetError(text);
    }
    return true;
}

// Reads the chunk headers one after another; the walk keeps no list, so its
// memory does not grow with the file.
class ChunkWalk
{
public:
    ChunkWalk(const uint8_t* data, uint32_t length) : m_data(data), m_length(length) {}

    // The next chunk; false at the end of the file or where the chunk list is
    // damaged (then Damaged() is true and the error has been set).
    bool Next(ChunkInfo& info)
    {
        if (m_damaged || m_at >= m_length) return false;
        if (++m_count > kMaxChunks)
            return Damage("chunk FORM: more than " + std::to_string(kMaxChunks) + " chunks: the chunk list is damaged");
        if (m_length - m_at < 8)
            return Damage("chunk FORM: " + std::to_string(m_length - m_at) +
                          " bytes after the last chunk are too few for a chunk header");
        for (int i = 0; i < 4; ++i) {
            unsigned char c = m_data[m_at + i];
            info.tag[i] = (c >= 32 && c < 127) ? char(c) : '?';
        }
        info.tag[4] = 0;
        info.length = LoadU32(m_data + m_at + 4);
        info.payload = m_at + 8;
        if (info.length > m_length - info.payload) {
            char text[160];
            std::snprintf(text, sizeof text, "chunk %s: length %u runs past the end of the file", info.tag,
                          info.length);
            return Damage(text);
        }
        m_at = info.payload + info.length;
        return true;
    }
    bool Damaged() const { return m_damaged; }

private:
    bool Damage(const std::string& message)
    {
        m_damaged = true;
        return SetError(message);
    }

    const uint8_t* m_data;
    uint32_t m_length;
    uint32_t m_at = 8;
    uint32_t m_count = 0;
    bool m_damaged = false;
};

// Checks the container whole before any chunk is handed to a loader: "FORM",
// a length equal to the rest of the file, chunks that each fit in what is left
// and, when required, the header first. Any other shape is refused, naming the
// chunk where the walk stopped.
bool CheckContainer(const uint8_t* data, uint32_t length, bool requireHeader)
{
    if (!CheckContainerStart(data, data ? length : 0, requireHeader)) return false;
    ChunkWalk walk(data, length);
    ChunkInfo info{};
    while (walk.Next(info)) {
    }
    return !walk.Damaged();
}

// Why a game file cannot be opened, as the line under "Unable to find game!!".
std::string OpenCause(const host::FsOpenResult& opened)
{
    switch (opened.status) {
    case host::FsReadStatus::NotFound:
        return "no such file";
    case host::FsReadStatus::PermissionDenied:
        return "permission denied";
    case host::FsReadStatus::NotRegular: {
        const host::FsKind k = opened.kind;
        const char* kind = k == host::FsKind::Directory                                      ? "a directory"
                           : k == host::FsKind::Fifo                                         ? "a FIFO"
                           : k == host::FsKind::Socket                                       ? "a socket"
                           : k == host::FsKind::CharDevice || k == host::FsKind::BlockDevice ? "a device"
                                                                                             : "not a plain file";
        return std::string("not a regular file (") + kind + ")";
    }
    default:
        return opened.error.empty() ? std::string("the file could not be opened") : opened.error;
    }
}

enum class ReadResult
{
    Ok,
    CannotRead,
    Damaged
};

void Release(std::vector<uint8_t>& bytes)
{
    bytes.clear();
    bytes.shrink_to_fit();
}

void Release(host::FileImage& image) { image.clear(); }

// Fills out with the file's size bytes, the first `head` of which were read into `start`.
template <class Bytes>
bool ReadRest(Bytes& out, host::IHostFile& file, size_t size, const uint8_t* start, size_t head)
{
    out.resize(size);
    std::memcpy(out.data(), start, head);
    return file.Read(out.data() + head, size - head);
}

// The game data file is mapped where it can be: its pages then come from the
// system's cache of the file, with no copy and no fresh memory to fill.
bool ReadRest(host::FileImage& out, host::IHostFile& file, size_t size, const uint8_t* start, size_t head)
{
    if (uint8_t* mapped = file.MapCopyOnWrite(size)) {
        // The file whose start was checked, unless it changed since.
        if (std::memcmp(mapped, start, head) == 0) {
            out.Adopt(mapped, size);
            return true;
        }
        host::Fs_UnmapFile(mapped, size);
    }
    return ReadRest(out.Bytes(), file, size, start, head);
}

// Reads a game data file (or, without requireHeader, its debug companion) into out. A file that is not a regular file
// is refused before it is opened (opening a FIFO or a device for reading can block or have effects); the start of the
// file is checked before the rest is read. CannotRead sets `cause`; Damaged sets the load's error.
template <class Bytes>
ReadResult ReadGameFile(const std::string& path, Bytes& out, std::string& cause, bool requireHeader)
{
    Release(out);
    if (path.empty()) {
        cause = "no game file was named (the name is empty)";
        return ReadResult::CannotRead;
    }
    host::FsOpenResult opened = host::Fs_Host().OpenForReading(path);
    if (opened.status != host::FsReadStatus::Ok) {
        cause = OpenCause(opened);
        return ReadResult::CannotRead;
    }
    ReadResult result = ReadResult::CannotRead;
    uint8_t start[16];
    if (opened.size > kMaxGameFileSize) {
        cause = "too large: " + std::to_string(opened.size) + " bytes, more than a game data file can address (" +
                std::to_string(kMaxGameFileSize) + ")";
    } else {
        const size_t size = size_t(opened.size);
        const size_t head = std::min<size_t>(size, sizeof start);
        if (!opened.file->Read(start, head)) {
            cause = "the file could not be read to its end";
        } else if (!CheckContainerStart(start, size, requireHeader)) {
            result = ReadResult::Damaged;
        } else {
            if (ReadRest(out, *opened.file, size, start, head))
                result = ReadResult::Ok;
            else
                cause = "the file could not be read to its end";
        }
    }
    if (result != ReadResult::Ok) Release(out);
    return result;
}

bool IsHeaderTag(const char* tag)
{
    return std::strcmp(tag, "GEN8") == 0 || std::strcmp(tag, "GEN7") == 0 || std::strcmp(tag, "GENL") == 0;
}

bool FromReader(const DataReader& reader)
{
    if (reader.Ok()) return true;
    return SetError(reader.Error());
}

bool FormatAtLeast15() { return g_GameInfo.version >= 15; }

// STRG: the offset table of the string records; every record must hold a
// terminated text of the length it states.
bool Strings_Load(ChunkReader& chunk)
{
    AssetTable table;
    if (!chunk.ReadAssetTable(0, table, 5)) return false;
    g.strings.assign(table.count, 0);
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.offsets[i] == 0) continue;
        if (!chunk.String(table.offsets[i] + 4)) return chunk.Fail("string %u is malformed", i);
        g.strings[i] = table.offsets[i] + 4;
    }
    return true;
}

// CODE, first pass: the entry table. Entries whose code is not compiled into
// the program run their bytecode, which is read from here.
bool Code_Load(ChunkReader& chunk)
{
    AssetTable table;
    uint32_t entrySize = FormatAtLeast15() ? 20 : 8;
    if (!chunk.ReadAssetTable(0, table, entrySize)) return false;
    for (uint32_t i = 0; i < table.count; ++i) {
        uint32_t entry = table.offsets[i];
        if (entry == 0) continue;
        chunk.StringAt(entry);
        uint32_t size = chunk.U32(entry + 4);
        uint32_t start = entry + 8;
        if (FormatAtLeast15()) start = entry + 12 + chunk.U32(entry + 12);
        if (!chunk.Ok()) return false;
        if (!chunk.Bytes(start, size)) return chunk.Fail("code entry %u: bytecode lies outside the data", i);
    }
    g.code = table;
    return true;
}

// Replaces the operand of every occurrence in one variable's chain with its
// index. Each occurrence word also holds the signed distance to the next one,
// in its low 28 bits in newer files (stepShift 4) and 29 bits in older ones (3).
bool PatchVariableChain(ChunkReader& chunk, ChainGuard& guard, const char* name, uint32_t f, uint32_t count, int index,
                        int stepShift)
{
    if (count > chunk.Size() / 4) return chunk.Fail("variable %s: %u occurrences cannot fit in the data", name, count);
    const uint32_t stepMask = 0xFFFFFFFFu >> stepShift;
    for (uint32_t k = 0; k < count; ++k) {
        if (!guard.Visit(f + 4)) return chunk.Fail("variable %s: occurrence chain comes back on itself", name);
        uint32_t old = chunk.U32(f + 4);
        if (!chunk.Ok()) return false;
        chunk.PutU32(f + 4, (old & 0xF0000000u) | (uint32_t(index) & 0x0FFFFFFFu));
        int32_t step = int32_t((old & stepMask) << stepShift) >> stepShift;
        f += uint32_t(step);
    }
    return true;
}

// True when the payload holds nothing but zeros from pos to its end (padding
// or an end marker shorter than a record).
bool OnlyZeros(const ChunkReader& chunk, uint32_t pos)
{
    const uint8_t* p = chunk.PayloadBytes();
    for (uint32_t i = pos; i < chunk.Length(); ++i)
        if (p[i] != 0) return false;
    return true;
}

// VARI, first pass: counts and the variable records with their occurrence chains.
bool VARI_Load(ChunkReader& chunk, ChainGuard& guard)
{
    uint32_t n = chunk.Length();
    if (n < 32) {
        // Shorter than the counts and one record (or, before format 15, than a
        // few records): passed over whole, and said so unless it holds nothing.
        if (!OnlyZeros(chunk, 0))
            g_pDebugConsole->Output("chunk VARI: %u bytes are fewer than the 32 of a variable table; the chunk "
                                    "was dropped\n",
                                    n);
        return true;
    }
    uint32_t pos = 0;
    if (FormatAtLeast15()) {
        int32_t globals = chunk.PI32(0);
        int32_t instances = chunk.PI32(4);
        int32_t locals = chunk.PI32(8);
        if (instances == 0) instances = 2;
        if (!chunk.Ok()) return false;
        if (globals < 0 || instances < 0 || locals < 0)
            return chunk.Fail("negative variable counts (%d, %d, %d)", globals, instances, locals);
        // The name tables are sized by these counts: a file cannot name more
        // variables than it has words.
        uint32_t limit = chunk.Size() / 4;
        if (uint32_t(globals) > limit || uint32_t(instances) > limit || uint32_t(locals) > limit)
            return chunk.Fail("variable counts (%d, %d, %d) are larger than the file can hold", globals, instances,
                              locals);
        Code_Variable_Init(globals, instances);
        g.variGlobals = globals;
        g.variInstances = instances;
        g_pStartupLog->Output("got %d global variables\n", globals);
        g_pStartupLog->Output("got %d instance variables\n", instances);
        g_pStartupLog->Output("got %d local variables\n", locals);
        pos = 12;
        while (n - pos >= 20) {
            uint32_t nameOffset = chunk.PU32(pos);
            if (nameOffset == 0) break;
            const char* name = chunk.String(nameOffset);
            int32_t scope = chunk.PI32(pos + 4);
            int32_t id = chunk.PI32(pos + 8);
            uint32_t count = chunk.PU32(pos + 12);
            uint32_t f = chunk.PU32(pos + 16);
            if (!chunk.Ok()) return false;
            bool objectRuntime = GameInfo_ObjectRuntime();
            if (objectRuntime && std::strcmp(name, "arguments") == 0) {
                scope = -1;
                id = 10000000;
            } else if (id == -6) {
                scope = -6;
            }
            int index = Code_Variable_Define(name, scope, id);
            if (index < 0) return chunk.Fail("Error on load\nUnable to find variable %s\n", name);
            if (!PatchVariableChain(chunk, guard, name, f, count, index, 4)) return false;
            pos += 20;
        }
        if (n - pos < 20 && !OnlyZeros(chunk, pos))
            return chunk.Fail("%u bytes after the last variable record are not a whole record", n - pos);
        return chunk.Ok();
    }
    // Older files: records of three words without counts.
    while (n - pos >= 12) {
        const char* name = chunk.String(chunk.PU32(pos));
        uint32_t count = chunk.PU32(pos + 4);
        uint32_t f = chunk.PU32(pos + 8);
        if (!chunk.Ok()) return false;
        if (!name) return chunk.Fail("variable record at %u has no name", pos);
        int index = Code_Variable_FindOrAddName(name);
        if (index < 0) return chunk.Fail("Error on load\nUnable to find variable %s\n", name);
        if (!PatchVariableChain(chunk, guard, name, f, count, index, 3)) return false;
        pos += 12;
    }
    if (!OnlyZeros(chunk, pos))
        return chunk.Fail("%u bytes after the last variable record are not a whole record", n - pos);
    return chunk.Ok();
}

// Replaces every operand of one function's occurrence chain with its index.
bool PatchFunctionChain(ChunkReader& chunk, ChainGuard& guard, const char* name, uint32_t count, uint32_t f, int index)
{
    if (count > chunk.Size() / 4) return chunk.Fail("function %s: %u occurrences cannot fit in the data", name, count);
    for (uint32_t k = 0; k < count; ++k) {
        if (!guard.Visit(f + 4)) return chunk.Fail("function %s: occurrence chain comes back on itself", name);
        uint32_t old = chunk.U32(f + 4);
        if (!chunk.Ok()) return false;
        chunk.PutU32(f + 4, uint32_t(index));
        f += old;
    }
    return true;
}

bool FUNC_Load(ChunkReader& chunk, ChainGuard& guard)
{
    uint32_t n = chunk.Length();
    uint32_t pos = 0;
    uint32_t records = UINT32_MAX;
    if (FormatAtLeast15()) {
        records = chunk.PU32(0);
        if (!chunk.CheckPayloadRange(4, records, 12)) return false;
        pos = 4;
    }
    for (uint32_t r = 0; r < records && n - pos >= 12; ++r, pos += 12) {
        const char* name = chunk.String(chunk.PU32(pos));
        uint32_t count = chunk.PU32(pos + 4);
        uint32_t f = chunk.PU32(pos + 8);
        if (!chunk.Ok()) return false;
        if (!name) return chunk.Fail("function record %u has no name", r);
        int index = -1;
        // Bytecode names script_execute, which the interpreter runs itself by its own id
        // (a direct call, not a nested run through the built-in), unless a script or
        // extension function of the game takes the name.
        if (std::strcmp(name, "script_execute") == 0 && (!Function_Find(name, &index) || index < kFunctionScriptIdBase))
            index = kFunctionScriptExecuteId;
        if (index < 0 && (!Function_Find(name, &index) || index < 0))
            return chunk.Fail("Error on load\nUnable to find function %s\n", name);
        if (!PatchFunctionChain(chunk, guard, name, count, f, index)) return false;
    }
    if (!FormatAtLeast15() || n - pos < 4) return chunk.Ok();

    // The code-local records: a row count, then per row {n, code name} and n {index, name}.
    uint32_t rows = chunk.PU32(pos);
    if (!chunk.CheckPayloadRange(pos + 4, rows, 8)) return false;
    Code_Variable_ClearLocals();
    pos += 4;
    std::vector<const char*> names;
    for (uint32_t r = 0; r < rows; ++r) {
        uint32_t localCount = chunk.PU32(pos);
        const char* codeName = chunk.String(chunk.PU32(pos + 4));
        if (!chunk.CheckPayloadRange(pos + 8, localCount, 8)) return false;
        names.assign(localCount, nullptr);
        for (uint32_t i = 0; i < localCount; ++i)
            names[i] = chunk.String(chunk.PU32(pos + 8 + 8 * i + 4));
        if (!chunk.Ok()) return false;
        Code_Variable_AddLocals(codeName, static_cast<int>(localCount), names.data());
        pos += 8 + 8 * localCount;
    }
    return chunk.Ok();
}

// The texture field of every TPAG entry, from page number to texture id; a page
// number outside the pages is reported and left as it is. An entry listed
// twice is rewritten once.
void RewriteEntryPages(ChunkReader& chunk)
{
    if (g.tpagPayload == 0) return;
    const uint32_t count = chunk.U32(g.tpagPayload);
    // The entries rewritten so far, in one block rather than a node each (as
    // many as the chunk can list, the map grows past that if need be). A list
    // whose offsets only rise cannot name an entry twice, so the map is made
    // (with every entry before) only when an offset does not rise.
    std::unique_ptr<CHashMap<uint32_t, uint8_t>> done;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < count && chunk.Ok(); ++i) {
        const uint32_t entry = chunk.U32(g.tpagPayload + 4 + 4 * i);
        if (entry == 0) continue;
        if (done == nullptr && entry > highest) {
            highest = entry;
        } else {
            if (done == nullptr) {
                const uint32_t listed = std::min<uint32_t>(count, std::min<uint32_t>(chunk.Size() / 4, 1u << 29));
                done = std::make_unique<CHashMap<uint32_t, uint8_t>>(int32_t(listed) * 2);
                for (uint32_t k = 0; k < i; ++k)
                    if (const uint32_t before = chunk.U32(g.tpagPayload + 4 + 4 * k); before != 0) done->Insert(before, 1);
            }
            if (done->Contains(entry)) continue;
            done->Insert(entry, 1);
        }
        uint8_t* field = chunk.MutableBytes(entry + 20, 2);
        if (field == nullptr) return;
        const int16_t page = int16_t(field[0] | field[1] << 8);
        if (page < 0 || size_t(page) >= g.textures.size()) {
            g_pDebugConsole->Output("what!!!!\n");
            continue;
        }
        const int32_t id = g.textures[size_t(page)];
        field[0] = uint8_t(id);
        field[1] = uint8_t(id >> 8);
    }
}

// TXTR: one texture per page, in page order, decoded when first drawn. Then
// every texture-page entry's page number becomes its page's texture id, and
// so do the pages of the texture groups.
bool TXTR_Load(ChunkReader& chunk)
{
    AssetTable table;
    uint32_t entrySize = g_GameInfo.newerModel ? 12 : 8;
    if (!chunk.ReadAssetTable(0, table, entrySize)) return false;
    g.textures.assign(table.count, -1);
    for (uint32_t i = 0; i < table.count; ++i) {
        if (table.offsets[i] == 0) continue;
        uint32_t flags = chunk.U32(table.offsets[i]);
        uint32_t dataOffset = chunk.U32(table.offsets[i] + entrySize - 4);
        if (!chunk.Ok()) return false;
        if (dataOffset != 0 && dataOffset >= chunk.Size())
            return chunk.Fail("texture %u: data offset %u lies outside the data", i, dataOffset);
        // The image's own header says where it ends; it may run at most to the
        // end of the data.
        if (dataOffset != 0)
            g.textures[i] = Texture_LoadImage(chunk.Data() + dataOffset, chunk.Size() - dataOffset, (flags & 1) != 0);
    }
    RewriteEntryPages(chunk);
    TextureGroup_ResolveTextures(g.textures.data(), static_cast<int32_t>(g.textures.size()));
    return true;
}

// TPAG: kept for TXTR; every entry is eleven 16-bit fields.
bool TPAG_Keep(ChunkReader& chunk)
{
    AssetTable table;
    if (!chunk.ReadAssetTable(0, table, 22)) return false;
    g.tpagPayload = chunk.Payload();
    g.tpagLength = chunk.Length();
    return true;
}

// GLOB and TSEN: a count and that many code indexes.
bool CodeList_Check(ChunkReader& chunk)
{
    uint32_t count = chunk.PU32(0);
    return chunk.CheckPayloadRange(4, count, 4);
}

bool GameInfo_Second(ChunkReader& chunk, const char* tag)
{
    g_GameInfo.runnerGeneration = std::strcmp(tag, "GEN8") == 0 ? 800 : 700;
    return GameInfo_Read(chunk);
}

// The second pass's handling of one chunk; false when its loader refused it.
// *known is cleared for a tag that no loader owns.
bool DispatchChunk(ChunkReader& chunk, ChainGuard& guard, bool* known)
{
    const char* tag = chunk.Tag();
    uint8_t* data = chunk.Data();
    uint32_t size = chunk.Size();
    uint8_t* payload = data + chunk.Payload();
    uint32_t length = chunk.Length();
    auto is = [&](const char* t) { return std::strcmp(tag, t) == 0; };
    *known = true;

    if (IsHeaderTag(tag)) return GameInfo_Second(chunk, tag);
    if (is("OPTN")) {
        // A newer layout of another version is refused and leaves the defaults;
        // the game then runs without its settings and constants, so say so.
        if (!Options_LoadChunk(chunk) && chunk.Ok())
            g_pDebugConsole->Output("chunk OPTN: layout version %d is not known; the options and named constants "
                                    "were dropped and the defaults stay\n",
                                    chunk.PI32(4));
        return chunk.Ok();
    }
    if (is("LANG")) return Language_LoadChunk(chunk);
    if (is("EXTN")) return Extension_LoadChunk(chunk);
    if (is("SOND")) return Options_Get(OPT_NEW_AUDIO) ? Audio_Load(chunk) : Sound_Init(chunk);
    if (is("AGRP")) return Options_Get(OPT_NEW_AUDIO) ? AudioGroup_Load(chunk) : true;
    if (is("SPRT")) return Sprite_LoadChunk(chunk);
    if (is("BGND"))
        return Background_LoadChunk(payload, length, data, size) || chunk.Fail("the chunk could not be loaded");
    if (is("PATH")) return Path_LoadChunk(chunk);
    if (is("SCPT")) {
        AssetTable table;
        if (!chunk.ReadAssetTable(0, table, 8)) return false;
        return Script_LoadChunk(payload, length, data, size) || chunk.Fail("the scripts could not be loaded");
    }
    if (is("GLOB")) {
        if (!CodeList_Check(chunk)) return false;
        Script_SetGlobalInitList(payload, length);
        return true;
    }
    if (is("TSEN")) {
        if (!CodeList_Check(chunk)) return false;
        Script_SetGameEndList(payload, length);
        return true;
    }
    if (is("SHDR")) return Shader_LoadAll(chunk);
    if (is("FONT")) return Font_LoadChunk(payload, length, data, size) || chunk.Fail("the chunk could not be loaded");
    if (is("TMLN"))
        return TimeLine_LoadChunk(payload, length, data, size) || chunk.Fail("the timelines could not be loaded");
    if (is("OBJT"))
        return Object_LoadChunk(payload, length, data, size) || chunk.Fail("the objects could not be loaded");
    if (is("ROOM")) return Room_LoadChunk(payload, length, data, size) || chunk.Fail("the chunk could not be loaded");
    if (is("TGIN")) return TextureGroup_LoadChunk(chunk);
    if (is("EMBI")) {
        if (!EmbeddedImage_LoadChunk(chunk)) return false;
        Particle_BindShapeImages();
        return true;
    }
    if (is("TPAG")) return TPAG_Keep(chunk);
    if (is("CODE")) return true;  // compiled game: code entry i runs compiled function i
    if (is("VARI") || is("STRG")) return true;
    if (is("FUNC")) return FUNC_Load(chunk, guard);
    if (is("TXTR")) return TXTR_Load(chunk);
    if (is("AUDO")) return Options_Get(OPT_NEW_AUDIO) ? Audio_WAVs(chunk) : Wave_Init(chunk);
    if (is("DAFL") || is("HELP") || is("RASP") || is("PSPS") || is("STAT")) return true;
    *known = false;
    return false;
}

void ResetPassState()
{
    g.strings.clear();
    g.variPayload = 0;
    g.variWords = 0;
    g.variGlobals = 0;
    g.variInstances = 0;
    g.hasCode = false;
    g.code = AssetTable();
    g.tpagPayload = 0;
    g.tpagLength = 0;
    g.textures.clear();
}

}  // namespace

bool RunnerLoadGame(const char* gameFile)
{
    g.lastError.clear();
    // Texture pages of a data image loaded before read their images from it:
    // they go before it does, so none is left reading freed memory.
    if (!g.block.empty()) Texture_FreeGameDataTextures();
    g.block.clear();
    g_pStartupLog->Output("RunnerLoadGame: %s\n", gameFile ? gameFile : "");

    CompiledGameLink_Fill(&g.link);
    g.hasLink = true;

    std::string name;
    if (g.link.dataImage) {
        name = GetExecutablePath();
    } else if (gameFile && *gameFile) {
        name = gameFile;
    } else {
        // No game file: the user is asked for one, unless nobody is there to
        // answer (the dialog is cancelled at once in a headless run).
        if (!host::Os_IsHeadless()) {
            host::FileDialogRequest request;
            request.filters = {{"All Files (*.*)", {"*"}}};
            if (std::optional<std::string> chosen = host::Os_FileDialog(request)) name = *chosen;
        }
        // Without an answer the read below fails and says that no game file was named.
        g_pStartupLog->Output("RunnerLoadGame() - %s\n", name.c_str());
    }
    g.gameFile = name;
    // working_directory: the game file's folder, once a pass.
    Variable_SetWorkingDirectoryFromPath(name.c_str());
    g_pStartupLog->Output("KTG Game launching. Game file: %s\n", name.c_str());

    Options_KeepIni(OptionsIni());
    if (!name.empty() && !g.link.dataImage) {
        // "options.ini" beside the game file.
        size_t slash = name.rfind('/');
        if (slash == std::string::npos) slash = name.rfind('\\');
        if (slash != std::string::npos) {
            g.optionsPath = name.substr(0, slash) + "/options.ini";
            g_pStartupLog->Output("Checking if INIFile exists at %s\n", g.optionsPath.c_str());
            if (Support_FileExists(g.optionsPath.c_str())) {
                g_pStartupLog->Output("INIFile %s Exists, loading....\n", g.optionsPath.c_str());
                OptionsIni ini;
                if (ini.Load(g.optionsPath)) {
                    Runner_ReadDefaultIni(ini);
                    VirtualKey_ReadOptions(ini);
                    Options_KeepIni(ini);
                }
            }
        }
        // The debug companion: the game file's name with ".ktdebug" for its extension.
        size_t dot = name.rfind('.');
        g.debugPath = (dot == std::string::npos ? name : name.substr(0, dot)) + ".ktdebug";
        g.debugBlock.clear();
        std::string ignored;
        if (Support_FileExists(g.debugPath.c_str()) &&
            ReadGameFile(g.debugPath, g.debugBlock, ignored, false) == ReadResult::Ok) {
            if (!DebugFile_Read(g.debugBlock.data(), static_cast<uint32_t>(g.debugBlock.size())))
                g_pDebugConsole->Output("Ignoring the debug companion %s: %s\n", g.debugPath.c_str(),
                                        g.lastError.c_str());
            g.lastError.clear();
        }
    }

    g_pStartupLog->Output("Reading File %s\n", name.c_str());
    ReadResult read = ReadResult::CannotRead;
    std::string cause;
    if (g.link.dataImage) {
        const uint32_t size = g.link.dataImageSize;
        if (CheckContainerStart(g.link.dataImage, size, true)) {
            g.block.assign(g.link.dataImage, g.link.dataImage + size);
            read = ReadResult::Ok;
        } else {
            read = ReadResult::Damaged;
        }
    } else {
        read = ReadGameFile(name, g.block, cause, true);
    }
    if (read == ReadResult::Damaged) {
        // Not a game data file: said as any other damaged file is, before the rest was read.
        g_pOutputConsole->Output("FAILED to load File %s\n", name.c_str());
        g_pOutputConsole->Output("%s\n", g.lastError.c_str());
        g.block.clear();
        return false;
    }
    if (read == ReadResult::Ok) {
        g_pStartupLog->Output("Loaded File %s(%u)\n", name.c_str(), static_cast<unsigned>(g.block.size()));
    } else {
        g_pOutputConsole->Output("FAILED to load File %s\n", name.c_str());
        // The message the user knows, and on the next line why.
        std::string text = "Unable to find game!!: " + name + "\n" + cause;
        g.lastError = text;
        Support_ShowMessageBox(text.c_str());
        g.block.clear();
        return false;
    }
    if (g.firstGameFile.empty()) g.firstGameFile = name;
    return true;
}

bool GameData_ReadHeaderChunks(uint8_t* data, uint32_t length)
{
    g.lastError.clear();
    ResetPassState();
    if (!CheckContainer(data, length, true)) return false;

    ChainGuard guard(length);
    ChunkInfo info{};
    for (ChunkWalk walk(data, length); walk.Next(info);) {
        if (info.length == 0) continue;
        ChunkReader chunk(data, length, info.tag, info.payload, info.length);
        if (IsHeaderTag(info.tag)) {
            g_pStartupLog->Output("Get Header Information\n");
            if (!GameInfo_ReadFirstPass(chunk)) return FromReader(chunk);
            Code_Variable_SetDataFormat(g_GameInfo.version);
            Constant_SelectModel(g_GameInfo.newerModel);
            g_pStartupLog->Output("InitTSLFunctions\n");
            InitTSLFunctions();
        } else if (std::strcmp(info.tag, "CODE") == 0) {
            g_pStartupLog->Output("Code_Load()\n");
            g.hasCode = true;
            if (!Code_Load(chunk)) return FromReader(chunk);
        } else if (std::strcmp(info.tag, "STRG") == 0) {
            g_pStartupLog->Output("ID_STRG\n");
            if (!Strings_Load(chunk)) return FromReader(chunk);
        } else if (std::strcmp(info.tag, "VARI") == 0) {
            g_pStartupLog->Output("VARI_Load()\n");
            if (!VARI_Load(chunk, guard)) return FromReader(chunk);
            g.variPayload = info.payload;
            g.variWords = info.length / 4;
        }
    }
    return true;
}

bool GameData_LoadChunks(uint8_t* data, uint32_t length)
{
    g.lastError.clear();
    g_pStartupLog->Output("initialise everything!\n");
    Camera_Reset();
    Camera_CreateDefault();
    Sound_FreeAll();
    Sprite_FreeAll();
    TextureGroup_FreeAll();
    Background_FreeAll();
    Path_Init();
    Script_FreeAll();
    Font_Init();
    TimeLine_FreeAll();
    Object_Init();
    Room_Init();
    Options_Reset();
    Language_Free();

    if (!CheckContainer(data, length, true)) return false;

    // The compiled game's slot counts win over the VARI counts when it has any.
    int globals = g.variGlobals;
    int instances = g.variInstances;
    // A link without variables (a game whose code is all bytecode) keeps the
    // names the VARI chunk defined.
    if (g.hasLink && (g.link.globalCount >= 1 || g.link.instanceCount >= 1)) {
        if (g.link.globalCount >= 1) globals = g.link.globalCount;
        if (g.link.instanceCount >= 1) instances = g.link.instanceCount;
        Code_Variable_Init(globals, instances);
        CompiledGameLink_DefineVariables(&g.link, globals, instances);
    }
    g_InstanceVariableCount = instances;
    // Objects are collected only when the game uses the object runtime. The
    // generations are made first: making them empties their remembered sets,
    // and the global object must stay in the oldest one's, or a collection of
    // that generation would take it and everything only it holds.
    GC_SetEnabled(GameInfo_ObjectRuntime());
    // The global object has a kind of its own, so nothing takes it for a struct or a method.
    GlobalObject_Create(std::max(globals, instances));
    GC_StartThread();

    ChainGuard guard(length);
    bool result = true;
    ChunkInfo info{};
    for (ChunkWalk walk(data, length); walk.Next(info);) {
        g_pStartupLog->Output("Process Chunk: %s   %d\n", info.tag, static_cast<int>(info.length));
        if (info.length == 0) continue;
        ChunkReader chunk(data, length, info.tag, info.payload, info.length);
        bool known = true;
        bool ok = DispatchChunk(chunk, guard, &known);
        if (!known) {
            uint32_t number = uint32_t(data[info.payload - 8]) | uint32_t(data[info.payload - 7]) << 8 |
                              uint32_t(data[info.payload - 6]) << 16 | uint32_t(data[info.payload - 5]) << 24;
            g_pDebugConsole->Output("unknown Chunk %s:%d\n", info.tag, static_cast<int>(number));
            SetError(std::string("chunk ") + info.tag + ": unknown chunk");
            result = false;
            continue;
        }
        if (!ok || !chunk.Ok()) {
            if (!chunk.Ok())
                SetError(chunk.Error());
            else
                SetError(std::string("chunk ") + info.tag + ": the chunk could not be loaded");
            return false;
        }
    }

    if (g.hasLink) {
        char message[256];
        if (!CompiledGameLink_Bind(&g.link, message, sizeof message)) return SetError(message);
    }
    // Bytecode is checked once its call operands are patched; what is malformed is reported now.
    if (result) Code_CheckBytecode();
    // Script code of the object runtime finds assets by name on "resource".
    if (result && GameInfo_ObjectRuntime()) JS_InitResource();
    return result;
}

bool LoadGameData()
{
    g_pStartupLog->Output("LoadGameData()\n");
    bool ok = GameData_LoadChunks(g.block.data(), static_cast<uint32_t>(g.block.size()));
    if (!ok) g_pDebugConsole->Output("%s\n", g.lastError.c_str());
    return ok;
}

void GameData_Free()
{
    TimeLine_FreeAll();
    Path_Init();
    // Sprites, textures and the texture lists point into the block.
    Sprite_Shutdown();
    TextureGroup_FreeAll();
    TextureHandle_Reset();
    Texture_FreeAll();
    g.link = CompiledGameLink{};
    g.hasLink = false;
    g.debugBlock.clear();
    g.debugBlock.shrink_to_fit();
    g.debugInfo = g.debugScripts = g.debugInstances = nullptr;
    g.debugInstancesLength = 0;
    g.block.clear();
    ResetPassState();
}

const std::string& GameData_LastError() { return g.lastError; }
uint8_t* GameData_Data() { return g.block.empty() ? nullptr : g.block.data(); }
uint32_t GameData_Size() { return static_cast<uint32_t>(g.block.size()); }

bool GameData_ContainsPointer(const void* p)
{
    if (g.block.empty() || !p) return false;
    auto* b = static_cast<const uint8_t*>(p);
    return b >= g.block.data() && b < g.block.data() + g.block.size();
}

const char* GameData_GameFile() { return g.firstGameFile.c_str(); }
int GameData_StringCount() { return static_cast<int>(g.strings.size()); }

const char* GameData_String(int index)
{
    if (index < 0 || size_t(index) >= g.strings.size() || g.strings[index] == 0 || g.block.empty()) return nullptr;
    return reinterpret_cast<const char*>(g.block.data() + g.strings[index]);
}

CompiledGameLink* GameData_Link() { return g.hasLink ? &g.link : nullptr; }
int GameData_FunctionCount() { return g.hasLink ? g.link.functionCount : 0; }
TraceFrame** GameData_TraceHead() { return g.hasLink ? g.link.traceHead : nullptr; }
bool GameData_HasCode() { return g.hasCode; }

int GameData_CodeCount() { return static_cast<int>(g.code.count); }

bool GameData_CodeEntry(int index, GameDataCodeEntry* out)
{
    if (index < 0 || uint32_t(index) >= g.code.count || g.block.empty()) return false;
    const uint32_t entry = g.code.offsets[size_t(index)];
    if (entry == 0) return false;
    const uint8_t* base = g.block.data();
    auto u32 = [&](uint32_t at) { return LoadU32(base + at); };
    out->name = u32(entry) != 0 ? reinterpret_cast<const char*>(base + u32(entry)) : nullptr;
    out->size = u32(entry + 4);
    uint32_t start = entry + 8;
    if (FormatAtLeast15()) {
        start = entry + 12 + u32(entry + 12);
        out->locals = uint16_t(u32(entry + 8) & 0xFFFF);
        out->argWord = uint16_t(u32(entry + 8) >> 16);
        out->entryOffset = u32(entry + 16);
    }
    out->bytecode = base + start;
    return true;
}

const uint8_t* GameData_Variables(uint32_t* words)
{
    if (words) *words = g.variWords;
    return g.variPayload && !g.block.empty() ? g.block.data() + g.variPayload : nullptr;
}

uint32_t GameData_TexturePageOffset(uint32_t* length)
{
    if (length) *length = g.tpagLength;
    return g.tpagPayload;
}

int GameData_TextureCount() { return static_cast<int>(g.textures.size()); }
int GameData_TextureId(int index) { return index >= 0 && size_t(index) < g.textures.size() ? g.textures[index] : -1; }

const uint8_t* GameData_DebugInfo() { return g.debugInfo; }
const std::vector<uint8_t>& GameData_DebugFileBytes() { return g.debugBlock; }
const uint8_t* GameData_DebugScripts() { return g.debugScripts; }
const uint8_t* GameData_DebugInstances(uint32_t* length)
{
    if (length) *length = g.debugInstancesLength;
    return g.debugInstances;
}

bool DebugFile_Read(uint8_t* data, uint32_t length)
{
    g.debugInfo = g.debugScripts = g.debugInstances = nullptr;
    g.debugInstancesLength = 0;
    if (!CheckContainer(data, length, false)) return false;
    ChunkInfo info{};
    for (ChunkWalk walk(data, length); walk.Next(info);) {
        g_pStartupLog->Output("Process Chunk: %s   %d\n", info.tag, static_cast<int>(info.length));
        if (info.length < 4) continue;
        if (std::strcmp(info.tag, "DBGI") == 0)
            g.debugInfo = data + info.payload + 4;
        else if (std::strcmp(info.tag, "SCPT") == 0)
            g.debugScripts = data + info.payload + 4;
        else if (std::strcmp(info.tag, "INST") == 0) {
            g.debugInstances = data + info.payload + 4;
            g.debugInstancesLength = uint32_t(data[info.payload]) | uint32_t(data[info.payload + 1]) << 8 |
                                     uint32_t(data[info.payload + 2]) << 16 | uint32_t(data[info.payload + 3]) << 24;
            if (g.debugInstancesLength > (info.length - 4) / 4) {
                g.debugInstances = nullptr;
                g.debugInstancesLength = 0;
                return SetError("chunk INST: count runs past the end of the chunk");
            }
        }
    }
    return true;
}
