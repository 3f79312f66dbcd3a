// Owned values and named variables for the game's code.
//
//   kit::Value v = kit::Str("text");      // released when v goes
//   kit::Var lang("lang");                 // a variable the game names (file scope)
//   kit::Put(lang.Global(), kit::Str("en"));
//   kit::At(setting.Global(), row, col)    // element [row, col], made to fit
#pragma once

#include "game/kit/Kit.h"

#include "Code/Code_Variable.h"
#include "Code/RefArray.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Target.h"

#include <string>
#include <string_view>
#include <utility>

namespace kit {

// A new String value; passed in a built-in's argument list it is released after the call.
inline RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}
inline RValue Str(const std::string& text) { return Str(text.c_str()); }

// One value owned by the code that holds it.
class Value
{
public:
    Value() = default;
    Value(double d) : m_v(RValue_Real(d)) {}
    // Takes over a value returned by a call (a temporary no one else releases).
    static Value Take(RValue&& r)
    {
        Value v;
        RValue_MoveInto(&v.m_v, &r);
        return v;
    }
    static Value Copy(const RValue& r)
    {
        Value v;
        v.m_v = r;
        return v;
    }
    ~Value() { RValue_Free(&m_v); }
    Value(Value&& o) noexcept { RValue_MoveInto(&m_v, &o.m_v); }
    Value& operator=(Value&& o) noexcept
    {
        RValue_MoveInto(&m_v, &o.m_v);
        return *this;
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    RValue& operator*() { return m_v; }
    const RValue& operator*() const { return m_v; }
    RValue* Ptr() { return &m_v; }
    // A copy for an argument list (the call releases it).
    RValue Arg() const { return m_v; }
    double Real() const { return RValue_ToReal(&m_v); }
    bool IsString() const { return m_v.Kind() == RValueKind::String; }
    std::string_view Text() const
    {
        const char* s = RValue_StringPtr(&m_v);
        return s ? std::string_view(s) : std::string_view();
    }

private:
    RValue m_v;
};

// Stores v into a variable slot or an element (the old value is released).
inline void Put(RValue* dst, Value v)
{
    if (dst != nullptr) RValue_MoveInto(dst, v.Ptr());
}
inline void Put(RValue* dst, double d) { Put(dst, Value(d)); }
inline void Put(RValue* dst, int i) { Put(dst, Value(double(i))); }
inline void Put(RValue* dst, const char* text) { Put(dst, Value::Take(Str(text))); }

// Element [i] or [row, col] of the array in a slot, making the slot an array
// that grows to fit; null for a negative index.
inline RValue* At(RValue* array, int i) { return array ? RValue_ArrayElementForWrite(array, i) : nullptr; }
inline RValue* At(RValue* array, int row, int col)
{
    if (row < 0 || col < 0 || col >= ARRAY_ROW_STRIDE) return nullptr;
    return array ? RValue_ArrayElementForWrite(array, row * ARRAY_ROW_STRIDE + col) : nullptr;
}
// A read of element [row, col]: the Number 0 when there is none (no error).
inline double RealAt(const RValue* array, int row, int col)
{
    if (array == nullptr || array->Kind() != RValueKind::Array || array->pRefArray == nullptr) return 0;
    const RefArray* a = array->pRefArray;
    if (row < 0 || row >= a->m_rowCount || col < 0 || col >= a->m_pRows[row].m_length) return 0;
    return RValue_ToReal(&a->m_pRows[row].m_pItems[col]);
}
// Row count and a row's length of a two-dimensional array (0 when absent).
inline int Height(const RValue* array)
{
    if (array == nullptr || array->Kind() != RValueKind::Array || array->pRefArray == nullptr) return 0;
    return array->pRefArray->m_rowCount;
}
inline int Length(const RValue* array, int row)
{
    if (row < 0 || row >= Height(array)) return 0;
    return array->pRefArray->m_pRows[row].m_length;
}

// A variable the game names: its own (a slot on instances and the global
// object) or a built-in one; the id is bound by name at load. A file-scope
// object, as the game's are (see kit::VariableRef); one needed only for a
// while is a ScopedVar.
class Var : public VariableRef
{
public:
    explicit Var(NameKey name) : VariableRef(name) {}

