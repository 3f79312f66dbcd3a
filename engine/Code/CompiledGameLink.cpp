// The compiled-game link record and the binding of its references by name.
#include "Code/CompiledGameLink.h"

#include "Code/Code_Function.h"
#include "Code/Code_NameKey.h"
#include "Code/Code_Variable.h"
#include "Variable/Variable_BuiltIn.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
CompiledGameLinkSource g_Source = nullptr;
}

void CompiledGameLink_SetSource(CompiledGameLinkSource source) { g_Source = source; }
CompiledGameLinkSource CompiledGameLink_GetSource() { return g_Source; }

CompiledGameLink* CompiledGameLink_Fill(CompiledGameLink* link)
{
    std::memset(link, 0, sizeof *link);
    if (g_Source) g_Source(link);
    return link;
}

void CompiledGameLink_DefineVariables(CompiledGameLink* link, int globalCount, int instanceCount)
{
    if (!link || !link->variableRefs) return;
    VariableRefEntry** refs = link->variableRefs;
    int rows = 0;
    while (refs[rows])
        ++rows;
    // The game's own variables: row i is slot i on instances and on the global object.
    for (int i = 0; i < instanceCount && i < rows; ++i)
        Code_Variable_Define(refs[i]->name, VARSCOPE_SELF, i);
    for (int i = 0; i < globalCount && i < rows; ++i)
        Code_Variable_Define(refs[i]->name, VARSCOPE_GLOBAL, i);
    for (int i = 0; i < rows; ++i)
        if (refs[i]->id == -1) refs[i]->id = Variable_BuiltIn_Find(refs[i]->name);
}

namespace {

// The rows already bound in one binding, by the address of their name: the
// game's files name the same variables and built-ins again and again, and
// their names are literals the linker merges, so most rows repeat an earlier
// row's name at the same address, and take that row's answer. Open-addressed
// by the address alone: the engine's general map (hashing and Robin-Hood
// moves) would cost the start more than the lookups it saves. A slot holds
// the place of a name's first row plus one (0 is empty), not the name and
// the answer: the table is cleared at each load, and a quarter of the size
// is a quarter of the clearing.
template <typename Entry> class FirstRowByName
{
public:
    // Room for all of `count` rows at most two thirds full (the rows repeat
    // names, so it is seldom a third full).
    FirstRowByName(Entry* const* rows, int count) : m_rows(rows)
    {
        size_t size = 64;
        while (size * 2 < size_t(count) * 3)
            size *= 2;
        m_mask = size - 1;
        m_slots.reset(new uint32_t[size]());
    }
    // The first row before `row` that has `name` (at the same address); null
    // when there is none, `row` being entered as that name's first.
    const Entry* Earlier(const char* name, int row)
    {
        size_t at = (reinterpret_cast<uintptr_t>(name) >> 3) * 0x9E3779B97F4A7C15ull >> 40 & m_mask;
        for (;; at = (at + 1) & m_mask) {
            const uint32_t slot = m_slots[at];
            if (slot == 0) {
                m_slots[at] = uint32_t(row) + 1;
                return nullptr;
            }
            if (m_rows[slot - 1]->name == name) return m_rows[slot - 1];
        }
    }

private:
    Entry* const* m_rows;
    std::unique_ptr<uint32_t[]> m_slots;
    size_t m_mask = 0;
};

int CountRows(void* const* rows)
{
    int count = 0;
    while (rows[count])
        ++count;
    return count;
}

}  // namespace

bool CompiledGameLink_Bind(CompiledGameLink* link, char* message, int messageSize)
{
    if (message && messageSize > 0) message[0] = 0;
    if (!link) return true;
    if (VariableRefEntry** refs = link->variableRefs) {
        const int rows = CountRows(reinterpret_cast<void* const*>(refs));
        // The rows name each variable about twice (a game whose rows name
        // more grows the name index on the way).
        Code_Variable_ReserveNames(rows / 2);
        FirstRowByName<VariableRefEntry> bound(refs, rows);
        for (int i = 0; i < rows; ++i) {
            VariableRefEntry& row = *refs[i];
            if (row.name == nullptr) {
                row.id = -1;
                continue;
            }
            if (const VariableRefEntry* earlier = bound.Earlier(row.name, i)) {
                row.id = earlier->id;
                continue;
            }
            // A kit reference's name was hashed by the compiler and lives as
            // long as the program, so it is neither hashed nor copied.
            row.id = row.hash != 0 ? Code_Variable_FindOrAddName(row.name, row.hash, true)
                                   : Code_Variable_FindOrAddName(row.name);
        }
    }
    if (BuiltinRefEntry** refs = link->builtinRefs) {
        const int rows = CountRows(reinterpret_cast<void* const*>(refs));
        FirstRowByName<BuiltinRefEntry> bound(refs, rows);
        for (int i = 0; i < rows; ++i) {
            BuiltinRefEntry& row = *refs[i];
            int index = -1;
            if (row.name != nullptr) {
                // An earlier row of the name resolved (else the binding had
                // stopped there).
                if (const BuiltinRefEntry* earlier = bound.Earlier(row.name, i)) {
                    index = earlier->index;
                } else if (!Function_Find(row.name, row.hash != 0 ? row.hash : NameHash(row.name), &index)) {
                    index = -1;
                }
            }
            // A call through an unresolved row would run whatever that index
            // is, so such a game is refused here.
            if (index < 0) {
                if (message && messageSize > 0)
                    std::snprintf(message, size_t(messageSize), "Unable to find built-in function %s",
                                  row.name ? row.name : "(no name)");
                return false;
            }
            row.index = index;
        }
    }
    return true;
}

int CompiledGameLink_CountFunctions(const CompiledGameLink* link)
{
    int count = 0;
    if (!link || !link->functions) return 0;
    for (const CompiledFunctionEntry* row = link->functions; row->name || row->function || row->script; ++row)
        ++count;
    return count;
}

const CompiledFunctionEntry* CompiledGameLink_Function(const CompiledGameLink* link, int codeIndex)
{
    if (!link || !link->functions || codeIndex < 0 || codeIndex >= link->functionCount) return nullptr;
    return &link->functions[codeIndex];
}
