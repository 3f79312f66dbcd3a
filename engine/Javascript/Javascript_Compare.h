// The comparisons of script-standard mode, for the bytecode interpreter's
// comparison instruction and the Array methods that search.
#pragma once

struct RValue;

// out: Number 1 (equal) or 0; the status of a failed conversion otherwise.
int JS_AbstractEquals(RValue* out, const RValue* x, const RValue* y);
bool JS_StrictEquals(const RValue* x, const RValue* y);
// out: Number 1 when x < y, 0 when not, undefined when either side is NaN.
int JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
