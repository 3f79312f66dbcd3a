// Conversions of values to native types, and the argument readers of built-ins.
#pragma once

#include "Code/RValue.h"

#include <cstdint>

// Value converters: numeric text is accepted; failures are runtime errors.
bool RValue_ToBool(const RValue* v);
int32_t RValue_ToInt32(const RValue* v);
int64_t RValue_ToInt64(const RValue* v);
void* RValue_ToPtr(const RValue* v);
double RValue_ToReal(const RValue* v);

// Text parsers: true when at least one character was consumed.
bool ParseBool(const char* text, bool* out);
bool ParseReal(const char* text, double* out);
bool ParseInt32(const char* text, int32_t* out);
bool ParseInt64(const char* text, int64_t* out);

// Checked text to number: on failure sets *failed and, when raise is set, reports
// 'unable to convert string "%s" to bool' (to float, to int64).
bool String_ToBoolChecked(const char* text, bool raise, bool* failed);
double String_ToRealChecked(const char* text, bool raise, bool* failed);
int64_t String_ToInt64Checked(const char* text, bool raise, bool* failed);

// Truncations toward zero as the processor does them: out of range and NaN give
// the most negative integer of the width.
int32_t Real_TruncInt32(double d);
int64_t Real_TruncInt64(double d);

// Argument readers (0-based index). Messages name the current built-in.
bool KTGetBool(const RValue* args, int index);
float KTGetFloat(const RValue* args, int index);
int32_t KTGetInt32(const RValue* args, int index);
int64_t KTGetInt64(const RValue* args, int index);
int32_t KTGetPtrOrInt(const RValue* args, int index);
double KTGetReal(const RValue* args, int index);
const char* KTGetString(const RValue* args, int index);
uint32_t KTGetUint32(const RValue* args, int index);

// Name of the built-in being called, as the argument messages show it.
const char* KT_CurrentBuiltinName();

// Bump buffer for texts made from non-string arguments; pieces stay valid and
// unmoved until the next reset.
char* ScratchText_Alloc(int size);
void ScratchText_Reset();
