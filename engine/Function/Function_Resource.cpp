// The resource family's registration, the lookups of assets by name, the
// conventions its families share, and the texture and texture-group built-ins.
#include "Function/Function_Resource.h"

#include "Background/Background_Main.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Script.h"
#include "Code/RefArray.h"
#include "Font/Font_Main.h"
#include "Function/Function_ResourceInternal.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/Graphics_Shader.h"
#include "Graphics_API/TexturesM.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Path/Path_Main.h"
#include "Room/Room_Main.h"
#include "Sound/Audio.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Main.h"
#include "Timeline/Timeline_Main.h"

#include <string>
#include <vector>

namespace {

// Answers game code's questions about assets by name and about textures, and drives the prefetch
// and flush of textures singly or by group. The texture built-ins write a default into result
// first, so an early return still leaves a defined answer. A texture argument passes through
// GroupArgument, which separates names from ids, and then TextureOf and Residency reach the device
// texture. The Resource_ functions outside the namespace give the other families the same
// conventions, and InitFunctions_Resource calls the registration of each family. The debug level
// is the one state kept here: F_TextureDebugMessages sets it and Report reads it.
int32_t g_TextureDebugLevel = 0;

// ---- Asset lookup by name --------------------------------------------------

BUILTIN(F_AssetGetIndex)
{
    // The asset tables in their fixed order, then the built-in constants from
    // the latest: the constant's value is copied whatever its kind.
    Constant_Lookup(KTGetString(args, 0), &result);
}

// Asks each registry in turn and stops at the first that knows the name, giving the kind's number
// and not the asset's index.
BUILTIN(F_AssetGetType)
{
    // Set before the search, so a name that no table holds leaves -1.
    Result_Real(result, -1);
    const char* name = KTGetString(args, 0);
    struct Lookup
    {
        int (*find)(const char*);
        int kind;
    };
    // The order decides a name shared by two kinds: an object and a sprite of the same name give
    // 0. The numbers are what game code receives, not positions, so scripts (6) may stand after
    // timelines (8). Sounds take two rows because two registries can hold them, both answering 2.
    const Lookup order[] = {
        {Object_FindByName, 0},     {Sprite_FindByName, 1}, {Sound_FindByName, 2},   {Audio_FindByName, 2},
        {Background_FindByName, 4}, {Path_FindByName, 5},   {Font_FindByName, 7},    {TimeLine_FindByName, 8},
        {Script_FindByName, 6},     {Room_FindByName, 3},   {Shader_FindByName, 10},
    };
    for (const Lookup& l : order) {
        // Index 0 is a valid asset, so only a negative index means not found.
        if (l.find(name) >= 0) {
            Result_Real(result, l.kind);
            return;
        }
    }
}

// ---- Textures and texture groups --------------------------------------------

DeviceTexture* TextureOf(int32_t id)
{
    TextureEntry* entry = Texture_GetEntry(id);
    // An entry not in use counts as no texture, so callers have a single null to test for both
    // cases.
    return (entry != nullptr && entry->inUse) ? entry->texture : nullptr;
}

bool IsResident(int32_t id)
{
    const DeviceTexture* t = TextureOf(id);
    // An id without a texture is simply not resident; no error is raised for it.
    return t != nullptr && (t->flags & DT_MADE) != 0;
}

void Residency(int32_t id, bool prefetch)
{
    DeviceTexture* t = TextureOf(id);
    // An unknown id is passed over in silence, which lets a group's loop carry on with its other
    // members.
    if (t == nullptr) return;
    if (prefetch)
        DeviceTexture_Prefetch(t);
    else
        DeviceTexture_Flush(t);
}

// A String argument names a texture group; anything else is a texture id.
// The group when named (null with the diagnostic when none has that name).
bool GroupArgument(const RValue* args, const char* builtin, TextureGroup** group)
{
    *group = nullptr;
    // False means the argument is an id. True with a null group means a name that matched nothing,
    // and callers must stop there rather than read the string as a number.
    if (args[0].Kind() != RValueKind::String) return false;
    const char* name = KTGetString(args, 0);
    *group = TextureGroup_FindByName(name);
    if (*group == nullptr) g_pDebugConsole->Output("%s(): Texture group %s not found\n", builtin, name);
    return true;
}

BUILTIN(F_TextureIsReady)
{
    Result_Real(result, 0);
    TextureGroup* group = nullptr;
    if (GroupArgument(args, "texture_is_ready", &group)) {
        if (group == nullptr) return;
        // One member that is not resident settles the answer: of three textures with the second
        // missing, the loop returns at i = 1 and leaves 0. A group with no textures runs no pass
        // and gives 1.
        for (int32_t i = 0; i < group->textureCount; ++i)
            if (!IsResident(group->members[i])) return;
        Result_Real(result, 1);
        return;
    }
    Result_Real(result, IsResident(KTGetInt32(args, 0)) ? 1 : 0);
}

void GroupResidency(RValue& result, RValue* args, const char* builtin, bool prefetch)
{
    // Nothing later overwrites this -1, so the value tells game code nothing about whether the
    // texture or group was found.
    Result_Real(result, -1);
    TextureGroup* group = nullptr;
    if (GroupArgument(args, builtin, &group)) {
        if (group == nullptr) return;
        for (int32_t i = 0; i < group->textureCount; ++i)
            Residency(group->members[i], prefetch);
        return;
    }
    Residency(KTGetInt32(args, 0), prefetch);
}

BUILTIN(F_TexturePrefetch) { GroupResidency(result, args, "texture_prefetch", true); }
BUILTIN(F_TextureFlush) { GroupResidency(result, args, "texture_flush", false); }

enum class GroupList
{
    Textures,
    Sprites,
    Fonts,
    Tilesets,
};

void GroupMembers(RValue& result, int argc, RValue* args, GroupList list, const char* builtin)
{
    if (argc != 1) {
        Result_Real(result, -1);
        std::string message = std::string(builtin) + "() - needs the name of the texture group";
        Error_Show(message.c_str(), false);
        return;
    }
    // The ids are gathered here before result is touched, so an unknown group and an empty one
    // both arrive below as an empty vector.
    std::vector<int32_t> members;
    if (const TextureGroup* g = TextureGroup_FindByName(KTGetString(args, 0))) {
        switch (list) {
        case GroupList::Textures:
            // With a null members array the count is taken as 0 whatever textureCount says, which
            // keeps the range empty.
            members.assign(g->members, g->members + (g->members != nullptr ? g->textureCount : 0));
            break;
        case GroupList::Sprites:
            for (int32_t i = 0; i < g->spriteCount; ++i)
                members.push_back(TextureGroup_ListEntry(g->sprites, g->spriteCount, i));
            break;
        case GroupList::Fonts:
            for (int32_t i = 0; i < g->fontCount; ++i)
                members.push_back(TextureGroup_ListEntry(g->fonts, g->fontCount, i));
            break;
        case GroupList::Tilesets:
            for (int32_t i = 0; i < g->tilesetCount; ++i)
                members.push_back(TextureGroup_ListEntry(g->tilesets, g->tilesetCount, i));
            break;
        }
    }
    // The old value has to be released before kind and pRefArray are overwritten, or what it held
    // would be lost.
    RValue_Free(&result);
    result.kind = static_cast<uint32_t>(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // An unknown group still gives an array with its one (empty) row.
    if (members.empty()) {
        // Storing a dummy element makes the row exist. Its items are then freed while m_length
        // still counts them, and the length drops to 0 last.
        const RValue none = RValue_Real(0);
        RValue_ArraySetElement(&result, &none, 0);
        RefArrayRow& row = result.pRefArray->m_pRows[0];
        for (int32_t i = 0; i < row.m_length; ++i)
            RValue_Free(&row.m_pItems[i]);
        row.m_length = 0;
        return;
    }
    // Stored from the highest index down, so the row can reach its full length on the first store:
    // three members go in as 2, 1, 0.
    for (int i = static_cast<int>(members.size()) - 1; i >= 0; --i) {
        const RValue v = RValue_Real(members[size_t(i)]);
        RValue_ArraySetElement(&result, &v, i);
    }
}

BUILTIN(F_TexturegroupGetTextures)
{
    GroupMembers(result, argc, args, GroupList::Textures, "texturegroup_get_textures");
}
BUILTIN(F_TexturegroupGetSprites) { GroupMembers(result, argc, args, GroupList::Sprites, "texturegroup_get_sprites"); }
BUILTIN(F_TexturegroupGetFonts) { GroupMembers(result, argc, args, GroupList::Fonts, "texturegroup_get_fonts"); }
BUILTIN(F_TexturegroupGetTilesets)
{
    GroupMembers(result, argc, args, GroupList::Tilesets, "texturegroup_get_tilesets");
}

BUILTIN(F_TextureDebugMessages)
{
    // Kept as given, without a range check: a negative level is not 0, so group textures are
    // reported, but it is not above 1 either.
    g_TextureDebugLevel = KTGetInt32(args, 0);
    Result_Real(result, -1);
}

void Report(const DeviceTexture* texture, const char* what)
{
    // A textureId of -1 belongs to no table entry, so there is no group to look for.
    if (texture == nullptr || g_TextureDebugLevel == 0 || texture->textureId == -1) return;
    if (const TextureGroup* g = TextureGroup_FindContaining(texture->textureId)) {
        g_pOutputConsole->Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                                 g->name != nullptr ? g->name : "", texture->textureId, texture->width,
                                 texture->height);
    } else if (g_TextureDebugLevel > 1) {
        g_pOutputConsole->Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                                 texture->textureId, texture->width, texture->height);
    }
}

}  // namespace

