/*
 * Keeps models as lists of commands and turns each list into drawing through recorders. Text or
 * AddCommand fills m_commands; the first Draw with a texture replays them, by way of the global
 * Primitive3D_State, into a new recorder, and later draws with that texture reuse it. Ids index
 * g_Models, which owns the models. Loading and saving ask ModelCommand_IsInteger which slots are
 * integers, while Replay spells out the same slots by hand, so a new command type has to be added
 * to both.
 */
#include "Graphics/Graphics_3D_Model.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics_API/GraphicsRecorder.h"
#include "Graphics_API/Graphics_Primitive3D.h"
#include "IO/LoadSave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The index is the id; a null entry is a destroyed model whose slot Model_Create hands out again.
std::vector<std::unique_ptr<CModel3D>> g_Models;

constexpr int32_t kFirstEntryHandle = 16385;

float F(const ModelCommand& c, int i) { return c.values[i].f; }
int32_t I(const ModelCommand& c, int i) { return c.values[i].i; }

// A float read from text as an integer: non-numbers give 0, values past the
// 32-bit range stop at its ends.
int32_t ToInteger(float f)
{
    if (!(f == f)) return 0;
    // 2147483520 is the largest float below 2^31, so it and everything above become 2147483647.
    // Casting a float outside the int32_t range would be undefined.
    if (f >= 2147483520.0f) return 0x7FFFFFFF;
    if (f <= -2147483648.0f) return int32_t(0x80000000u);
    return int32_t(f);
}

// The slots read here must match the order listed beside each type in the header. The texture goes
// to Begin and the solid shapes, as vertex commands carry none; an unknown type draws nothing.
void Replay(const ModelCommand& c, int32_t texture)
{
    switch (c.type) {
    case kModelBegin:
        Graphics_PrimitiveBegin(ToInteger(F(c, 0)), texture);
        break;
    case kModelEnd:
        Graphics_PrimitiveEnd();
        break;
    case kModelVertex:
        Graphics_Vertex(F(c, 0), F(c, 1), F(c, 2));
        break;
    case kModelVertexColour:
        Graphics_VertexColour(F(c, 0), F(c, 1), F(c, 2), uint32_t(I(c, 3)), F(c, 4));
        break;
    case kModelVertexTexture:
        Graphics_VertexTexture(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4));
        break;
    case kModelVertexTextureColour:
        Graphics_VertexTextureColour(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), uint32_t(I(c, 5)), F(c, 6));
        break;
    case kModelVertexNormal:
        Graphics_VertexNormal(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5));
        break;
    case kModelVertexNormalColour:
        Graphics_VertexNormalColour(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), uint32_t(I(c, 6)), F(c, 7));
        break;
    case kModelVertexNormalTexture:
        Graphics_VertexNormalTexture(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), F(c, 6), F(c, 7));
        break;
    case kModelVertexNormalTextureColour:
        Graphics_VertexNormalTextureColour(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), F(c, 6), F(c, 7),
                                           uint32_t(I(c, 8)), F(c, 9));
        break;
    case kModelBlock:
        Graphics_DrawBlock(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), texture, F(c, 6), F(c, 7));
        break;
    case kModelCylinder:
        Graphics_DrawCylinder(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), texture, F(c, 6), F(c, 7),
                              I(c, 8) != 0, I(c, 9));
        break;
    case kModelCone:
        Graphics_DrawCone(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), texture, F(c, 6), F(c, 7),
                          I(c, 8) != 0, I(c, 9));
        break;
    case kModelEllipsoid:
        Graphics_DrawEllipsoid(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), texture, F(c, 6), F(c, 7),
                               I(c, 8));
        break;
    case kModelWall:
        Graphics_DrawWall(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), texture, F(c, 6), F(c, 7));
        break;
    case kModelFloor:
        Graphics_DrawFloor(F(c, 0), F(c, 1), F(c, 2), F(c, 3), F(c, 4), F(c, 5), texture, F(c, 6), F(c, 7));
        break;
    default:
        break;
    }
}

// The device texture behind a texture argument; false (after the fatal
// report) for a value that is neither -1, a texture id nor a page entry.
bool ResolveTexture(int32_t texture, DeviceTexture*& out)
{
    out = nullptr;
    if (texture == -1) return true;
    if (Texture_Exists(texture)) {
        out = Texture_GetDeviceTexture(texture);
        return true;
    }
    TexturePageEntry* entry = nullptr;
    int32_t id = -1;
    if (texture < kFirstEntryHandle || !TextureHandle_Resolve(texture, &entry, &id) || entry == nullptr) {
        Error_ReportRuntime("Illegal texture supplied.", true);
        return false;
    }
    out = Texture_GetDeviceTexture(entry->texture);
    return true;
}

