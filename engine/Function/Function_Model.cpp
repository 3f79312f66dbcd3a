// The 3D model built-ins: each converts its arguments and calls one operation
// of the model table; file names go through the save-area sandbox. A model
// index outside the table or of a destroyed model makes every one of them do
// nothing.
#include "Code/Code_Conversion.h"
#include "Debug/Console.h"
#include "Function/Function_3D.h"
#include "Function/Function_Internal.h"
#include "Graphics/Graphics_3D_Model.h"
#include "IO/LoadSave.h"

#include <initializer_list>
#include <string>

namespace {

// Puts script-made 3D models behind numeric handles: a built-in looks its model up by the index in
// argument 0, converts the remaining arguments and passes them on. Creating, clearing, drawing,
// loading and saving map to one operation each. The primitive, vertex and shape built-ins instead
// go through Record, which turns the arguments into a ModelCommand guided by a string of kind
// letters and appends it to the model. The order of those script calls is therefore the order of
// the model's commands. Model_RegisterBuiltins ties the script names to the routines and has to
// run before game code can call them.
CModel3D* Model(RValue* args) { return Model_Get(KTGetInt32(args, 0)); }

// Appends a command whose values are read from the arguments after the model
// index: 'f' a real, 'i' an int, 'b' a bool.
void Record(RValue* args, int32_t type, const char* kinds)
{
    // Letter i of kinds describes argument i + 1, because argument 0 is the model index. With
    // "fffif", arguments 1 to 3 go to values[0] to values[2] as reals, argument 4 to values[3].i
    // and argument 5 to values[4].f.
    CModel3D* model = Model(args);
    if (model == nullptr) return;
    ModelCommand c;
    c.type = type;
    // The copy ends at the string's terminator or after ten values, whichever comes first. The
    // longest strings below have exactly ten letters, so a command with more arguments needs this
    // bound raised as well.
    for (int i = 0; kinds[i] != 0 && i < 10; ++i) {
        switch (kinds[i]) {
        case 'i':
            c.values[i].i = KTGetInt32(args, i + 1);
            break;
        case 'b':
            c.values[i].i = KTGetBool(args, i + 1) ? 1 : 0;
            break;
        case 'k':  // the primitive kind, read as an int and kept as a float
            c.values[i].f = float(KTGetInt32(args, i + 1));
            break;
        // Every letter other than i, b and k is read as a real, so a new kind needs its own case
        // above.
        default:
            c.values[i].f = KTGetFloat(args, i + 1);
            break;
        }
    }
    model->AddCommand(c);
}

// The returned index is the handle that game code passes as argument 0 of the other calls.
BUILTIN(F_ModelCreate) { Result_Real(result, Model_Create()); }
// Destroy and clear hand the bare index on without the Model lookup, so checking it is left to the
// model table.
BUILTIN(F_ModelDestroy) { Model_Destroy(KTGetInt32(args, 0)); }
BUILTIN(F_ModelClear) { Model_Clear(KTGetInt32(args, 0)); }

BUILTIN(F_ModelDraw)
{
    CModel3D* model = Model(args);
    if (model == nullptr) return;
    // The last argument may be a pointer as well as an int; reading it with KTGetInt32 would cut a
    // 64-bit pointer down to 32 bits.
    model->Draw(KTGetFloat(args, 1), KTGetFloat(args, 2), KTGetFloat(args, 3), KTGetPtrOrInt(args, 4));
}

BUILTIN(F_ModelLoad)
{
    // The failure answer is written first, so the early returns for a bad model or a missing file
    // need not set it.
    Result_Real(result, 0);
    CModel3D* model = Model(args);
    if (model == nullptr) return;
    const char* name = KTGetString(args, 1);
    std::string path;
    bool found = false;
    // The save area is tried before the bundle, so a file the game has written there is loaded in
    // place of a shipped file with the same name.
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_ResolveWritePath(path, name);
        found = true;
    } else if (LoadSave_BundleFileExists(name)) {
        LoadSave_ResolveReadPath(path, name);
        found = true;
    }
    if (!found) {
        g_pDebugConsole->Output("d3d_model_load - unable to find file %s\n", name != nullptr ? name : "");
        return;
    }
    // A 1 tells the script that the file was found; it is set before loading, and nothing that
    // happens during the load changes it.
    Result_Real(result, 1);
    model->LoadFromFile(path);
}

BUILTIN(F_ModelSave)
{
    CModel3D* model = Model(args);
    if (model == nullptr) return;
    std::string path;
    LoadSave_ResolveWritePath(path, KTGetString(args, 1));
    // An empty path means the name could not be resolved, so neither a directory nor a file is
    // made.
    if (path.empty()) return;
    // The directory comes first, since the file cannot be created inside a folder that does not
    // exist yet.
    File_CreatePathDirectory(path);
    model->SaveToFile(path);
}

