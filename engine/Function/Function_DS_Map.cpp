// The map built-ins (ds_map_), the operations native code fills maps with,
// and the machine-bound map files.
#include "Function/Function_DS_Map.h"

#include "Base/Base64.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/Code_Error.h"
#include "Function/Function_DS_Internal.h"
#include "Function/Function_Json.h"
#include "IO/LoadSave.h"
#include "Support/Support_Digest.h"

#include "host/os/System.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns script calls on maps into operations on the CDS_Map objects of the shared registry. A
// typical built-in takes DsMutex, finds the map by the id in its first argument and passes the key
// and value on. Nested lists and maps first go through NestedId, which refuses an id that would
// close an ownership loop. The secure functions store a map as machine key plus Base64 JSON and
// load it only where the key matches. Native fillers build an argument array and call the same
// built-ins, except the Direct ones, which add to the map themselves.
CDS_Map* MapArg(const RValue* args, int index) { return DS_ArgFind(DS_Registry.maps, args, index); }

// ---- Machine-bound files ----------------------------------------------------------

constexpr size_t kKeyLength = 80;

// The map's stored form: the machine key, then the Base64 of its JSON text and that text's NUL.
std::string SecureText(int mapId)
{
    std::string json;
    // A map that cannot be turned into text is stored as an empty object, so a save still writes a
    // complete stored form.
    if (!Json_MapToText(mapId, json)) json = "{ }";
    const std::vector<uint8_t> bytes(json.c_str(), json.c_str() + json.size() + 1);
    // Four characters for each started group of three bytes, plus a terminator. "{ }" with its NUL
    // is 4 bytes, so (4 + 2) / 3 = 2 groups and 4 * 2 + 1 = 9 characters.
    std::string base64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    Base64_Encode(bytes.data(), bytes.size(), base64.data());
    // Cuts the string at the encoder's terminator; otherwise spare NULs would become part of the
    // stored text and its size.
    base64.resize(std::strlen(base64.c_str()));
    char* key = DS_SecureMachineKey();
    std::string text = std::string(key) + base64;
    delete[] key;
    return text;
}

// The new map of a stored form, or -1.
int SecureLoad(const uint8_t* data, size_t size)
{
    // The key has a fixed length, so anything shorter cannot hold one. The check comes before the
    // comparison and before substr, which throws when its start lies past the end.
    if (size < kKeyLength) return -1;
    std::string stored(reinterpret_cast<const char*>(data), size);
    if (!DS_SecureKeyMatches(stored.c_str())) return -1;
    const std::string base64 = stored.substr(kKeyLength);
    // One byte more than the decoded length, kept back from the decoder by the size - 1 below, so
    // the terminator at json[n] has room even when the output is full.
    std::vector<uint8_t> json(Base64_DecodedLength(base64.c_str()) + 1, 0);
    const size_t n = Base64_Decode(base64.c_str(), json.data(), json.size() - 1);
    json[n] = 0;
    return Json_TextToMap(reinterpret_cast<const char*>(json.data()), -1);
}

// ---- Built-ins ----------------------------------------------------------------------

BUILTIN(F_DsMapCreate)
{
    DS_LockGuard lock;
    // A bucket count is taken only when exactly one argument is passed; any other call gets 256.
    Result_Real(result, DS_MapCreate(argc == 1 ? KTGetInt32(args, 0) : 256));
}

BUILTIN(F_DsMapDestroy)
{
    DS_LockGuard lock;
    const int id = KTGetInt32(args, 0);
    // Only ids outside the table are reported. An id inside it whose map is already gone passes
    // this test, and Release then returns null, so destroying the same map twice does nothing the
    // second time.
    if (id < 0 || id >= DS_Registry.maps.count) {
        DS_ReportMissing();
        return;
    }
    DS_MapDestroyById(id);
}

BUILTIN(F_DsMapClear)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) map->Clear();
}

BUILTIN(F_DsMapCopy)
{
    DS_LockGuard lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    // The source is looked up only once the target is known to exist, so a call with two bad ids
    // stops at the first.
    if (CDS_Map* source = MapArg(args, 1)) map->Assign(source);
}

BUILTIN(F_DsMapSize)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) Result_Real(result, map->Size());
}

BUILTIN(F_DsMapEmpty)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) Result_Real(result, map->Empty() ? 1 : 0);
}

