// Conversions shared by the getters and setters of the built-in variables.
#pragma once

#include "Code/Code_Conversion.h"
#include "Code/Code_Object.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/RefArray.h"

#include <cmath>
#include <cstdint>

namespace VariableRows {
// The new value as a double: a Number as it is, anything else converted.
inline double Number(const RValue* v)
{
    if (v->Kind() == RValueKind::Number) return v->val;
    return RValue_ToReal(v);
}

// Round to nearest, ties to even.
inline int32_t RoundEven(double d)
{
    double r = std::nearbyint(d);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return INT32_MIN;
    return (int32_t)r;
}

inline int32_t Rounded(const RValue* v) { return RoundEven(Number(v)); }
inline int32_t RoundedF(const RValue* v) { return RoundEven((double)(float)Number(v)); }
inline bool Flag(const RValue* v) { return RoundEven(Number(v)) > 0.5; }

inline bool Real(RValue* out, double d)
{
    out->v64 = 0;
    out->val = d;
    out->kind = uint32_t(RValueKind::Number);
    return true;
}

// Frees what the out value held, then writes the number.
inline bool FreshReal(RValue* out, double d)
{
    RValue_Free(out);
    return Real(out, d);
}

// The instance a row acts on: only a real instance has instance variables.
inline CInstance* AsInstance(CInstance* self)
{
    KTObjectBase* object = reinterpret_cast<KTObjectBase*>(self);  // self may be any script object
    if (object == nullptr || object->m_kind != OBJECT_KIND_INSTANCE) return nullptr;
    return self;
}

// An array index outside [0, count) is taken as 0.
inline int Slot(int arrayIndex, int count) { return (arrayIndex < 0 || arrayIndex >= count) ? 0 : arrayIndex; }
}  // namespace VariableRows
