// The game-structure packet the debugger asks for, the companion-file packet,
// and the code identities that both sides use to name bytecode positions.
#include "Debug/Debug_NetworkInterface.h"

#include "Code/Code_Function.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_Form.h"
#include "Timeline/Timeline_Main.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstring>
#include <vector>

// ---- Code identities -----------------------------------------------------------

uint64_t Debug_CodeIdentity(const VMBuffer* buffer)
{
    // Zero is the identity of no code, and callers write or test it as such.
    if (buffer == nullptr) return 0;
    DebugLinkState& d = Debug_Link;
    auto it = d.codeBufferIndex.find(buffer);
    uint32_t k;
    if (it != d.codeBufferIndex.end()) {
        k = it->second;
    } else {
        // A buffer gets the next index when first asked for. Debug_ResolveCodeAddress looks it up
        // by that index, so entries must not be moved or removed while the client holds
        // identities.
        k = uint32_t(d.codeBuffers.size());
        d.codeBuffers.push_back(buffer);
        d.codeBufferIndex.emplace(buffer, k);
    }
    // Adding 1 keeps 0 free, and the low half is left for a byte offset. The third buffer has k =
    // 2 and identity 0x300000000, so 0x300000010 names its byte 16.
    return uint64_t(k + 1) << 32;
}

uint32_t* Debug_ResolveCodeAddress(uint64_t address)
{
    DebugLinkState& d = Debug_Link;
    const uint64_t k = (address >> 32);
    // The upper half counts from 1, so 0 and anything past the list name no buffer.
    if (k == 0 || k > d.codeBuffers.size()) return nullptr;
    const VMBuffer* buffer = d.codeBuffers[size_t(k - 1)];
    // Only a buffer that a live code record still holds is written to.
    bool live = false;
    for (CCode* c = g_pFirstCode; c != nullptr && !live; c = c->m_next)
        live = c->m_bytecode == buffer;
    // The list may still hold a pointer whose buffer is gone, so it is only compared until a live
    // record is found, and dereferenced after that.
    if (!live || buffer->m_data == nullptr) return nullptr;
    const uint32_t offset = uint32_t(address);
    // The sum is taken in 64 bits so that a large offset cannot wrap. In a buffer of 32 bytes, 28
    // is the last offset accepted.
    if (offset % 4 != 0 || int64_t(offset) + 4 > buffer->m_size) return nullptr;
    // The address must start an instruction, never land on an operand.
    int32_t at = 0;
    // Instructions vary in length, so their starts are found by walking from the first. If one at
    // 0 has a 4-byte operand, the next starts at 8; offset 4 is stepped over and refused. The walk
    // needs the real instructions, which is why break words are taken out before requests are
    // served.
    while (at < int32_t(offset)) {
        uint32_t word;
        std::memcpy(&word, buffer->m_data + at, 4);
        at += 4;
        if (word & VM_WORD_HAS_OPERAND) at += VM_OperandSize(VM_Type1(word));
    }
    if (at != int32_t(offset)) return nullptr;
    return reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(buffer->m_data + offset));
}

bool Debug_MarkGlobalNameSent(int id)
{
    DebugLinkState& d = Debug_Link;
    // Without a table, or for an id outside 0 to 99999, nothing is remembered and the answer is
    // true every time. Otherwise it is true once for each id until the table is reset.
    if (!d.haveGlobalNameTable || id > 99999 || id < 0) return true;
    // Grows with 64 entries to spare: id 100 in a table of 80 makes it 164 long.
    if (size_t(id) >= d.globalNameSent.size()) d.globalNameSent.resize(size_t(id) + 64, 0);
    if (d.globalNameSent[size_t(id)] != 0) return false;
    d.globalNameSent[size_t(id)] = 1;
    return true;
}

// ---- Sections ---------------------------------------------------------------------

namespace {

void WriteCodeRef(DebugWriter& w, CCode* code)
{
    // Null code is written as index -1 and identity 0, so a reference is the same size with or
    // without code.
    w.U32(uint32_t(code != nullptr ? code->m_codeIndex : -1));
    w.U64(code != nullptr ? Debug_CodeIdentity(code->m_bytecode) : 0);
}

void WriteCodeBuffers(DebugWriter& w)
{
    // The count goes ahead of the records, so the list is walked once just for it.
    uint32_t count = 0;
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->m_next)
        ++count;
    w.U32(count);
    for (CCode* c = g_pFirstCode; c != nullptr; c = c->m_next) {
        w.U32(uint32_t(c->m_codeIndex));
        w.String(c->m_name);
        const VMBuffer* b = c->m_bytecode;
        // Records can share a buffer, so its bytes go out only with a record that enters at 0; the
        // others write a length of 0.
        if (c->m_entryOffset == 0 && b != nullptr && b->m_data != nullptr) {
            // Called for its effect: the buffer gets its identity here if it had none.
            Debug_CodeIdentity(b);
            w.Block(b->m_data, size_t(b->m_size));
        } else {
            w.U32(0);
        }
    }
    g_pDebugConsole->Output("%d code buffers added (%d)\n", int(count), int(w.Size()));
}

