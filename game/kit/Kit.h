// The game-side kit: what every compiled game function uses to reach the
// engine. A call trace frame per function, typed calls of built-ins through
// their resolved reference rows, `with` blocks, and the engine's tolerant
// comparisons and truth test.
#pragma once

#include "Code/Code_Conversion.h"
#include "Code/Code_Interface.h"
#include "Code/Code_NameKey.h"
#include "Code/Code_Object.h"
#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "Code/TraceFrame.h"
#include "Object/Object_Event.h"

#include "host/os/ProgramImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

namespace detail {

// The references the game declares, in the order they were made: the link
// record is built from these lists. Plain pointers and counts, so the lists
// need no construction at process start (whatever the order the files' objects
// are made in) and register nothing for its end.
template <typename Entry> class RefList
{
public:
    // Every file-scope reference of the game comes here before main: the
    // common way only stores, and the rare one (the list full) is a call of
    // its own in tail position, so the common way saves no registers.
    void Add(Entry* entry)
    {
        if (m_count == m_capacity) [[unlikely]] {
            GrowAndAdd(entry);
            return;
        }
        m_rows[m_count++] = entry;
    }
    // Looked for from the back: a scoped reference going is nearly always the
    // last one made.
    void Remove(Entry* entry)
    {
        for (size_t i = m_count; i-- > 0;) {
            if (m_rows[i] == entry) {
                std::memmove(m_rows + i, m_rows + i + 1, (m_count - i - 1) * sizeof(Entry*));
                --m_count;
                return;
            }
        }
    }
    Entry* const* begin() const { return m_rows; }
    Entry* const* end() const { return m_rows + m_count; }
    size_t size() const { return m_count; }

private:
    [[gnu::noinline]] void GrowAndAdd(Entry* entry)
    {
        Grow();
        m_rows[m_count++] = entry;
    }
    void Grow()
    {
        // The game declares a few thousand: the first block holds them all.
        const size_t capacity = m_capacity == 0 ? 4096 : m_capacity * 2;
        auto* rows = static_cast<Entry**>(std::realloc(m_rows, capacity * sizeof(Entry*)));
        if (rows == nullptr) {
            std::fputs("kit: no memory for the game's reference lists\n", stderr);
            std::abort();
        }
        m_rows = rows;
        m_capacity = capacity;
    }

    Entry** m_rows = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

inline constinit RefList<BuiltinRefEntry> g_BuiltinRefs;
inline constinit RefList<VariableRefEntry> g_VariableRefs;

// Fill a file-scope reference's row and list it. Out of line: the game makes
// some two thousand references before main, and a call of three arguments
// is half the code of writing the row and listing it at each one.
[[gnu::noinline]] inline void EnterBuiltin(BuiltinRefEntry* entry, const char* name, uint32_t hash)
{
    entry->name = name;
    entry->index = 0;
    entry->hash = hash;
    g_BuiltinRefs.Add(entry);
}
[[gnu::noinline]] inline void EnterVariable(VariableRefEntry* entry, const char* name, uint32_t hash)
{
    entry->name = name;
    entry->id = -1;
    entry->hash = hash;
    g_VariableRefs.Add(entry);
}

// A plain kit::Builtin or kit::Var stays in its list for good and is never
// taken out, so it must be a file-scope (static) object, as the game's are;
// one made anywhere else (a local, a member of a fixture, a temporary) would
// leave its list pointing at storage that goes away. Builds with assertions
// (the tests') end the program at such a one, naming the scoped kind that
// takes itself out.
inline void RequireStatic([[maybe_unused]] const void* object, [[maybe_unused]] const char* kind,
                          [[maybe_unused]] const char* name)
{
#ifndef NDEBUG
    if (host::Os_InProgramImage(object)) return;
    std::fprintf(stderr,
                 "kit::%s \"%s\" is not a file-scope object, and would be left in the reference list when it "
                 "goes: a reference made anywhere else is a kit::Scoped%s\n",
                 kind, name != nullptr ? name : "", kind);
    std::abort();
#endif
}

// Tags the constructors of the scoped kinds.
struct ScopedTag
{
};

}  // namespace detail

// A built-in the game calls: a row of the reference table, resolved by name at
// load. Calls read the row's index at the moment of the call.
//
// A file-scope object (see detail::RequireStatic): it has nothing to do at the
// program's end, so none is registered for it. A reference needed only for a
// while is a ScopedBuiltin.
class Builtin
{
public:
    // The name is a literal, hashed by the compiler: binding it at load
    // neither measures nor hashes it.
    explicit Builtin(NameKey name)
    {
        detail::RequireStatic(this, "Builtin", name.text);
        detail::EnterBuiltin(&m_entry, name.text, name.hash);
    }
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

protected:
    Builtin(detail::ScopedTag, const char* name) : m_entry{name, 0} { detail::g_BuiltinRefs.Add(&m_entry); }