// One line of the text form: the type, then the ten values with the format given.
std::string Line(const ModelCommand& c, const char* valueFormat)
{
    std::string out = std::to_string(c.type);
    char field[64];
    for (int i = 0; i < 10; ++i) {
        const double value = ModelCommand_IsInteger(c.type, i) ? double(c.values[i].i) : double(c.values[i].f);
        std::snprintf(field, sizeof field, valueFormat, value);
        out += field;
    }
    return out;
}

}  // namespace

// Tells which member of the union is in use, so that a colour such as 16777215 is stored and
// written as a number and not as the bits of a float.
bool ModelCommand_IsInteger(int32_t type, int32_t slot)
{
    switch (type) {
    case kModelVertexColour:
        return slot == 3;
    case kModelVertexTextureColour:
        return slot == 5;
    case kModelVertexNormalColour:
        return slot == 6;
    case kModelVertexNormalTextureColour:
        return slot == 8;
    case kModelCylinder:
    case kModelCone:
        return slot == 8 || slot == 9;
    case kModelEllipsoid:
        return slot == 8;
    default:
        return false;
    }
}

// Defined here, where GraphicsRecorder is a complete type, because destroying the pointers in
// m_recorders needs it.
CModel3D::CModel3D() = default;
CModel3D::~CModel3D() { Clear(); }

void CModel3D::Clear()
{
    // Assigning a new vector also gives the memory back. The recorders go too, since they hold the
    // replay of the old commands.
    m_commands = std::vector<ModelCommand>();
    m_recorders.clear();
}

void CModel3D::AddCommand(const ModelCommand& command) { m_commands.push_back(command); }

void CModel3D::Draw(float x, float y, float z, int32_t texture)
{
    const uint32_t colour = Draw_State.colour & ~1u;
    for (auto it = m_recorders.begin(); it != m_recorders.end(); ++it) {
        GraphicsRecorder& r = **it;
        if (r.m_textureArgument != texture) continue;
        // A plain id can come to name another texture, so its device texture is compared with the
        // recorded one; -1 and page entry handles are taken as they are.
        const bool valid = texture == -1 || texture >= kFirstEntryHandle ||
                           (Texture_Exists(texture) && Texture_GetDeviceTexture(texture) == r.m_texture);
        if (valid) {
            if (r.m_colour != colour) r.SetColour(colour);
            r.Draw(x, y, z);
            return;
        }
        // The id now names another texture: what was kept is of the old one.
        m_recorders.erase(it);
        // The erase made the iterator invalid, so the loop has to end; a new recorder is built
        // below.
        break;
    }
    DeviceTexture* device = nullptr;
    // Checked before the global state is touched, so an illegal texture leaves no recorder set
    // there.
    if (!ResolveTexture(texture, device)) return;
    auto recorder = std::make_unique<GraphicsRecorder>();
    recorder->m_colour = colour;
    recorder->m_textureArgument = texture;
    recorder->m_texture = device;
    Primitive3DState& p = Primitive3D_State;
    // The drawing calls made by Replay reach the recorder through this global pointer. It must be
    // set before the loop and reset after it, or later drawing would still find this model's
    // recorder.
    p.recorder = recorder.get();
    p.tookDrawColour = false;
    for (const ModelCommand& c : m_commands)
        Replay(c, texture);
    if (!p.tookDrawColour) recorder->m_colour = 0;
    p.recorder = nullptr;
    // Drops a primitive that the commands began but did not end, so that it cannot run on into
    // later drawing.
    p.kind = 0;
    p.count = 0;
    m_recorders.push_back(std::move(recorder));
    m_recorders.back()->Draw(x, y, z);
}