BUILTIN(F_DsMapExists)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) Result_Real(result, map->Exists(&args[1]) ? 1 : 0);
}

BUILTIN(F_DsMapAdd)
{
    DS_LockGuard lock;
    // The 0 goes in before the lookup, so a missing map still gives a number; F_DsMapSize, by
    // contrast, leaves the result untouched.
    Result_Real(result, 0);
    if (CDS_Map* map = MapArg(args, 0)) Result_Real(result, map->Add(&args[1], &args[2]) ? 1 : 0);
}

BUILTIN(F_DsMapSet)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) map->Set(&args[1], &args[2]);
}

BUILTIN(F_DsMapSetPre)
{
    DS_LockGuard lock;
    // The result is the new value and is set before the lookup, so the expression has this value
    // even when the map does not exist.
    result = args[2];
    if (CDS_Map* map = MapArg(args, 0)) map->Set(&args[1], &args[2]);
}

BUILTIN(F_DsMapSetPost)
{
    DS_LockGuard lock;
    // Here the result slot is handed to Set, so without a map it stays as it was, unlike in
    // F_DsMapSetPre.
    if (CDS_Map* map = MapArg(args, 0)) map->Set(&args[1], &args[2], &result);
}

// The nested id of a nesting built-in, checked; -1 after its report.
int NestedId(const RValue* value, bool plainOnly, bool isMap, int targetMap)
{
    // The add functions demand a kind of exactly Number: an integer kind, a string or a number
    // carrying an ownership mark is turned away before any conversion.
    if (plainOnly && value->kind != uint32_t(RValueKind::Number)) {
        Error_ReportRuntime(isMap ? "Invalid map index for value" : "Invalid list index for value", false);
        return -1;
    }
    // The add path drops the fraction, so 3.9 names structure 3. The replace path reads value as a
    // one-element argument array.
    const int id = plainOnly ? Real_TruncInt32(value->val) : KTGetInt32(value, 0);
    // Only replacing with a map has its own message for this case. The add path relies on the
    // cycle check below, which also catches a map put into itself because Reaches starts by
    // comparing the two ends.
    if (!plainOnly && isMap && id == targetMap) {
        Error_ReportRuntime("Unable to use same map for replace", false);
        return -1;
    }
    // Maps and lists are numbered in separate tables, so id 4 can exist in both; isMap decides
    // which one is asked.
    const bool exists = isMap ? DS_MapGetById(id) != nullptr : DS_Registry.lists.Get(id) != nullptr;
    if (!exists) {
        Error_ReportRuntime(isMap ? "Invalid map index for value" : "Invalid list index for value", false);
        return -1;
    }
    // A map that owned itself, or a structure owning it, would destroy itself when cleared.
    if (DS_OwnershipWouldCycle(DS_KIND_MAP, targetMap, isMap ? DS_KIND_MAP : DS_KIND_LIST, id)) {
        Error_ReportRuntime(isMap ? "Invalid map index for value" : "Invalid list index for value", false);
        return -1;
    }
    return id;
}

void AddNested(RValue& result, RValue* args, bool isMap)
{
    // Held from the id check to the add, so the nested structure cannot be released by another
    // thread in between.
    DS_LockGuard lock;
    Result_Real(result, 0);
    const int target = KTGetInt32(args, 0);
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    const int id = NestedId(&args[2], true, isMap, target);
    if (id < 0) return;
    // Built from the checked id, not from the argument, so a passed 3.9 is stored as 3. The mark
    // in kind makes the map the owner of the structure.
    RValue v = RValue_Real(id);
    v.kind |= isMap ? DS_MARK_MAP : DS_MARK_LIST;
    Result_Real(result, map->Add(&args[1], &v) ? 1 : 0);
}

void ReplaceNested(RValue& result, RValue* args, bool isMap)
{
    DS_LockGuard lock;
    Result_Real(result, 0);
    const int target = KTGetInt32(args, 0);
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    if (NestedId(&args[2], false, isMap, target) < 0) return;
    RValue v = args[2];
    // Clears the top four bits of kind before setting the mark. This is done on a local copy, so
    // the caller's argument stays unmarked; the copy is freed after Replace.
    v.kind = (v.kind & 0x0FFFFFFFu) | (isMap ? DS_MARK_MAP : DS_MARK_LIST);
    Result_Real(result, map->Replace(&args[1], &v) ? 1 : 0);
    RValue_Free(&v);
}