void WriteObjects(DebugWriter& w)
{
    // Empty slots are skipped, so the count is known only at the end and is patched in at this
    // place.
    const size_t at = w.Mark();
    uint32_t count = 0;
    for (int i = 0; i < Object_Count(); ++i) {
        CObject* o = Object_Get(i);
        if (o == nullptr) continue;
        ++count;
        w.U32(uint32_t(i));
        uint32_t flags = 0;
        // The engine's flag bits are translated into the packet's own: a solid and persistent
        // object gives 1 + 4 = 5.
        if (o->m_flags & kObjSolid) flags |= 1;
        if (o->m_flags & kObjVisible) flags |= 2;
        if (o->m_flags & kObjPersistent) flags |= 4;
        w.U32(flags);
        w.U32(uint32_t(o->m_spriteIndex));
        w.U32(uint32_t(o->m_maskIndex));
        w.U32(uint32_t(o->m_depth));
        w.U32(uint32_t(o->m_parentIndex));
        w.String(o->m_name);
        for (int type = 0; type < 15; ++type) {
            const size_t eat = w.Mark();
            uint32_t events = 0;
            for (const auto& [key, event] : o->m_events) {
                // The key holds the event type in its upper half and the number within the type in
                // its lower: 0x300000002 is number 2 of type 3. The map is gone through once per
                // type, so events come out grouped and an unused type writes a count of 0.
                if (int(uint64_t(key) >> 32) != type || event == nullptr) continue;
                w.U32(uint32_t(int32_t(key)));
                WriteCodeRef(w, event->m_code);
                w.String(event->m_code != nullptr ? event->m_code->m_name : nullptr);
                ++events;
            }
            w.Patch(eat, events);
        }
    }
    w.Patch(at, count);
}

void WriteScripts(DebugWriter& w)
{
    const size_t at = w.Mark();
    uint32_t count = 0;
    // A missing script still gets an entry, which keeps the position in the list equal to the
    // script's index.
    for (int i = 0; i < Script_Count(); ++i, ++count) {
        CScript* s = Script_Get(i);
        CCode* code = s != nullptr ? s->GetCode() : nullptr;
        const int index = code != nullptr && code->m_bytecode != nullptr ? code->m_codeIndex : -1;
        w.U32(uint32_t(index));
        // With index -1 the two addresses are left out, so the length of an entry depends on its
        // first word.
        if (index >= 0) {
            const uint64_t id = Debug_CodeIdentity(code->m_bytecode);
            w.U64(id);
            // The script's own start inside a shared buffer, in the form Debug_ResolveCodeAddress
            // takes: identity 0x200000000 and entry offset 64 give 0x200000040.
            w.U64(id + uint64_t(code->m_entryOffset));
        }
        w.String(s != nullptr ? s->m_name : nullptr);
    }
    w.Patch(at, count);
}

void WriteNames(DebugWriter& w)
{
    DebugLinkState& d = Debug_Link;
    w.U32(uint32_t(g_BuiltinFunctionCount));
    for (int i = 0; i < g_BuiltinFunctionCount; ++i) {
        const BuiltinFunctionRow* row = Function_GetRow(i);
        // A row without a name is written as a null string, so that later functions keep their
        // index.
        w.String(row != nullptr && row->name[0] != '\0' ? row->name : nullptr);
    }
    if (!g_GameInfo.newerModel) {
        uint32_t n = 0;
        while (Variable_BuiltIn_GetName(int(n)) != nullptr)
            ++n;
        w.U32(n);
        for (uint32_t i = 0; i < n; ++i)
            w.String(Variable_BuiltIn_GetName(int(i)));
    }
    d.haveGlobalNameTable = true;
    // Every name counts as unsent again, then the loop marks each one it writes.
    // Debug_MarkGlobalNameSent answers false for those from here on.
    d.globalNameSent.assign(size_t(std::max(Code_Variable_GlobalNameCapacity(), 0)), 0);
    size_t at = w.Mark();
    uint32_t count = 0;
    for (int i = 0; i < Code_Variable_GlobalNameCapacity(); ++i) {
        const char* name = Code_Variable_GlobalName(i);
        if (name == nullptr) continue;
        w.S32(i);
        w.String(name);
        Debug_MarkGlobalNameSent(i);
        ++count;
    }
    w.Patch(at, count);
    at = w.Mark();
    count = 0;
    for (int i = 0; i < Code_Variable_InstanceNameCapacity(); ++i) {
        const char* name = Code_Variable_InstanceName(i);
        if (name == nullptr) continue;
        // Instance names are numbered from VARIABLE_SLOT_BASE, whereas global names go out under
        // their plain index.
        w.S32(VARIABLE_SLOT_BASE + i);
        w.String(name);
        ++count;
    }
    w.Patch(at, count);
    const int lists = Code_Variable_LocalsListCount();
    w.U32(uint32_t(lists));
    for (int row = 0; row < lists; ++row) {
        w.String(Code_Variable_LocalsListCode(row));
        const int n = Code_Variable_LocalsListSize(row);
        w.U32(uint32_t(n));
        for (int j = 0; j < n; ++j) {
            // Local ids start over at 200000 in each list, so the third local of any list is
            // 200002.
            w.S32(200000 + j);
            w.String(Code_Variable_LocalsListName(row, j));
        }
    }
    if (!g_GameInfo.newerModel) {
        // Older games' string table: not kept apart from the data file here.
        w.U64(0);
        w.U32(0);
    }
}

