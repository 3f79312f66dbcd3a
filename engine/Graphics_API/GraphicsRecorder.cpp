/*
 * Gathers primitives into three vertex lists and draws them under a shifted world matrix.
 * AddPrimitive fills the lists, Draw hands each to DrawList, which makes the buffer when there is
 * none for the current device, and SetColour rewrites vertices and drops the buffers. The vertices
 * stay in memory after a buffer is made, as the source for making it again.
 */
#include "Graphics_API/GraphicsRecorder.h"

#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "Graphics_API/Graphics_Matrix.h"
#include "Graphics_API/TexturesM.h"

#include "host/gpu/Gpu.h"

namespace {

void Append(GraphicsRecorder::List& list, const Vertex3D& a, const Vertex3D& b, const Vertex3D& c)
{
    list.vertices.push_back(a);
    list.vertices.push_back(b);
    list.vertices.push_back(c);
}

void DrawList(GraphicsRecorder::List& list, int32_t kind, DeviceTexture* texture)
{
    if (list.vertices.empty()) return;
    const uint32_t generation = Display_HasDevice() ? host::Gpu_Device().Generation() : 0;
    // A generation other than the device's means the buffer was made for an earlier one, so it is
    // made again from the vertices.
    if (!list.built || list.buffer.generation != generation) {
        list.built = true;
        if (list.buffer.Create(VF_3D, uint32_t(list.vertices.size()), 0))
            list.buffer.Upload(list.vertices.data(), uint32_t(list.vertices.size() * sizeof(Vertex3D)));
    }
    if (list.buffer.buffer == host::kGpuNone) return;
    VertexBuilder_DrawBuffer(kind, int32_t(list.vertices.size()), 0, VF_3D, texture, &list.buffer);
}

}  // namespace

void GraphicsRecorder::AddPrimitive(int32_t kind, int32_t count, const Vertex3D* v)
{
    if (count <= 0 || v == nullptr) return;
    switch (kind) {
    case PR_POINTLIST:
        m_points.vertices.insert(m_points.vertices.end(), v, v + count);
        break;
    case PR_LINELIST:
        m_lines.vertices.insert(m_lines.vertices.end(), v, v + count);
        break;
    case PR_TRIANGLELIST:
        m_triangles.vertices.insert(m_triangles.vertices.end(), v, v + count);
        break;
    case PR_LINESTRIP:
        for (int32_t i = 0; i + 1 < count; ++i) {
            m_lines.vertices.push_back(v[i]);
            m_lines.vertices.push_back(v[i + 1]);
        }
        break;
    case PR_TRIANGLESTRIP:
        for (int32_t i = 0; i + 2 < count; ++i) {
            // Every second triangle of a strip winds the other way. Reversing it, so that i = 1
            // gives v3, v2, v1, keeps one winding for culling.
            if (i % 2 == 0)
                Append(m_triangles, v[i], v[i + 1], v[i + 2]);
            else
                Append(m_triangles, v[i + 2], v[i + 1], v[i]);
        }
        break;
    case PR_TRIANGLEFAN:
        // Five vertices give three triangles: 0 1 2, 0 2 3 and 0 3 4.
        for (int32_t i = 0; i + 2 < count; ++i)
            Append(m_triangles, v[0], v[i + 1], v[i + 2]);
        break;
    default:
        break;
    }
}

void GraphicsRecorder::SetColour(uint32_t colour)
{
    // Bit 0 is the mark: the recorder's colour has it clear, so vertices with an odd colour never
    // match and keep their own. White, 0xFFFFFFFF, is stored as 0xFFFFFFFE.
    if (m_colour & 1u) return;
    const uint32_t marked = colour & ~1u;
    for (List* list : {&m_triangles, &m_lines, &m_points})
        for (Vertex3D& vertex : list->vertices)
            if (vertex.colour == m_colour) vertex.colour = marked;
    // The buffers still hold the old colours; the next draw builds new ones.
    ReleaseBuffers();
    m_colour = marked;
}

void GraphicsRecorder::Draw(float x, float y, float z)
{
    Matrix44 world, moved, translation;
    Graphics_GetMatrix(kMatrixWorld, world);
    Matrix_BuildTranslation(translation, x, y, z);
    Matrix_Multiply(moved, translation, world);
    Graphics_SetMatrix(kMatrixWorld, moved);
    const bool repeat = Graphics_GetTextureRepeat();
    Graphics_SetTextureRepeat(true);
    DeviceTexture* texture = m_texture != nullptr ? m_texture : Graphics_GetWhiteTexture();
    DrawList(m_triangles, PR_TRIANGLELIST, texture);
    DrawList(m_lines, PR_LINELIST, texture);
    DrawList(m_points, PR_POINTLIST, texture);
    Graphics_SetTextureRepeat(repeat);
    Graphics_SetMatrix(kMatrixWorld, world);
    Graphics_InvalidateCullRect();
}

void GraphicsRecorder::ReleaseBuffers()
{
    for (List* list : {&m_triangles, &m_lines, &m_points}) {
        list->buffer.Release();
        list->built = false;
    }
}

void GraphicsRecorder::FreeArrays()
{
    ReleaseBuffers();
    // Assigning a new vector gives the memory back, where clear() would keep the capacity.
    for (List* list : {&m_triangles, &m_lines, &m_points})
        list->vertices = std::vector<Vertex3D>();
}