BUILTIN(F_DsMapAddList) { AddNested(result, args, false); }
BUILTIN(F_DsMapAddMap) { AddNested(result, args, true); }
BUILTIN(F_DsMapReplaceList) { ReplaceNested(result, args, false); }
BUILTIN(F_DsMapReplaceMap) { ReplaceNested(result, args, true); }

BUILTIN(F_DsMapReplace)
{
    DS_LockGuard lock;
    Result_Real(result, 0);
    if (CDS_Map* map = MapArg(args, 0)) Result_Real(result, map->Replace(&args[1], &args[2]) ? 1 : 0);
}

BUILTIN(F_DsMapDelete)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) map->Delete(&args[1]);
}

BUILTIN(F_DsMapFindValue)
{
    DS_LockGuard lock;
    CDS_Map* map = MapArg(args, 0);
    if (map == nullptr) return;
    // A missing key leaves the result untouched, just as a missing map does.
    if (CDS_MapEntry* e = map->Find(&args[1])) DS_ResultCopy(result, &e->m_value);
}

void ResultKey(RValue& result, const CDS_MapEntry* e)
{
    // A null entry means the search found no key, as when stepping past either end or asking an
    // empty map; the result is then left alone.
    if (e != nullptr) DS_ResultCopy(result, &e->m_key);
}

BUILTIN(F_DsMapFindFirst)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) ResultKey(result, map->FindFirst());
}

BUILTIN(F_DsMapFindLast)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) ResultKey(result, map->FindLast());
}

BUILTIN(F_DsMapFindNext)
{
    DS_LockGuard lock;
    // The step starts from a key and not from a stored position, so no iterator state is kept
    // between calls.
    if (CDS_Map* map = MapArg(args, 0)) ResultKey(result, map->FindNext(&args[1]));
}

BUILTIN(F_DsMapFindPrevious)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) ResultKey(result, map->FindPrevious(&args[1]));
}

BUILTIN(F_DsMapWrite)
{
    DS_LockGuard lock;
    if (CDS_Map* map = MapArg(args, 0)) DS_ResultText(result, map->WriteToString());
}

BUILTIN(F_DsMapRead)
{
    DS_LockGuard lock;
    const std::string text = KTGetString(args, 1);
    const bool legacy = DS_LegacyArg(argc, args);
    if (CDS_Map* map = MapArg(args, 0)) map->ReadFromString(text.c_str(), legacy);
}

// 0 when the whole file reached the disk, -1 when it did not (the old file stays).
BUILTIN(F_DsMapSecureSave)
{
    // This built-in does not take DsMutex itself, so the disk write does not hold up other users
    // of the registry.
    const int id = KTGetInt32(args, 0);
    const std::string name = KTGetString(args, 1);
    const std::string text = SecureText(id);
    Result_Real(result, LoadSave_WriteSaveFile(name.c_str(), text.data(), text.size()) ? 0 : -1);
}

BUILTIN(F_DsMapSecureLoad)
{
    // Set first so that each early return, and a file with another machine's key, ends as -1.
    Result_Real(result, -1);
    std::string path;
    LoadSave_ResolveWritePath(path, KTGetString(args, 0));
    std::vector<uint8_t> bytes;
    if (!LoadSave_ReadWholeFile(path, bytes)) return;
    Result_Real(result, SecureLoad(bytes.data(), bytes.size()));
}

BUILTIN(F_DsMapSecureSaveBuffer)
{
    const int id = KTGetInt32(args, 0);
    const int buffer = KTGetInt32(args, 1);
    RValue text;
    RValue_MakeString(&text, SecureText(id).c_str());
    // The result is whatever the buffer write returns, not the 0 or -1 of the file version.
    Result_Real(result, Buffer_WriteById(buffer, eBuffer_Text, &text));
    RValue_Free(&text);
}

BUILTIN(F_DsMapSecureLoadBuffer)
{
    Result_Real(result, -1);
    IBuffer* b = Buffer_GetById(KTGetInt32(args, 0));
    if (b == nullptr) return;
    std::vector<uint8_t> bytes(kKeyLength);
    // The key is read by itself first, and a buffer with fewer than 80 bytes left ends here with
    // -1.
    if (b->ReadBlock(bytes.data(), 1, int64_t(kKeyLength)) != int64_t(kKeyLength)) return;
    // The stored form carries no length, so everything up to the end of the used part is taken.
    // With 208 bytes used and the position at 80 after the key, rest is 128.
    const int64_t rest = int64_t(b->UsedSize()) - b->Position();
    if (rest > 0) {
        bytes.resize(kKeyLength + size_t(rest));
        b->ReadBlock(bytes.data() + kKeyLength, 1, rest);
    }
    Result_Real(result, SecureLoad(bytes.data(), bytes.size()));
}

}  // namespace

