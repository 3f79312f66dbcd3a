// 3D models: lists of recorded legacy 3D commands (primitives with their
// vertices, and the solid shapes) drawn at a position with a texture, and
// saved to or read from a text form in a file or a buffer. A model draws
// through one recorder per texture: the first draw with a texture replays the
// commands into it, later draws reuse what it kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GraphicsRecorder;

// Command types; the values of each are listed beside it (unused ones are 0).
enum ModelCommandType : int32_t
{
    kModelBegin = 0,                    // kind
    kModelEnd = 1,                      // -
    kModelVertex = 2,                   // x, y, z
    kModelVertexColour = 3,             // x, y, z, colour, alpha
    kModelVertexTexture = 4,            // x, y, z, u, v
    kModelVertexTextureColour = 5,      // x, y, z, u, v, colour, alpha
    kModelVertexNormal = 6,             // x, y, z, nx, ny, nz
    kModelVertexNormalColour = 7,       // x, y, z, nx, ny, nz, colour, alpha
    kModelVertexNormalTexture = 8,      // x, y, z, nx, ny, nz, u, v
    kModelVertexNormalTextureColour = 9,  // x, y, z, nx, ny, nz, u, v, colour, alpha
    kModelBlock = 10,                   // x1, y1, z1, x2, y2, z2, h, v
    kModelCylinder = 11,                // x1, y1, z1, x2, y2, z2, h, v, closed, steps
    kModelCone = 12,                    // as the cylinder
    kModelEllipsoid = 13,               // x1, y1, z1, x2, y2, z2, h, v, steps
    kModelWall = 14,                    // x1, y1, z1, x2, y2, z2, h, v
    kModelFloor = 15,                   // x1, y1, z1, x2, y2, z2, h, v
};

// One command: floats, except the integer values (colours, closed, steps),
// kept as integers in the same slots.
struct ModelCommand
{
    int32_t type = 0;
    union Value
    {
        float f;
        int32_t i;
    } values[10] = {};
};

// True for the slots of a command type that hold integers.
bool ModelCommand_IsInteger(int32_t type, int32_t slot);

class CModel3D
{
public:
    CModel3D();
    ~CModel3D();
    CModel3D(const CModel3D&) = delete;
    CModel3D& operator=(const CModel3D&) = delete;

    void Clear();
    void AddCommand(const ModelCommand& command);
    void Draw(float x, float y, float z, int32_t texture);
    // Text form. Loading clears the model first; false for a missing source
    // or a first line other than "100".
    bool LoadFromText(const uint8_t* data, size_t size);
    bool LoadFromFile(const std::string& resolvedPath);
    bool LoadFromBuffer(int32_t bufferId);
    // The file form (CR LF line ends, as a text-mode file has them), written
    // to a temporary name and renamed.
    bool SaveToFile(const std::string& resolvedPath) const;
    bool SaveToBuffer(int32_t bufferId) const;
    std::string FileText() const;

    std::vector<ModelCommand> m_commands;
    std::vector<std::unique_ptr<GraphicsRecorder>> m_recorders;
};

// The model table: an id is a slot index; new models take the first empty slot.
int32_t Model_Create();
void Model_Destroy(int32_t id);
void Model_Clear(int32_t id);
// Null for an id outside the table or of an empty slot.
CModel3D* Model_Get(int32_t id);
// Frees every model (game end, tests).
void Model_FreeAll();