bool CModel3D::LoadFromText(const uint8_t* data, size_t size)
{
    Clear();
    if (data == nullptr) return false;
    // Lines end at a line feed, a carriage return or a NUL; empty ones are skipped.
    std::vector<std::string> lines;
    size_t start = 0;
    // Runs one step past the data so that a last line without a line end is still taken; i < size
    // is tested before data[i] is read. A CR LF pair makes an empty line between its two
    // characters, which is skipped.
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n' && data[i] != '\r' && data[i] != 0) continue;
        if (i > start) lines.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
        start = i + 1;
    }
    if (lines.empty() || lines[0] != "100") return false;
    if (lines.size() < 2) return true;
    const long count = std::strtol(lines[1].c_str(), nullptr, 10);
    // The count cannot promise more records than there are lines.
    const size_t records = count <= 0 ? 0 : std::min<size_t>(size_t(count), lines.size() - 2);
    // With a stated count of 5 but four lines in all, two records are read, so the text bounds the
    // memory reserved.
    m_commands.reserve(records);
    for (size_t k = 0; k < records; ++k) {
        ModelCommand c;
        // Zeroed so that values missing from a short line stay 0.
        float v[10] = {};
        // Integers pass through a float here, which holds whole numbers exactly up to 16777216,
        // enough for any 24-bit colour.
        std::sscanf(lines[k + 2].c_str(), "%d %f %f %f %f %f %f %f %f %f %f", &c.type, &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
        for (int i = 0; i < 10; ++i) {
            if (ModelCommand_IsInteger(c.type, i))
                c.values[i].i = ToInteger(v[i]);
            else
                c.values[i].f = v[i];
        }
        m_commands.push_back(c);
    }
    return true;
}

// A path that is empty or cannot be read leaves the model as it was, because the clearing happens
// in LoadFromText.
bool CModel3D::LoadFromFile(const std::string& resolvedPath)
{
    std::vector<uint8_t> bytes;
    if (resolvedPath.empty() || !LoadSave_ReadWholeFile(resolvedPath, bytes)) return false;
    return LoadFromText(bytes.data(), bytes.size());
}

bool CModel3D::LoadFromBuffer(int32_t bufferId)
{
    IBuffer* buffer = Buffer_GetById(bufferId);
    if (buffer == nullptr) return false;
    // Only what was written: a buffer's unused tail holds no part of the model.
    const int used = std::clamp(buffer->UsedSize(), 0, std::max(buffer->Size(), 0));
    return LoadFromText(buffer->Data(), buffer->Data() != nullptr ? size_t(used) : 0);
}

std::string CModel3D::FileText() const
{
    std::string text = "100\r\n" + std::to_string(m_commands.size()) + "\r\n";
    // A vertex with x = 1 starts as "2     1.0000"; the padding does no harm on loading, as sscanf
    // skips spaces before a number.
    for (const ModelCommand& c : m_commands)
        text += Line(c, " %10.4f") + "\r\n";
    return text;
}

bool CModel3D::SaveToFile(const std::string& resolvedPath) const
{
    if (resolvedPath.empty()) return false;
    const std::string text = FileText();
    return LoadSave_WriteResolvedFile(resolvedPath, text.data(), text.size());
}

bool CModel3D::SaveToBuffer(int32_t bufferId) const
{
    IBuffer* buffer = Buffer_GetById(bufferId);
    if (buffer == nullptr) return false;
    // Written at the buffer's current position, with bare line feeds and no padding; LoadFromText
    // takes this form and the file form alike.
    buffer->WriteString("100\n");
    buffer->WriteString((std::to_string(m_commands.size()) + "\n").c_str());
    for (const ModelCommand& c : m_commands)
        buffer->WriteString((Line(c, " %.4f") + "\n").c_str());
    buffer->Seek(0, 0);
    return true;
}

int32_t Model_Create()
{
    // With ids 0, 1 and 2 in use, destroying 1 makes the next call return 1, so an id kept too
    // long may name another model.
    for (size_t i = 0; i < g_Models.size(); ++i) {
        if (g_Models[i] == nullptr) {
            g_Models[i] = std::make_unique<CModel3D>();
            return int32_t(i);
        }
    }
    g_Models.push_back(std::make_unique<CModel3D>());
    return int32_t(g_Models.size() - 1);
}

// The table keeps ownership: the pointer is good until Model_Destroy or Model_FreeAll. The sign is
// tested before the cast, which would turn -1 into a huge index.
CModel3D* Model_Get(int32_t id)
{
    if (id < 0 || size_t(id) >= g_Models.size()) return nullptr;
    return g_Models[size_t(id)].get();
}

void Model_Destroy(int32_t id)
{
    // The slot stays in the table, empty, so the other ids do not shift.
    if (Model_Get(id) != nullptr) g_Models[size_t(id)].reset();
}

void Model_Clear(int32_t id)
{
    if (CModel3D* m = Model_Get(id)) m->Clear();
}

void Model_FreeAll() { g_Models = std::vector<std::unique_ptr<CModel3D>>(); }