    BuiltinRefEntry m_entry;
};

// A built-in reference of any storage (a local, a member): it takes itself out
// of the list as it goes. It is bound only by a load that comes while it lives.
class ScopedBuiltin : public Builtin
{
public:
    explicit ScopedBuiltin(const char* name) : Builtin(detail::ScopedTag{}, name) {}
    ~ScopedBuiltin() { detail::g_BuiltinRefs.Remove(&m_entry); }
};

// A variable name the game uses; its id is set by name at load. File-scope
// objects only (see detail::RequireStatic), as a kit::Builtin.
class VariableRef
{
public:
    // A literal name, as a kit::Builtin's.
    explicit VariableRef(NameKey name)
    {
        detail::RequireStatic(this, "Var", name.text);
        detail::EnterVariable(&m_entry, name.text, name.hash);
    }
    VariableRef(const VariableRef&) = delete;
    VariableRef& operator=(const VariableRef&) = delete;
    int Id() const { return m_entry.id; }
    const char* Name() const { return m_entry.name; }

protected:
    // For a scoped kind, which takes itself out of the list as it goes.
    VariableRef(detail::ScopedTag, const char* name) : m_entry{name, -1} { detail::g_VariableRefs.Add(&m_entry); }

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
// A value compared with a number as compiled code compares them: -1, 0 or 1.
// A value that is no number compares without a conversion error: the audio
// built-ins answer nothing at all when the game runs without audio.
inline int Compare(const RValue& a, double b)
{
    const RValue n = RValue_Real(b);
    return RValue_Compare(&a, &n, Value_CompareEpsilon, false);
}
inline bool Truth(const RValue& v) { return RValue_ToBool(&v); }

inline RValue Real(double d) { return RValue_Real(d); }

// The link record of a game: its function table (rows in the game's own list
// order, so a function's code index is its position) and its reference lists.
class LinkTables
{
public:
    // A table made at run time; the record's table is a copy, terminated.
    explicit LinkTables(std::vector<CompiledFunctionEntry> functions) : m_own(std::move(functions))
    {
        m_own.push_back(CompiledFunctionEntry{nullptr, nullptr, nullptr});
        m_functions = m_own.data();
        m_count = static_cast<int>(m_own.size() - 1);
    }
    // A table of static rows whose last row is the terminator (all null): the
    // record points at it as it is.
    struct StaticRows
    {
    };
    template <size_t N>
    LinkTables(StaticRows, const CompiledFunctionEntry (&functions)[N])
        : m_functions(functions), m_count(static_cast<int>(N - 1))
    {
    }
    // The record may point into the tables' own copy of the rows.
    LinkTables(const LinkTables&) = delete;
    LinkTables& operator=(const LinkTables&) = delete;
    // Fills the record; the reference lists are read at this moment.
    CompiledGameLink* Fill(CompiledGameLink* link, int globalCount = 0, int instanceCount = 0)
    {
        Snapshot(m_builtins, detail::g_BuiltinRefs);
        Snapshot(m_variables, detail::g_VariableRefs);
        *link = CompiledGameLink{};
        link->globalCount = globalCount;
        link->instanceCount = instanceCount;
        link->functionCount = m_count;
        link->variableRefs = m_variables.data();
        link->builtinRefs = m_builtins.data();
        link->functions = m_functions;
        link->traceHead = &g_pTraceHead;
        return link;
    }
    // The code index of a function of the table, -1 when it is not listed.
    int IndexOf(const char* name) const
    {
        for (int i = 0; i < m_count; ++i)
            if (std::string_view(m_functions[i].name) == name) return i;
        return -1;
    }
    int Count() const { return m_count; }
    const CompiledFunctionEntry* Rows() const { return m_functions; }

private:
    // The list as it is now, null-terminated: the record's own copy, which
    // references made or gone later leave as it is.
    template <typename Entry> static void Snapshot(std::vector<Entry*>& into, const detail::RefList<Entry>& list)
    {
        into.clear();
        into.reserve(list.size() + 1);
        into.insert(into.end(), list.begin(), list.end());
        into.push_back(nullptr);
    }

    std::vector<CompiledFunctionEntry> m_own;
    const CompiledFunctionEntry* m_functions = nullptr;
    int m_count = 0;
    std::vector<BuiltinRefEntry*> m_builtins;
    std::vector<VariableRefEntry*> m_variables;
};

// Rows of the function table.
constexpr CompiledFunctionEntry EventRow(const char* name, TSLEventFunction fn) { return {name, fn, nullptr}; }
constexpr CompiledFunctionEntry ScriptRow(const char* name, TSLScriptFunction fn) { return {name, nullptr, fn}; }

}  // namespace kit
