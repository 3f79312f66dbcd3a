// CPath: a polyline or smooth curve through control points, each with a speed
// factor (a percentage of the follower's path speed), and the computed points
// derived from them with their distances along the path. Every change to the
// control points, kind, closedness or precision recomputes the computed points,
// the length and the time.
#pragma once

#include <cstdint>
#include <vector>

class DataReader;

struct PathPoint
{
    float x = 0.0f, y = 0.0f, speed = 100.0f;
};

struct PathComputedPoint
{
    float x = 0.0f, y = 0.0f, speed = 100.0f;
    float distance = 0.0f;  // along the computed polyline from its first point
};

class CPath
{
public:
    int AddPoint(float x, float y, float speed);
    // Nothing when i < 0 or i > count.
    void InsertPoint(int i, float x, float y, float speed);
    void ChangePoint(int i, float x, float y, float speed);
    void DeletePoint(int i);
    void Clear();
    void Assign(const CPath& source);
    void Append(const CPath& source);
    // Values above 1 (negatives too) become 0 (straight).
    void SetKind(int kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int precision);
    void Shift(float dx, float dy);
    // About the centre of the control points' bounding box.
    void Scale(float sx, float sy);
    void Rotate(float degrees);
    void Mirror();
    void Flip();
    void Reverse();

    int GetPointCount() const { return int(m_points.size()); }
    int GetKind() const { return m_kind; }
    bool IsClosed() const { return m_closed; }
    int GetPrecision() const { return m_precision; }
    float GetLength() const { return m_length; }
    float GetTime() const { return m_time; }
    // {0, 0, 1} when i is outside the points.
    PathPoint GetControlPoint(int i) const;
    // The point at a fraction of the length (clamped to 0..1); (0, 0, 100) without points.
    void GetPosition(float fraction, float* x, float* y, float* speed) const;
    float GetX(float fraction) const;
    float GetY(float fraction) const;
    float GetSpeed(float fraction) const;
    const std::vector<PathComputedPoint>& Computed() const { return m_computed; }

    // Draws the path as line strips in the current colour and depth; relative
    // to its start unless absolute.
    void Draw(float x, float y, bool absolute) const;
    // Fills the path from a PATH record at file offset `record`; false when the
    // record leaves the data.
    bool LoadFromChunk(DataReader& data, uint32_t record);

private:
    void Recompute();
    void ComputeStraight();
    void ComputeSmooth();
    void Subdivide(int depth, PathPoint a, PathPoint b, PathPoint c);
    void Append(const PathPoint& p);
    void ComputeLength();
    void Centre(float* cx, float* cy) const;

    std::vector<PathPoint> m_points;
    std::vector<PathComputedPoint> m_computed;
    int m_kind = 0;  // 1 smooth, otherwise straight
    bool m_closed = true;
    int m_precision = 4;
    float m_length = 0.0f;
    float m_time = 0.0f;
};