void WriteRoomCode(DebugWriter& w)
{
    const int rooms = Room_Count();
    w.U32(uint32_t(rooms));
    for (int i = 0; i < rooms; ++i) {
        CRoom* room = Room_Get(i);
        w.String(room != nullptr ? room->m_pName : nullptr);
        // A room without creation code writes index -1 alone, with no identity after it.
        if (room != nullptr && room->m_pCreationCode != nullptr)
            WriteCodeRef(w, room->m_pCreationCode);
        else
            w.U32(0xFFFFFFFFu);
        const size_t at = w.Mark();
        uint32_t count = 0;
        const RoomInstanceList* list = room != nullptr ? room->m_pStoredInstances : nullptr;
        for (int32_t k = 0; list != nullptr && k < list->count; ++k) {
            const RoomInstanceData* inst = list->items[k];
            if (inst == nullptr || inst->id < 0) continue;
            CCode* code = Code_GetByIndex(inst->creationCode);
            // Instances without code of their own are left out, so the count is patched in after
            // the loop.
            if (code == nullptr || code->m_codeIndex == -1) continue;
            WriteCodeRef(w, code);
            // Instance names of the companion file are not read here.
            w.String(nullptr);
            w.U32(uint32_t(inst->id));
            ++count;
        }
        w.Patch(at, count);
    }
}

void WriteTimelines(DebugWriter& w)
{
    const int n = TimeLine_Count();
    w.U32(uint32_t(n));
    for (int i = 0; i < n; ++i) {
        CTimeLine* t = TimeLine_Get(i);
        w.String(t != nullptr ? TimeLine_GetName(i) : "<undefined>");
        const int moments = t != nullptr ? t->GetMomentCount() : 0;
        w.U32(uint32_t(moments));
        for (int m = 0; m < moments; ++m) {
            w.U32(uint32_t(t->GetMomentTime(m)));
            const uintptr_t word = t->GetMomentEvent(m);
            CCode* code = nullptr;
            // The lowest bit tells the two kinds of moment apart. When set, the rest is a script
            // index, so 11 means script 5; when clear, the word is a CEvent pointer, and 0 means
            // no event.
            if ((word & 1) != 0) {
                CScript* s = Script_Get(int(word >> 1));
                code = s != nullptr ? s->GetCode() : nullptr;
            } else if (word != 0) {
                code = reinterpret_cast<CEvent*>(word)->m_code;
            }
            WriteCodeRef(w, code);
        }
    }
}

}  // namespace

void Debug_SendGameStructure(DebugWriter& w)
{
    w.U32(DebugPacketTag);
    // Holds the place of the packet length at byte 4, which is patched once all sections are
    // written and counts the header too.
    w.U32(0);
    w.U32(2);
    w.U32(0x5645525F);
    w.U32(9);
    w.U32(0);
    w.U32(0x434F4445);
    WriteCodeBuffers(w);
    w.U32(0x4F424A5F);
    WriteObjects(w);
    w.U32(0x53435254);
    WriteScripts(w);
    w.U32(0x46554E43);
    WriteNames(w);
    w.U32(0x43434F44);
    WriteRoomCode(w);
    w.U32(0x544D4C4E);
    WriteTimelines(w);
    w.Patch(4, uint32_t(w.Size()));
    g_pDebugConsole->Output("Debug_SendGameStructure: packet size %d\n", int(w.Size()));
}

void Debug_SendKTDebug(DebugWriter& w)
{
    w.U32(DebugPacketTag);
    w.U32(0);
    const std::vector<uint8_t>& bytes = GameData_DebugFileBytes();
    // The file's bytes follow the 8-byte header with no length of their own: 100 bytes make a
    // packet of 108. An empty file is sent as one zero word.
    if (bytes.empty())
        w.U32(0);
    else
        w.Raw(bytes.data(), bytes.size());
    w.Patch(4, uint32_t(w.Size()));
    g_pDebugConsole->Output("Debug_SendKTDebug: packet size %d\n", int(w.Size()));
}
