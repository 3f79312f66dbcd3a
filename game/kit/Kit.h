// The game-side kit: what every compiled game function uses to reach the
// engine. A call trace frame per function, typed calls of built-ins through
// their resolved reference rows, `with` blocks, and the engine's tolerant
// comparisons and truth test.
#pragma once

#include "Code/Code_Conversion.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "Code/TraceFrame.h"
#include "Object/Object_Event.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

namespace kit {

// Pushes the function's trace frame for the length of the call and pops it on
// every exit. Set the line before each statement.
class TraceGuard
{
public:
    explicit TraceGuard(const char* name, int line = 0)
    {
        m_frame.pPrev = g_pTraceHead;
        m_frame.pName = name;
        m_frame.line = line;
        g_pTraceHead = &m_frame;
    }
    ~TraceGuard() { g_pTraceHead = m_frame.pPrev; }
    TraceGuard(const TraceGuard&) = delete;
    TraceGuard& operator=(const TraceGuard&) = delete;

    void Line(int line) { m_frame.line = line; }

private:
    TraceFrame m_frame;
};

// Every built-in reference and variable reference the game declares, in
// declaration order; the link record is built from these lists.
inline std::vector<BuiltinRefEntry*>& BuiltinRefs()
{
    static std::vector<BuiltinRefEntry*> refs;
    return refs;
}
inline std::vector<VariableRefEntry*>& VariableRefs()
{
    static std::vector<VariableRefEntry*> refs;
    return refs;
}

// Looked for from the back: the references are file-scope objects, destroyed
// at exit in the reverse order of their making, so the one going is nearly
// always the last (from the front, the exit took a search of the whole list
// for each of the two thousand).
template <typename T> void Forget(std::vector<T*>& list, T* entry)
{
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (*it == entry) {
            list.erase(std::next(it).base());
            return;
        }
    }
}

// A built-in the game calls: a row of the reference table, resolved by name at
// load. Calls read the row's index at the moment of the call.
class Builtin
{
public:
    explicit Builtin(const char* name) : m_entry{name, 0} { BuiltinRefs().push_back(&m_entry); }
    ~Builtin() { Forget(BuiltinRefs(), &m_entry); }
    Builtin(const Builtin&) = delete;
    Builtin& operator=(const Builtin&) = delete;

    const char* Name() const { return m_entry.name; }
    int Index() const { return m_entry.index; }

    // Calls through the gateway; the result is owned by the caller (free it with RValue_Free).
    RValue Call(CInstance* self, CInstance* other, std::initializer_list<RValue> args) const
    {
        RValue values[16];
        RValue* pointers[16];
        int argc = 0;
        // The list's values are this call's own copies: take them over by
        // their bits and release them after the call.
        for (const RValue& a : args) {
            if (argc == 16) break;
            std::memcpy(static_cast<void*>(&values[argc]), &a, sizeof(RValue));
            pointers[argc] = &values[argc];
            ++argc;
        }
        RValue result;
        result.kind = static_cast<uint32_t>(RValueKind::Undefined);
        VM_CallBuiltin(self, other, result, argc, m_entry.index, pointers);
        for (int i = 0; i < argc; ++i)
            RValue_Free(&values[i]);
        return result;
    }
    // Calls for the effect only.
    void Do(CInstance* self, CInstance* other, std::initializer_list<RValue> args) const
    {
        RValue r = Call(self, other, args);
        RValue_Free(&r);
    }
    double Real(CInstance* self, CInstance* other, std::initializer_list<RValue> args) const
    {
        RValue r = Call(self, other, args);
        const double d = RValue_ToReal(&r);
        RValue_Free(&r);
        return d;
    }

private:
    BuiltinRefEntry m_entry;
};

// A variable name the game uses; its id is set by name at load.
class VariableRef
{
public:
    explicit VariableRef(const char* name) : m_entry{name, -1} { VariableRefs().push_back(&m_entry); }
    ~VariableRef() { Forget(VariableRefs(), &m_entry); }
    VariableRef(const VariableRef&) = delete;
    VariableRef& operator=(const VariableRef&) = delete;
    int Id() const { return m_entry.id; }
    const char* Name() const { return m_entry.name; }

private:
    VariableRefEntry m_entry;
};