// ---- Shared conventions ----------------------------------------------------------

void Resource_SetName(RValue& result, const char* name)
{
    // Null is an accepted input, so callers can hand over a registry's name pointer without
    // testing it.
    RValue_SetString(&result, name != nullptr ? name : "<undefined>");
}

BUILTIN(F_ResourceUnsupported)
{
    Result_Real(result, -1);
    g_pDebugConsole->Output("unsupported function\n");
}

BUILTIN(F_ResourceEmpty) { Result_Real(result, 0); }

void Resource_TextureResidency(int32_t handle, bool prefetch)
{
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    // A handle resolves to a page entry or to a plain texture id. When there is an entry, its
    // texture field is the id to act on.
    if (!TextureHandle_Resolve(handle, &entry, &id)) return;
    Residency(entry != nullptr ? entry->texture : id, prefetch);
}

void Resource_ForEachIndex(RValue& result, int argc, RValue* args, const char* prefix, const char* what,
                           const char* kind, bool (*exists)(int32_t), void (*each)(int32_t index, const char* prefix))
{
    // Stays -1 only when the array itself is unusable. Bad entries are reported and skipped, and
    // the result is still 0: for an array of 3, a string and 99, where only 3 exists, each runs
    // once and two messages appear.
    Result_Real(result, -1);
    if (argc < 1 || args[0].Kind() != RValueKind::Array) {
        g_pDebugConsole->Output("%sparameter should be array of %s indices\n", prefix, what);
        return;
    }
    RefArray* array = args[0].pRefArray;
    // The null tests must come before the reads of m_pRows[0] below, and an array of more than one
    // row is refused.
    if (array == nullptr || array->m_pRows == nullptr || array->m_rowCount != 1) {
        g_pDebugConsole->Output("%sarray parameter invalid\n", prefix);
        return;
    }
    for (int32_t i = 0; i < array->m_pRows[0].m_length; ++i) {
        const RValue& element = array->m_pRows[0].m_pItems[i];
        if (element.Kind() != RValueKind::Number) {
            g_pDebugConsole->Output("%sarray entry %d has wrong type\n", prefix, i);
            continue;
        }
        const int32_t index = KTGetInt32(&element, 0);
        if (!exists(index)) {
            g_pDebugConsole->Output("%s%s %d not found\n", prefix, kind, index);
            continue;
        }
        each(index, prefix);
    }
    Result_Real(result, 0);
}

