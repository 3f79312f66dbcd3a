// Stand-ins for the standard-object runtime until it exists: no object is
// callable or has members, and only primitives convert to numbers.
#pragma once

struct RValue;
class KTObjectBase;

bool JS_IsFunctionObject(KTObjectBase* obj);
bool JS_IsCallable(const RValue* v);
void JS_GetProperty(const RValue* obj, RValue* out, const char* name);
// 0 on success, 1 when the value is not callable, 2 when an exception is pending.
int JS_CallValue(RValue* self, RValue* result, RValue* callable, int argc, RValue* args);
// 0 done, 1 not convertible.
int F_JS_ToNumber(RValue* out, const RValue* v);
class CInstance;
// A new accessor pair (object kind 2) around a built-in variable's getter and
// setter; none while the standard-object runtime does not exist.
KTObjectBase* JS_MakeAccessorPair(bool (*getter)(CInstance*, int, RValue*), bool (*setter)(CInstance*, int, RValue*));

// Accessor calls: the getter's result into out; the setter with the one value.
void JS_CallGetter(KTObjectBase* self, RValue* out, KTObjectBase* accessor);
void JS_CallSetter(KTObjectBase* self, RValue* value, KTObjectBase* accessor);