    // The slot of this game variable on the global object.
    RValue* Global() const
    {
        return Id() >= VARIABLE_SLOT_BASE ? GlobalSlot(Id() - VARIABLE_SLOT_BASE) : nullptr;
    }
    // The slot of this game variable on an instance.
    RValue* On(CInstance* self) const
    {
        return Id() >= VARIABLE_SLOT_BASE ? Slot(reinterpret_cast<KTObjectBase*>(self), Id() - VARIABLE_SLOT_BASE)
                                          : nullptr;
    }
    // Read and write through the variable tables (built-in variables included).
    Value Get(CInstance* self) const
    {
        RValue out;
        Variable_GetValue(self, Id(), ARRAY_INDEX_NONE, &out);
        return Value::Take(std::move(out));
    }
    double Real(CInstance* self) const { return Get(self).Real(); }
    void Set(CInstance* self, Value v) const { Variable_SetValue(self, Id(), ARRAY_INDEX_NONE, v.Ptr()); }
    void Set(CInstance* self, double d) const { Set(self, Value(d)); }
    // The variable of the first instance a target names (an object index, an id).
    Value Of(int target) const
    {
        RValue out;
        Variable_GetValueOfTarget(target, Id(), ARRAY_INDEX_NONE, &out);
        return Value::Take(std::move(out));
    }
    // Written on every instance a target names.
    void SetOn(int target, Value v) const { Variable_SetValueOnTargets(target, Id(), ARRAY_INDEX_NONE, v.Ptr()); }
    void SetOn(int target, double d) const { SetOn(target, Value(d)); }

protected:
    Var(detail::ScopedTag tag, const char* name) : VariableRef(tag, name) {}
};

// A variable of any storage (a local, a member): it takes itself out of the
// reference list as it goes, and is bound only by a load that comes while it lives.
class ScopedVar : public Var
{
public:
    explicit ScopedVar(const char* name) : Var(detail::ScopedTag{}, name) {}
    ~ScopedVar() { detail::g_VariableRefs.Remove(&m_entry); }
};

// A call of a compiled script with the usual five parameters; the argument
// values are released after the call.
inline Value CallScript(TSLScriptFunction fn, CInstance* self, CInstance* other, std::initializer_list<RValue> args)
{
    RValue values[16];
    RValue* pointers[16];
    int argc = 0;
    for (const RValue& a : args) {
        if (argc == 16) break;
        std::memcpy(static_cast<void*>(&values[argc]), &a, sizeof(RValue));
        pointers[argc] = &values[argc];
        ++argc;
    }
    RValue result;
    fn(self, other, result, argc, pointers);
    for (int i = 0; i < argc; ++i)
        RValue_Free(&values[i]);
    return Value::Take(std::move(result));
}
inline double ScriptReal(TSLScriptFunction fn, CInstance* self, CInstance* other, std::initializer_list<RValue> args)
{
    return CallScript(fn, self, other, args).Real();
}

// A built-in's result, owned.
inline Value Call(const Builtin& b, CInstance* self, CInstance* other, std::initializer_list<RValue> args)
{
    return Value::Take(b.Call(self, other, args));
}

// A script's argument by position (read without a count check, as the
// game's scripts do; a missing one reads as 0).
inline const RValue& Arg(int argc, RValue** args, int i)
{
    static const RValue zero = RValue_Real(0);
    return i < argc && args != nullptr && args[i] != nullptr ? *args[i] : zero;
}
inline double ArgReal(int argc, RValue** args, int i) { return RValue_ToReal(&Arg(argc, args, i)); }

// The result of a script: set to a number, or handed a value.
inline RValue& Return(RValue& result, double d)
{
    RValue_Free(&result);
    result = RValue_Real(d);
    return result;
}
inline RValue& Return(RValue& result, Value v)
{
    RValue_MoveInto(&result, v.Ptr());
    return result;
}

}  // namespace kit
