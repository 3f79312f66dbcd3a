// Reads the extensions chunk into the package registry.
#include "Extension/Extension_Load.h"

#include "Extension/Extension_Main.h"

// Rebuilds the package registry from the chunk by following offset tables from packages to files
// to functions. The chunk is kept first, then the old registry is cleared and refilled;
// Extension_Prepare works on the result later. A failure part way returns false and leaves what
// was read so far in the registry.
KeptChunk g_ExtensionChunk;

namespace {

// A missing string becomes an empty one; present lets the caller tell the two apart.
std::string Text(ChunkReader& chunk, uint32_t refOffset, bool* present = nullptr)
{
    const char* text = chunk.StringAt(refOffset);
    if (present) *present = text != nullptr;
    return text ? text : "";
}

}  // namespace

bool Extension_LoadChunk(ChunkReader& chunk)
{
    if (!KeepAssetChunk(chunk, g_ExtensionChunk)) return false;
    Extension_Reset();
    std::vector<CExtensionPackage*>& packages = Extension_Packages();
    for (uint32_t i = 0; i < g_ExtensionChunk.table.count; ++i) {
        const uint32_t at = g_ExtensionChunk.table.offsets[i];
        if (at == 0) {
            // A zero offset keeps an empty slot, so package indexes still match the table.
            packages.push_back(nullptr);
            continue;
        }
        auto* package = new CExtensionPackage;
        // Registered before its fields are read, so Extension_Reset can free it even after an
        // early return.
        packages.push_back(package);
        package->name = Text(chunk, at, &package->hasName);
        const uint32_t fileCount = chunk.U32(at + 12);
        // The count is checked against the chunk before it sizes the vector.
        if (!chunk.CheckRange(at + 16, fileCount, 4)) return false;
        package->files.resize(fileCount);
        for (uint32_t j = 0; j < fileCount; ++j) {
            const uint32_t fileAt = chunk.U32(at + 16 + 4 * j);
            if (fileAt == 0) continue;
            CExtensionFile& file = package->files[j];
            file.fileName = Text(chunk, fileAt);
            file.finalName = Text(chunk, fileAt + 4);
            file.initName = Text(chunk, fileAt + 8);
            file.kind = chunk.I32(fileAt + 12);
            const uint32_t functionCount = chunk.U32(fileAt + 16);
            if (!chunk.CheckRange(fileAt + 20, functionCount, 4)) return false;
            file.functions.resize(functionCount);
            for (uint32_t k = 0; k < functionCount; ++k) {
                const uint32_t fnAt = chunk.U32(fileAt + 20 + 4 * k);
                if (fnAt == 0) continue;
                CExtensionFunction& fn = file.functions[k];
                fn.name = Text(chunk, fnAt, &fn.hasName);
                fn.id = chunk.I32(fnAt + 4);
                fn.kind = chunk.I32(fnAt + 8);
                fn.returnType = chunk.I32(fnAt + 12);
                fn.externalName = Text(chunk, fnAt + 16);
                const int32_t argCount = chunk.I32(fnAt + 20);
                // The sign is tested first, because the cast would turn a negative count into a
                // huge one.
                if (argCount < 0 || !chunk.CheckRange(fnAt + 24, uint32_t(argCount), 4)) {
                    return chunk.Fail("extension function record with a bad argument count");
                }
                fn.argCount = argCount;
                // At most 16 types are stored, though argCount keeps the full number.
                for (int32_t a = 0; a < argCount && a < 16; ++a) fn.argTypes[a] = chunk.I32(fnAt + 24 + 4 * uint32_t(a));
            }
            if (!chunk.Ok()) return false;
        }
    }
    return chunk.Ok();
}
