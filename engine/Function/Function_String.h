// The UTF-8 text helpers of the string built-ins, also used by other
// subsystems. Texts are zero-terminated UTF-8; code points are decoded by the
// lead byte alone, without validation, and never past the terminator.
#pragma once

#include <cstdint>
#include <string>

struct RValue;

// The code point at *cursor; advances the cursor past it (never past the terminator).
int Utf8_ReadChar(const char** cursor);
// Writes 1 to 4 bytes of the code point and advances the cursor (no terminator).
void Utf8_WriteChar(char** cursor, int codePoint);
// Appends the encoding of a code point.
void Utf8_Append(std::string& out, int codePoint);
// Code points in the text.
int Utf8_StrLen(const char* text);
// 0 when the first n code points are equal; else a's code point minus b's at
// the first difference (a text's end counts as code point 0).
int Utf8_CompareN(const char* a, const char* b, int n);
// Code point comparison with A to Z folded to a to z; at the first difference
// (or either end) the unfolded code points' difference.
int Utf8_CompareNoCase(const char* a, const char* b);
// First place in text where the pattern's code points match; null when absent
// or the text is empty.
const char* Utf8_Find(const char* text, const char* pattern);
// The same as a 0-based code-point index; -1 when absent or either text is empty.
int Utf8_IndexOf(const char* pattern, const char* text);
// Last code point equal to a or b (taken as signed bytes); null when none.
const char* Utf8_FindLastOf2(const char* text, char a, char b);
// Compiled code's ord: 0 for a null text, else the first code point.
int Direct_Ord(const char* text);
// The text of a value as the string built-in makes it (numbers that are whole
// print as integers, others with two decimals).
std::string Value_ToText(const RValue* v);
