// What a 3D model keeps of one texture it was drawn with: the triangles, lines
// and points its commands produced, as legacy 3D vertices, and a static
// vertex buffer made from each list at its first draw. Strips and fans arrive
// already turned into lists.
#pragma once

#include "Graphics_API/VertexBuilderM.h"

#include <cstdint>
#include <vector>

struct DeviceTexture;

class GraphicsRecorder
{
public:
    GraphicsRecorder() = default;
    ~GraphicsRecorder() { FreeArrays(); }
    GraphicsRecorder(const GraphicsRecorder&) = delete;
    GraphicsRecorder& operator=(const GraphicsRecorder&) = delete;

    // Appends a primitive of the kind (1..6), turned into a list.
    void AddPrimitive(int32_t kind, int32_t count, const Vertex3D* vertices);
    // Vertices that took the draw colour (the recorder's colour) take this one.
    void SetColour(uint32_t colour);
    // Draws the lists moved by (x, y, z), texture repeat on.
    void Draw(float x, float y, float z);
    void ReleaseBuffers();
    void FreeArrays();

    uint32_t m_colour = 0xFFFFFFFEu;  // the draw colour built with, bit 0 clear
    int32_t m_textureArgument = -1;   // texture id, page entry handle or -1
    DeviceTexture* m_texture = nullptr;

    struct List
    {
        std::vector<Vertex3D> vertices;
        DeviceVertexBuffer buffer;
        bool built = false;  // the buffer was made (or refused) for these vertices
    };
    List m_triangles, m_lines, m_points;
};