BUILTIN(F_ModelLoadBuffer)
{
    CModel3D* model = Model(args);
    if (model == nullptr) return;
    g_pDebugConsole->Output("Calling d3d_model_load_buffer\n");
    model->LoadFromBuffer(KTGetInt32(args, 1));
}

BUILTIN(F_ModelSaveBuffer)
{
    if (CModel3D* model = Model(args)) model->SaveToBuffer(KTGetInt32(args, 1));
}

BUILTIN(F_ModelPrimitiveBegin) { Record(args, kModelBegin, "k"); }
// With no letters the loop copies nothing, and the command consists of its type alone.
BUILTIN(F_ModelPrimitiveEnd) { Record(args, kModelEnd, ""); }
BUILTIN(F_ModelVertex) { Record(args, kModelVertex, "fff"); }
BUILTIN(F_ModelVertexColour) { Record(args, kModelVertexColour, "fffif"); }
BUILTIN(F_ModelVertexTexture) { Record(args, kModelVertexTexture, "fffff"); }
BUILTIN(F_ModelVertexTextureColour) { Record(args, kModelVertexTextureColour, "fffffif"); }
BUILTIN(F_ModelVertexNormal) { Record(args, kModelVertexNormal, "ffffff"); }
BUILTIN(F_ModelVertexNormalColour) { Record(args, kModelVertexNormalColour, "ffffffif"); }
BUILTIN(F_ModelVertexNormalTexture) { Record(args, kModelVertexNormalTexture, "ffffffff"); }
BUILTIN(F_ModelVertexNormalTextureColour) { Record(args, kModelVertexNormalTextureColour, "ffffffffif"); }
BUILTIN(F_ModelBlock) { Record(args, kModelBlock, "ffffffff"); }
// Eight reals, a bool kept as 0 or 1 and an int fill all ten values that Record can copy.
BUILTIN(F_ModelCylinder) { Record(args, kModelCylinder, "ffffffffbi"); }
BUILTIN(F_ModelCone) { Record(args, kModelCone, "ffffffffbi"); }
BUILTIN(F_ModelEllipsoid) { Record(args, kModelEllipsoid, "ffffffffi"); }
BUILTIN(F_ModelWall) { Record(args, kModelWall, "ffffffff"); }
BUILTIN(F_ModelFloor) { Record(args, kModelFloor, "ffffffff"); }

}  // namespace

void Model_RegisterBuiltins()
{
    // For the recorded commands the count is the number of kind letters plus one for the model
    // index: "ffffffffbi" has ten letters, so the cylinder takes 11. Change the string and the
    // count together.
    FUNCTION_REGISTER("d3d_model_create", F_ModelCreate, 0);
    FUNCTION_REGISTER("d3d_model_destroy", F_ModelDestroy, 1);
    FUNCTION_REGISTER("d3d_model_clear", F_ModelClear, 1);
    FUNCTION_REGISTER("d3d_model_draw", F_ModelDraw, 5);
    FUNCTION_REGISTER("d3d_model_load", F_ModelLoad, 2);
    FUNCTION_REGISTER("d3d_model_save", F_ModelSave, 2);
    FUNCTION_REGISTER("d3d_model_load_buffer", F_ModelLoadBuffer, 2);
    FUNCTION_REGISTER("d3d_model_save_buffer", F_ModelSaveBuffer, 2);
    FUNCTION_REGISTER("d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2);
    FUNCTION_REGISTER("d3d_model_primitive_end", F_ModelPrimitiveEnd, 1);
    FUNCTION_REGISTER("d3d_model_vertex", F_ModelVertex, 4);
    FUNCTION_REGISTER("d3d_model_vertex_colour", F_ModelVertexColour, 6);
    // Both spellings lead to the same routine and record the same command type.
    FUNCTION_REGISTER("d3d_model_vertex_color", F_ModelVertexColour, 6);
    FUNCTION_REGISTER("d3d_model_vertex_texture", F_ModelVertexTexture, 6);
    FUNCTION_REGISTER("d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8);
    FUNCTION_REGISTER("d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8);
    FUNCTION_REGISTER("d3d_model_vertex_normal", F_ModelVertexNormal, 7);
    FUNCTION_REGISTER("d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9);
    FUNCTION_REGISTER("d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9);
    FUNCTION_REGISTER("d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9);
    FUNCTION_REGISTER("d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11);
    FUNCTION_REGISTER("d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11);
    FUNCTION_REGISTER("d3d_model_block", F_ModelBlock, 9);
    FUNCTION_REGISTER("d3d_model_cylinder", F_ModelCylinder, 11);
    FUNCTION_REGISTER("d3d_model_cone", F_ModelCone, 11);
    FUNCTION_REGISTER("d3d_model_ellipsoid", F_ModelEllipsoid, 10);
    FUNCTION_REGISTER("d3d_model_wall", F_ModelWall, 9);
    FUNCTION_REGISTER("d3d_model_floor", F_ModelFloor, 9);
}