int32_t Texture_GetDebugLevel() { return g_TextureDebugLevel; }
void Texture_ReportFlushed(const DeviceTexture* texture) { Report(texture, "flushed"); }
void Texture_ReportUnpacked(const DeviceTexture* texture) { Report(texture, "unpacked"); }

void Resource_RegisterTextures()
{
    // The flag is read once, at registration, so the game header must be loaded by then. Without
    // it none of these names is registered.
    if (!g_GameInfo.newerModel) return;
    FUNCTION_REGISTER("texture_is_ready", F_TextureIsReady, 1);
    FUNCTION_REGISTER("texture_prefetch", F_TexturePrefetch, 1);
    FUNCTION_REGISTER("texture_flush", F_TextureFlush, 1);
    FUNCTION_REGISTER("texturegroup_get_textures", F_TexturegroupGetTextures, 1);
    FUNCTION_REGISTER("texturegroup_get_sprites", F_TexturegroupGetSprites, 1);
    FUNCTION_REGISTER("texturegroup_get_fonts", F_TexturegroupGetFonts, 1);
    FUNCTION_REGISTER("texturegroup_get_tilesets", F_TexturegroupGetTilesets, 1);
    FUNCTION_REGISTER("texture_debug_messages", F_TextureDebugMessages, 1);
}

void InitFunctions_Resource()
{
    Resource_RegisterSprites();
    Resource_RegisterBackgrounds();
    Resource_RegisterTextures();
    Resource_RegisterSounds();
    Resource_RegisterFonts();
    Resource_RegisterScripts();
    Resource_RegisterPaths();
    Resource_RegisterTimelines();
    Resource_RegisterObjects();
    Resource_RegisterRooms();
    FUNCTION_REGISTER("asset_get_index", F_AssetGetIndex, 1);
    FUNCTION_REGISTER("asset_get_type", F_AssetGetType, 1);
}
