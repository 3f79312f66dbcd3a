// The path table and the PATH chunk.
#include "Path/Path_Main.h"

#include "Code/Code_Error.h"
#include "Path/Path_Class.h"
#include "Runner/Runner_Reader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Holds the game's paths in one vector, where a slot's position is its path index. Loading fills a
// separate vector and moves it into the table only after the last record has been read, so a
// damaged chunk leaves the previous table as it was. The editing functions look a path up through
// Path_Get, which covers both a bad index and an emptied slot. Each CPath lives on the heap, so
// its pointer survives growth of the vector and ends when its slot is deleted or the table is
// replaced.
struct PathSlot
{
    std::unique_ptr<CPath> path;
    std::string name;
};

struct PathState
{
    std::vector<PathSlot> slots;
};
PathState s_paths;

std::string NewName(int index)
{
    char name[256];
    std::snprintf(name, sizeof name, "__newpath%d", index);
    return name;
}

}  // namespace

void Path_Init() { Path_FreeAll(); }

void Path_FreeAll() { s_paths = PathState{}; }

bool Path_LoadChunk(ChunkReader& chunk)
{
    AssetTable table;
    if (!chunk.ReadAssetTableReported(table, 20)) return false;
    std::vector<PathSlot> slots(table.count);
    for (uint32_t i = 0; i < table.count; ++i) {
        const uint32_t at = table.offsets[i];
        // A zero offset marks an unused index. Its slot stays empty, so the later paths keep their
        // numbers.
        if (at == 0) continue;
        auto path = std::make_unique<CPath>();
        const char* name = chunk.StringAt(at);
        if (!path->LoadFromChunk(chunk, at) || !chunk.Ok()) {
            // Fail is called only while the reader is still good, so a message it has already
            // recorded is kept.
            if (chunk.Ok()) chunk.Fail("path %u is damaged", i);
            return false;
        }
        slots[i].path = std::move(path);
        slots[i].name = name != nullptr ? name : "";
    }
    s_paths.slots = std::move(slots);
    return true;
}

int Path_Add()
{
    const int index = int(s_paths.slots.size());
    PathSlot slot;
    slot.path = std::make_unique<CPath>();
    slot.name = NewName(index);
    s_paths.slots.push_back(std::move(slot));
    return index;
}

int Path_Duplicate(int index)
{
    CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    const int added = int(s_paths.slots.size());
    PathSlot slot;
    slot.path = std::make_unique<CPath>();
    slot.path->Assign(*source);
    slot.name = NewName(added);
    s_paths.slots.push_back(std::move(slot));
    return added;
}

bool Path_Assign(int target, int source)
{
    CPath* from = Path_Get(source);
    // The source must exist, but the target only has to be in range: an emptied slot gets a new
    // CPath below. The target's name is not changed.
    if (from == nullptr || target < 0 || target >= Path_Count()) return false;
    if (target == source) {
        Error_ReportRuntime("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    PathSlot& slot = s_paths.slots[size_t(target)];
    if (!slot.path) slot.path = std::make_unique<CPath>();
    slot.path->Assign(*from);
    return true;
}

bool Path_Delete(int index)
{
    if (!Path_Exists(index)) return false;
    s_paths.slots[size_t(index)] = PathSlot{};
    return true;
}

CPath* Path_Get(int index)
{
    if (index < 0 || index >= Path_Count()) return nullptr;
    return s_paths.slots[size_t(index)].path.get();
}

bool Path_Exists(int index) { return Path_Get(index) != nullptr; }

// The returned text belongs to the slot, so use it before the table changes: adding a path can
// move the strings.
const char* Path_GetName(int index)
{
    if (!Path_Exists(index)) return "<undefined>";
    return s_paths.slots[size_t(index)].name.c_str();
}

int Path_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (size_t i = 0; i < s_paths.slots.size(); ++i)
        if (s_paths.slots[i].path && s_paths.slots[i].name == name) return int(i);
    return -1;
}

int Path_Count() { return int(s_paths.slots.size()); }

int Path_CountUsed()
{
    int used = 0;
    for (const PathSlot& slot : s_paths.slots)
        if (slot.path) ++used;
    return used;
}
