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
