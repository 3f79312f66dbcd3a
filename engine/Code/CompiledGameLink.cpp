// The compiled-game link record and the binding of its references by name.
#include "Code/CompiledGameLink.h"

#include "Code/Code_Function.h"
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

// The answers already found in one binding, by the address of the name asked:
// the game's files name the same variables and built-ins again and again, and
// their names are literals the linker merges, so most rows repeat an earlier
// row's name at the same address. Open-addressed by the address alone, sized
// to stay under half full: the engine's general map (hashing and Robin-Hood
// moves) would cost the start more than the lookups it saves.
class AnswerByName
{
public:
    // Room for `rows` names at most two thirds full (the rows repeat names,
    // so it is seldom a third full).
    explicit AnswerByName(int rows)
    {
        size_t size = 64;
        while (size * 2 < size_t(rows) * 3)
            size *= 2;
        m_mask = size - 1;
        m_slots.reset(new Slot[size]());
    }
    // The slot for `name`: its answer when `name` is set, else where it goes.
    struct Slot
    {
        const char* name;
        int32_t answer;
    };
    Slot& At(const char* name)
    {
        size_t at = (reinterpret_cast<uintptr_t>(name) >> 3) * 0x9E3779B97F4A7C15ull >> 40 & m_mask;
        while (m_slots[at].name != nullptr && m_slots[at].name != name)
            at = (at + 1) & m_mask;
        return m_slots[at];
    }

private:
    std::unique_ptr<Slot[]> m_slots;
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
    if (link->variableRefs) {
        const int rows = CountRows(reinterpret_cast<void* const*>(link->variableRefs));
        // The rows name each variable about twice (a game whose rows name
        // more grows the name index on the way).
        Code_Variable_ReserveNames(rows / 2);
        AnswerByName ids(rows);
        for (VariableRefEntry** row = link->variableRefs; *row; ++row) {
            const char* name = (*row)->name;
            if (name == nullptr) {
                (*row)->id = -1;
                continue;
            }
            AnswerByName::Slot& slot = ids.At(name);
            if (slot.name == nullptr) slot = {name, Code_Variable_FindOrAddName(name)};
            (*row)->id = slot.answer;
        }
    }
    if (link->builtinRefs) {
        AnswerByName indexes(CountRows(reinterpret_cast<void* const*>(link->builtinRefs)));
        for (BuiltinRefEntry** row = link->builtinRefs; *row; ++row) {
            const char* name = (*row)->name;
            int index = -1;
            if (name != nullptr) {
                AnswerByName::Slot& slot = indexes.At(name);
                if (slot.name == nullptr) {
                    if (!Function_Find(name, &index)) index = -1;
                    slot = {name, index};
                }
                index = slot.answer;
            }
            // A call through an unresolved row would run whatever that index
            // is, so such a game is refused here.
            if (index < 0) {
                if (message && messageSize > 0)
                    std::snprintf(message, size_t(messageSize), "Unable to find built-in function %s",
                                  name ? name : "(no name)");
                return false;
            }
            (*row)->index = index;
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
