// The maths family: numbers, random numbers, type tests and conversions, and
// (registered by the same routine) the string and array built-ins. Also the
// fast entry points that compiled game code calls without the gateway.
#pragma once

#include <cstdint>

struct RValue;

// Registers the maths, string and array built-ins in their fixed order.
void InitFunctions_Math();

double Direct_Abs(double x);
// 1, 0 or -1; NaN gives -1.
double Direct_Sign(double x);
// Fill result as max, min and choose do (count values, read through pointers).
void Direct_Max(RValue* result, int count, RValue** args);
void Direct_Min(RValue* result, int count, RValue** args);
void Direct_Choose(RValue* result, int count, RValue** args);
// A whole number from 0 to n inclusive (n negative: from n to 0).
int64_t Direct_IRandom(int64_t n);
// A whole number from the smaller to the larger bound inclusive.
int64_t Direct_IRandomRange(int64_t a, int64_t b);
// A real from the smaller bound up to (not including) the larger.
double Direct_RandomRange(double a, double b);
// Direction from (x1, y1) to (x2, y2) in degrees, counter-clockwise on a
// screen whose y axis points down; computed in single precision.
float Math_PointDirection(float x1, float y1, float x2, float y2);
// Degrees to radians with the single-precision pi widened to double.
double Math_DegToRad(double x);