// ---- The machine key ------------------------------------------------------------------

char* DS_SecureMachineKey()
{
    std::string identity = host::Os_GetMachineId();
    if (identity.empty()) identity = "NOT SUPPORTED";
    // The program's own rule: the character at index 5 (modulo the length)
    // picks the place, and its parity picks the constant it is mixed with.
    const size_t at = 5 % identity.size();
    const unsigned char c = static_cast<unsigned char>(identity[at]);
    // Both operands fit in a byte, so the value is at most 255 and always prints as three digits.
    // For "NOT SUPPORTED", index 5 is 'U' (0x55); 5 is odd, so 0x55 ^ 0xC3 = 0x96, printed as
    // "150".
    const unsigned mixed = c ^ ((at % 2 == 0) ? 0x5Au : 0xC3u);
    char number[16];
    std::snprintf(number, sizeof number, "%03u", mixed);
    const std::string salted = identity.substr(0, at) + number + identity.substr(at);

    SHA1Context first;
    SHA1_Init(&first);
    // The terminating NUL is hashed too, here and in the second digest. Any change to the hashed
    // bytes changes the key, and files saved earlier would no longer load.
    SHA1_Update(&first, salted.c_str(), salted.size() + 1);
    SHA1_Final(&first);
    SHA1Context second;
    SHA1_Init(&second);
    SHA1_Update(&second, number, std::strlen(number) + 1);
    SHA1_Final(&second);

    char* key = new char[kKeyLength + 1];
    for (int i = 0; i < 5; ++i) {
        // Each round fills 16 characters: for i = 1 the first digest's word goes to 16-23 and the
        // second's to 24-31. The size 9 allows eight digits and a NUL, which the next piece
        // overwrites.
        std::snprintf(key + 16 * i, 9, "%08x", first.state[i]);
        std::snprintf(key + 16 * i + 8, 9, "%08x", second.state[i]);
    }
    key[kKeyLength] = '\0';
    return key;
}

bool DS_SecureKeyMatches(const char* stored)
{
    if (stored == nullptr) return false;
    char* key = DS_SecureMachineKey();
    bool same = true;
    // A text that ends early differs at its NUL, where strncmp stops; same is then false and the
    // later pieces, which would lie past the end, are not read.
    for (size_t piece = 0; piece < kKeyLength; piece += 8)
        same = same && std::strncmp(stored + piece, key + piece, 8) == 0;
    delete[] key;
    return same;
}

// ---- Native fillers -----------------------------------------------------------------------

namespace {

// value is taken over.
void CallAdd(const char* name, int mapId, RValue* value)
{
    RValue args[3];
    args[0] = RValue_Real(mapId);
    RValue_MakeString(&args[1], name);
    // Moves the bits without taking another reference. The value is freed below as args[2], so the
    // caller must not free its own copy.
    std::memcpy(static_cast<void*>(&args[2]), value, sizeof(RValue));
    RValue result = RValue_Undefined();
    F_DsMapAdd(result, nullptr, nullptr, 3, args);
    RValue_Free(&result);
    RValue_Free(&args[1]);
    RValue_Free(&args[2]);
}

}  // namespace

void DS_MapAddReal(int mapId, const char* key, double real)
{
    RValue v = RValue_Real(real);
    CallAdd(key, mapId, &v);
}

void DS_MapAddInt(int mapId, const char* key, int32_t value)
{
    RValue v = RValue_Real(value);
    CallAdd(key, mapId, &v);
}

void DS_MapAddInt64(int mapId, const char* key, int64_t value)
{
    // Keeps the 64-bit kind, since a double cannot hold every integer above 2^53.
    RValue v = RValue_Int64(value);
    CallAdd(key, mapId, &v);
}

void DS_MapAddString(int mapId, const char* key, const char* text)
{
    RValue v;
    RValue_MakeString(&v, text != nullptr ? text : "");
    CallAdd(key, mapId, &v);
}