// The variable slot `slot` of an object (the global object, an instance): in
// its slot array when it has one, else asked of its get-or-create operation.
inline RValue* Slot(KTObjectBase* object, int slot)
{
    if (object == nullptr) return nullptr;
    if (object->m_slots != nullptr && slot >= 0 && slot < object->m_slotCount) return &object->m_slots[slot];
    return object->GetOrCreateSlot(slot);
}
inline RValue* GlobalSlot(int slot) { return Slot(g_pGlobal, slot); }

// A `with` block: for (kit::With w(self, other, target); w.Next();) { ... }
// Inside the loop self and other are the block's; the destructor restores them.
class With
{
public:
    With(CInstance*& self, CInstance*& other, int target) : m_self(self), m_other(other)
    {
        m_count = With_Begin(&m_it, &m_self, &m_other, target);
    }
    ~With() { With_End(&m_it, &m_self, &m_other); }
    With(const With&) = delete;
    With& operator=(const With&) = delete;

    // True for every instance the block visits, the first call included.
    bool Next()
    {
        if (m_count <= 0) return false;
        if (m_first) {
            m_first = false;
            return true;
        }
        return With_Next(&m_it, &m_self);
    }
    int Count() const { return m_count; }

private:
    WithIterator m_it;
    CInstance*& m_self;
    CInstance*& m_other;
    int m_count = 0;
    bool m_first = true;
};

// Tolerant comparisons of numbers (the engine's epsilon) and the truth test.
inline bool Equal(double a, double b) { return (a > b ? a - b : b - a) <= Value_CompareEpsilon; }
inline bool Less(double a, double b) { return a < b && !Equal(a, b); }
inline bool Greater(double a, double b) { return a > b && !Equal(a, b); }
inline bool Truth(double v) { return v > 0.5; }
inline bool Truth(const RValue& v) { return RValue_ToBool(&v); }

inline RValue Real(double d) { return RValue_Real(d); }

// The link record of a game: its function table (rows in the game's own list
// order, so a function's code index is its position) and its reference lists.
class LinkTables
{
public:
    explicit LinkTables(std::vector<CompiledFunctionEntry> functions) : m_functions(std::move(functions))
    {
        m_functions.push_back(CompiledFunctionEntry{nullptr, nullptr, nullptr});
    }
    // Fills the record; the reference lists are read at this moment.
    CompiledGameLink* Fill(CompiledGameLink* link, int globalCount = 0, int instanceCount = 0)
    {
        m_builtins.assign(BuiltinRefs().begin(), BuiltinRefs().end());
        m_builtins.push_back(nullptr);
        m_variables.assign(VariableRefs().begin(), VariableRefs().end());
        m_variables.push_back(nullptr);
        *link = CompiledGameLink{};
        link->globalCount = globalCount;
        link->instanceCount = instanceCount;
        link->functionCount = static_cast<int32_t>(m_functions.size() - 1);
        link->variableRefs = m_variables.data();
        link->builtinRefs = m_builtins.data();
        link->functions = m_functions.data();
        link->traceHead = &g_pTraceHead;
        return link;
    }
    // The code index of a function of the table, -1 when it is not listed.
    int IndexOf(const char* name) const
    {
        for (size_t i = 0; i + 1 < m_functions.size(); ++i)
            if (std::string_view(m_functions[i].name) == name) return static_cast<int>(i);
        return -1;
    }
    int Count() const { return static_cast<int>(m_functions.size() - 1); }
    const CompiledFunctionEntry* Rows() const { return m_functions.data(); }

private:
    std::vector<CompiledFunctionEntry> m_functions;
    std::vector<BuiltinRefEntry*> m_builtins;
    std::vector<VariableRefEntry*> m_variables;
};

// Rows of the function table.
inline CompiledFunctionEntry EventRow(const char* name, TSLEventFunction fn) { return {name, fn, nullptr}; }
inline CompiledFunctionEntry ScriptRow(const char* name, TSLScriptFunction fn) { return {name, nullptr, fn}; }

}  // namespace kit