void DS_MapAddList(int mapId, const char* key, int listId)
{
    RValue args[3];
    args[0] = RValue_Real(mapId);
    RValue_MakeString(&args[1], key);
    args[2] = RValue_Real(listId);
    RValue result = RValue_Undefined();
    // Goes through the built-in so that the list gets its checks and its mark, and the map becomes
    // its owner.
    F_DsMapAddList(result, nullptr, nullptr, 3, args);
    RValue_Free(&args[1]);
}

void DS_MapClearById(int mapId)
{
    RValue args[1] = {RValue_Real(mapId)};
    RValue result = RValue_Undefined();
    F_DsMapClear(result, nullptr, nullptr, 1, args);
}

bool DS_MapAddRealDirect(int mapId, const char* key, double real)
{
    DS_LockGuard lock;
    RValue k;
    RValue_MakeString(&k, key);
    RValue v = RValue_Real(real);
    // Skips the built-in and its missing-map report; the id must name a live map, because the
    // looked-up pointer is used at once.
    const bool added = DS_Registry.maps.Get(mapId)->Add(&k, &v);
    RValue_Free(&k);
    return added;
}

bool DS_MapAddStringDirect(int mapId, const char* key, const char* text)
{
    DS_LockGuard lock;
    RValue k;
    RValue_MakeString(&k, key);
    RValue v;
    RValue_MakeString(&v, text != nullptr ? text : "");
    const bool added = DS_Registry.maps.Get(mapId)->Add(&k, &v);
    RValue_Free(&k);
    RValue_Free(&v);
    return added;
}

void DS_RegisterMapBuiltins()
{
    // The last number is the argument count and has to cover the arguments a built-in always
    // reads. Optional ones are found through argc, such as the bucket count here and the legacy
    // flag of ds_map_read.
    Function_Register(NameKey("ds_map_create"), F_DsMapCreate, 0);
    FUNCTION_REGISTER("ds_map_destroy", F_DsMapDestroy, 1);
    FUNCTION_REGISTER("ds_map_clear", F_DsMapClear, 1);
    FUNCTION_REGISTER("ds_map_copy", F_DsMapCopy, 2);
    FUNCTION_REGISTER("ds_map_size", F_DsMapSize, 1);
    FUNCTION_REGISTER("ds_map_empty", F_DsMapEmpty, 1);
    FUNCTION_REGISTER("ds_map_exists", F_DsMapExists, 2);
    FUNCTION_REGISTER("ds_map_add", F_DsMapAdd, 3);
    FUNCTION_REGISTER("ds_map_set", F_DsMapSet, 3);
    FUNCTION_REGISTER("ds_map_set_pre", F_DsMapSetPre, 3);
    FUNCTION_REGISTER("ds_map_set_post", F_DsMapSetPost, 3);
    FUNCTION_REGISTER("ds_map_add_list", F_DsMapAddList, 3);
    FUNCTION_REGISTER("ds_map_add_map", F_DsMapAddMap, 3);
    FUNCTION_REGISTER("ds_map_replace", F_DsMapReplace, 3);
    FUNCTION_REGISTER("ds_map_replace_list", F_DsMapReplaceList, 3);
    FUNCTION_REGISTER("ds_map_replace_map", F_DsMapReplaceMap, 3);
    FUNCTION_REGISTER("ds_map_delete", F_DsMapDelete, 2);
    FUNCTION_REGISTER("ds_map_find_value", F_DsMapFindValue, 2);
    FUNCTION_REGISTER("ds_map_find_first", F_DsMapFindFirst, 1);
    FUNCTION_REGISTER("ds_map_find_last", F_DsMapFindLast, 1);
    FUNCTION_REGISTER("ds_map_find_next", F_DsMapFindNext, 2);
    FUNCTION_REGISTER("ds_map_find_previous", F_DsMapFindPrevious, 2);
    FUNCTION_REGISTER("ds_map_write", F_DsMapWrite, 1);
    FUNCTION_REGISTER("ds_map_read", F_DsMapRead, 2);
    FUNCTION_REGISTER("ds_map_secure_save", F_DsMapSecureSave, 2);
    FUNCTION_REGISTER("ds_map_secure_load", F_DsMapSecureLoad, 1);
    FUNCTION_REGISTER("ds_map_secure_save_buffer", F_DsMapSecureSaveBuffer, 2);
    FUNCTION_REGISTER("ds_map_secure_load_buffer", F_DsMapSecureLoadBuffer, 1);
}
