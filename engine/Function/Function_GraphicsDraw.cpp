// The drawing family's colour and draw-state built-ins, the primitive drawing
// built-ins and the text drawing and measuring built-ins.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/RValue.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_String.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Colour.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_FunctionsM.h"
#include "Option/Option_Main.h"
#include "Path/Path_Class.h"
#include "Path/Path_Main.h"

#include <algorithm>
#include <string>

// Connects script calls to the drawing and text layers. A built-in converts its entries of args by
// fixed index with the KTGet readers, passes them to a Draw_, Text_ or Graphics_ function, and
// hands any answer back through Number. Setters change state that outlives the call, held in
// Draw_State, Draw_Switches, g_GameState or behind those layers, so the order in which a script
// sets state and draws matters. The handlers are private to this translation unit: the row table
// at the end ties them to script names, and InitFunctions_GraphicsDraw registers it. The Direct_
// functions reach the same text setters without args.
DrawSwitches Draw_Switches;

namespace {

// Common exit for the built-ins that return something. Integers, flags and colours all leave as a
// real; a double holds any 32-bit integer exactly, so no colour bit is lost on the way.
void Number(RValue& result, double value)
{
    // Has to come before the assignment: it acts on what result held on entry, whereas afterwards
    // it would act on the number just stored.
    RValue_Free(&result);
    result = RValue_Real(value);
}

// Reads a signed 32-bit integer and reinterprets its bits as unsigned, so -1 becomes 0xFFFFFFFF
// and the right shifts in the component getters bring in zeros. A few built-ins also use it for
// plain unsigned numbers that are not colours.
uint32_t Col(RValue* args, int i) { return uint32_t(KTGetInt32(args, i)); }
float F(RValue* args, int i) { return KTGetFloat(args, i); }

// Two built-ins read their outline flag as a real above 0; the rest as a bool.
bool RealOutline(RValue* args, int i) { return KTGetFloat(args, i) > 0.0f; }

// Gives a handler the signature the table expects. Self, other and argc are left unnamed, so a
// body cannot use them; result and args are marked maybe_unused because many bodies touch just one
// of the two. A handler that needs the instance or the argument count must be written out without
// this macro.
#define BUILTIN(name)                                                                                                  \
    void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, int, [[maybe_unused]] RValue* args)

// ---- Colours ------------------------------------------------------------------

BUILTIN(F_ColourGetRed) { Number(result, double(Col(args, 0) & 0xFFu)); }
// Colours keep red in the lowest byte, then green, then blue. For 0x0080FF40 the getters give red
// 0x40 = 64, green 0xFF = 255 and blue 0x80 = 128.
BUILTIN(F_ColourGetGreen) { Number(result, double((Col(args, 0) >> 8) & 0xFFu)); }
BUILTIN(F_ColourGetBlue) { Number(result, double((Col(args, 0) >> 16) & 0xFFu)); }

// Shared by the three getters below. Each runs the whole conversion and keeps one field, so a
// script asking for all three converts the colour three times.
HSV ToHSV(RValue* args)
{
    HSV hsv;
    Colour_ToHSV(&hsv, Col(args, 0));
    return hsv;
}

BUILTIN(F_ColourGetHue) { Number(result, double(ToHSV(args).hue)); }
BUILTIN(F_ColourGetSaturation) { Number(result, double(ToHSV(args).saturation)); }
BUILTIN(F_ColourGetValue) { Number(result, double(ToHSV(args).value)); }

// Packs in the layout the component getters read: 255, 128, 0 gives (0 * 256 + 128) * 256 + 255 =
// 33023, which is 0x0080FF. A component above 255 carries into the next one, so 256, 0, 0 gives
// 256, which reads back as red 0 and green 1.
BUILTIN(F_MakeColourRGB)
{
    const int32_t r = KTGetInt32(args, 0), g = KTGetInt32(args, 1), b = KTGetInt32(args, 2);
    // Components are neither clamped nor masked (wrapping 32-bit arithmetic).
    const auto value = int32_t((uint32_t(b) * 256u + uint32_t(g)) * 256u + uint32_t(r));
    // The packed value is returned as signed, so a blue of 32768 sets the top bit and the script
    // receives -2147483648.
    Number(result, double(value));
}

BUILTIN(F_MakeColourHSV)
{
    HSV hsv;
    HSV_Set(&hsv, F(args, 0), F(args, 1), F(args, 2));
    Number(result, double(Colour_FromHSV(hsv)));
}

BUILTIN(F_MergeColour) { Number(result, double(Colour_Merge(Col(args, 0), Col(args, 1), F(args, 2)))); }

// ---- Draw state ---------------------------------------------------------------

BUILTIN(F_DrawClear) { Draw_Clear(Col(args, 0) | 0xFF000000u); }
// The colour goes on as read, with alpha as a separate real; draw_clear instead forces the top
// byte to 0xFF, turning 0x0000FF into 0xFF0000FF.
BUILTIN(F_DrawClearAlpha) { Draw_ClearAlpha(Col(args, 0), F(args, 1)); }
BUILTIN(F_DrawSetColour) { Draw_SetColour(Col(args, 0)); }
// Drops the top byte, so the script gets the 24-bit colour alone: 0x80FF0000 comes back as
// 0xFF0000.
BUILTIN(F_DrawGetColour) { Number(result, double(Draw_GetColour() & 0xFFFFFFu)); }
BUILTIN(F_DrawSetAlpha) { Draw_SetAlpha(F(args, 0)); }
// The stored alpha runs to 255 while scripts work in 0 to 1: a stored 255 reads as 1 and a stored
// 128 as about 0.502.
BUILTIN(F_DrawGetAlpha) { Number(result, double(Draw_State.alpha) / 255.0); }
// Ends in the same Text_SetFont call as Direct_DrawSetFont, so a font set by either route is the
// one draw_get_font reports. The two alignment setters are paired with their Direct_ counterparts
// in the same way.
BUILTIN(F_DrawSetFont) { Text_SetFont(KTGetInt32(args, 0)); }
BUILTIN(F_DrawGetFont) { Number(result, double(Text_GetFont())); }
BUILTIN(F_DrawSetHAlign) { Text_SetHAlign(KTGetInt32(args, 0)); }
BUILTIN(F_DrawGetHAlign) { Number(result, double(Text_GetHAlign())); }
BUILTIN(F_DrawSetVAlign) { Text_SetVAlign(KTGetInt32(args, 0)); }
BUILTIN(F_DrawGetVAlign) { Number(result, double(Text_GetVAlign())); }
BUILTIN(F_DrawSetCirclePrecision) { Draw_SetCirclePrecision(KTGetInt32(args, 0)); }
BUILTIN(F_DrawGetCirclePrecision) { Number(result, double(Draw_GetCirclePrecision())); }
BUILTIN(F_DrawSetAlphaTest) { Graphics_SetAlphaTest(KTGetBool(args, 0)); }
BUILTIN(F_DrawGetAlphaTest) { Number(result, Graphics_GetAlphaTest() ? 1 : 0); }
BUILTIN(F_DrawSetAlphaTestRef) { Graphics_SetAlphaTestRef(uint32_t(KTGetInt32(args, 0))); }
BUILTIN(F_DrawGetAlphaTestRef) { Number(result, double(Graphics_GetAlphaTestRef())); }

BUILTIN(F_DrawSetBlendMode)
{
    const int32_t mode = KTGetInt32(args, 0);
    // Modes 1 to 3 pass through; anything else, such as -1 or 7, falls back to mode 0 rather than
    // being refused.
    Graphics_SetBlendMode(mode >= 1 && mode <= 3 ? mode : 0);
}

// Col serves here only as the unsigned integer reader; the two arguments are blend factors, not
// colours. They go on as read, without the fallback to 0 that draw_set_blend_mode applies.
BUILTIN(F_DrawSetBlendModeExt) { Graphics_SetBlendModeExt(Col(args, 0), Col(args, 1)); }

BUILTIN(F_DrawSetColourWriteEnable)
{
    Graphics_SetColourWriteEnable(KTGetBool(args, 0), KTGetBool(args, 1), KTGetBool(args, 2), KTGetBool(args, 3));
}

// Off: each frame skips the room's draw pass and does not present; saved games
// keep the switch.
BUILTIN(F_DrawEnableDrawEvent) { g_GameState.drawingEnabled = KTGetBool(args, 0); }
BUILTIN(F_DrawEnableSwfAA) { Draw_Switches.vectorAntialias = KTGetBool(args, 0); }
// Keeps the level within the 0 to 1 range that readers of Draw_Switches rely on: 1.7 is stored as
// 1 and -0.2 as 0.
BUILTIN(F_DrawSetSwfAALevel) { Draw_Switches.vectorAntialiasLevel = std::clamp(F(args, 0), 0.0f, 1.0f); }
BUILTIN(F_DrawGetSwfAALevel) { Number(result, double(Draw_Switches.vectorAntialiasLevel)); }

BUILTIN(F_DrawEnableSkeletonBlendModes)
{
    Draw_Switches.skeletonBlendModes = KTGetBool(args, 0);
    // Returned whatever the argument was. The other setters in this group leave result untouched.
    Number(result, -1);
}

BUILTIN(F_DrawGetEnableSkeletonBlendModes) { Number(result, Draw_Switches.skeletonBlendModes ? 1 : 0); }
BUILTIN(F_ShaderEnableCornerId) { Draw_State.cornerIds = KTGetBool(args, 0); }

// ---- Primitives ---------------------------------------------------------------

BUILTIN(F_DrawPoint) { Draw_Point(F(args, 0), F(args, 1)); }
BUILTIN(F_DrawPointColour) { Draw_PointColour(F(args, 0), F(args, 1), Col(args, 2)); }
BUILTIN(F_DrawLine) { Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }

BUILTIN(F_DrawLineColour)
{
    Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), Col(args, 5));
}

BUILTIN(F_DrawLineWidth) { Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }

BUILTIN(F_DrawLineWidthColour)
{
    // The width sits at index 4, which moves the two end colours to 5 and 6; draw_line_colour has
    // them at 4 and 5.
    Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Col(args, 5), Col(args, 6));
}

BUILTIN(F_DrawRectangle) { Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), KTGetBool(args, 4)); }

BUILTIN(F_DrawRectangleColour)
{
    Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), Col(args, 5), Col(args, 6),
                         Col(args, 7), KTGetBool(args, 8));
}

// Passes a fixed 10 for both corner sizes. The ext form takes them as arguments 4 and 5 instead,
// which moves its outline flag from index 4 to 6.
BUILTIN(F_DrawRoundRect) { Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, KTGetBool(args, 4)); }

BUILTIN(F_DrawRoundRectExt)
{
    // The outline flag is tested as a real above 0, so 0.3 asks for an outline and -1 does not.
    // Switching to KTGetBool would put that decision under the reader's own rule.
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), RealOutline(args, 6));
}

BUILTIN(F_DrawRoundRectColour)
{
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, Col(args, 4), Col(args, 5),
                         KTGetBool(args, 6));
}

BUILTIN(F_DrawRoundRectColourExt)
{
    // Corner sizes come from arguments 4 and 5, which pushes the two colours to 6 and 7. The
    // outline flag goes through KTGetBool here, unlike in draw_roundrect_ext.
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Col(args, 6),
                         Col(args, 7), KTGetBool(args, 8));
}

BUILTIN(F_DrawCircle) { Draw_Circle(F(args, 0), F(args, 1), F(args, 2), KTGetBool(args, 3)); }

BUILTIN(F_DrawCircleColour)
{
    Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), Col(args, 3), Col(args, 4), KTGetBool(args, 5));
}

BUILTIN(F_DrawEllipse) { Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), KTGetBool(args, 4)); }

BUILTIN(F_DrawEllipseColour)
{
    Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), Col(args, 5), KTGetBool(args, 6));
}

// The second of the two RealOutline users; draw_triangle_colour reads its flag with KTGetBool, so
// the two forms need not agree on a fractional flag.
BUILTIN(F_DrawTriangle)
{
    Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), RealOutline(args, 6));
}

BUILTIN(F_DrawTriangleColour)
{
    Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Col(args, 6),
                        Col(args, 7), Col(args, 8), KTGetBool(args, 9));
}

BUILTIN(F_DrawArrow) { Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }

BUILTIN(F_DrawHealthbar)
{
    // Held in locals because each is used twice: as an end of the bar's colour range and as an
    // input to the middle colour. Draw_HealthBar takes three range colours but the script supplies
    // two, so the middle one is merged at 0.5.
    const uint32_t minColour = Col(args, 6), maxColour = Col(args, 7);
    Draw_HealthBar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Col(args, 5), minColour,
                   Colour_Merge(minColour, maxColour, 0.5f), maxColour, KTGetInt32(args, 8), KTGetBool(args, 9),
                   KTGetBool(args, 10));
}

BUILTIN(F_DrawButton) { Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), KTGetBool(args, 4)); }
// The -1 stands where the texture form puts its second argument, meaning that no texture is used.
BUILTIN(F_DrawPrimitiveBegin) { Draw_PrimitiveBegin(KTGetInt32(args, 0), -1); }
// A texture may arrive as a pointer value or as a plain number, hence the reader that takes both;
// the primitive kind is a plain integer.
BUILTIN(F_DrawPrimitiveBeginTexture) { Draw_PrimitiveBegin(KTGetInt32(args, 0), KTGetPtrOrInt(args, 1)); }
// The vertex built-ins belong between draw_primitive_begin and draw_primitive_end. They keep
// nothing themselves: each call hands one vertex to the drawing layer, which holds the open
// primitive.
BUILTIN(F_DrawVertex) { Draw_Vertex(F(args, 0), F(args, 1)); }
BUILTIN(F_DrawVertexColour) { Draw_VertexColour(F(args, 0), F(args, 1), Col(args, 2), F(args, 3)); }
BUILTIN(F_DrawVertexTexture) { Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }

BUILTIN(F_DrawVertexTextureColour)
{
    // Texture coordinates take indices 2 and 3, so colour and alpha move to 4 and 5 from their
    // places at 2 and 3 in draw_vertex_colour.
    Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Col(args, 4), F(args, 5));
}

BUILTIN(F_DrawPrimitiveEnd) { Draw_PrimitiveEnd(); }

BUILTIN(F_DrawPath)
{
    const CPath* path = Path_Get(KTGetInt32(args, 0));
    // An index without a path is reported and nothing is drawn. The return is needed because the
    // report may come back, and the Draw call below would then go through a null pointer.
    if (path == nullptr) {
        Error_ReportRuntime("Trying to drawn non-existing path.", false);
        return;
    }
    const bool absolute = KTGetBool(args, 3);
    // In absolute mode zeros are passed and arguments 1 and 2 are not even read; otherwise they
    // supply the position handed to the path.
    path->Draw(absolute ? 0.0f : KTGetFloat(args, 1), absolute ? 0.0f : KTGetFloat(args, 2), absolute);
}

// The pixel under a room position, through the view being drawn: 0xAABBGGRR,
// 0 when it cannot be read (outside the frame, or no device).
uint32_t PixelAt(const RValue* args)
{
    int x = 0, y = 0;
    // Room coordinates depend on the view, so the same point can map to different window pixels
    // while different views are drawn.
    Window_MapRoomPointToWindow(g_GameState.viewCurrent, KTGetFloat(args, 0), KTGetFloat(args, 1), x, y);
    const std::vector<uint32_t> pixel = Graphics_ReadScreenPixels(x, y, 1, 1);
    // The block asked for is 1 by 1, so any other size means the read failed. The 0 returned then
    // looks the same as a pixel whose four bytes are all 0.
    return pixel.size() == 1 ? pixel[0] : 0u;
}
// Keeps the alpha byte. The value stays unsigned on its way to double, so opaque black,
// 0xFF000000, arrives as 4278190080 rather than as a negative number.
BUILTIN(F_DrawGetPixelExt) { Number(result, double(PixelAt(args))); }
// Without the alpha byte, opaque red 0xFF0000FF reads as 255. Opaque black reads as 0, the same
// answer as a failed read.
BUILTIN(F_DrawGetPixel) { Number(result, double(PixelAt(args) & 0xFFFFFFu)); }

// ---- Text ---------------------------------------------------------------------

// Any value draws as its text form.
std::string DrawnText(RValue* args, int i) { return Value_ToText(&args[i]); }

// The measured text: the reader refuses arrays, undefined and pointers with
// its type error, and the empty text is measured then.
std::string MeasuredText(RValue* args, int i)
{
    // The reader can return null, and building a std::string from null is undefined, so null
    // becomes the empty text. Copying also frees callers from depending on how long the reader's
    // pointer stays valid.
    const char* text = KTGetString(args, i);
    return text != nullptr ? std::string(text) : std::string();
}

// Reads four consecutive colours, args[i] to args[i + 3], and keeps the script's order. The array
// parameter is really a pointer, so the caller must supply room for four; with i = 5 the arguments
// read are 5 to 8.
void Corners(RValue* args, int i, uint32_t c[4])
{
    for (int k = 0; k < 4; ++k)
        c[k] = Col(args, i + k);
}

BUILTIN(F_DrawText)
{
    // Kept in a local so that the pointer from c_str() stays valid for the whole draw call. It
    // also fixes the conversion of the text ahead of the other arguments, whose order inside the
    // call C++ leaves open.
    const std::string text = DrawnText(args, 2);
    // The two -1 values fill the places where draw_text_ext passes the script's line separation
    // and wrap width.
    Text_Draw(F(args, 0), F(args, 1), text.c_str(), -1, -1);
}

BUILTIN(F_DrawTextExt)
{
    const std::string text = DrawnText(args, 2);
    Text_Draw(F(args, 0), F(args, 1), text.c_str(), KTGetInt32(args, 3), KTGetInt32(args, 4));
}

// Corner colours are arguments 3 to 6 and alpha is 7. The colours are unpacked because the text
// layer takes them as four separate parameters.
BUILTIN(F_DrawTextColour)
{
    const std::string text = DrawnText(args, 2);
    uint32_t c[4];
    Corners(args, 3, c);
    Text_DrawColour(F(args, 0), F(args, 1), text.c_str(), -1, -1, c[0], c[1], c[2], c[3], F(args, 7));
}

// Separation and width occupy 3 and 4, so the colours move to 5 to 8 and alpha to 9.
BUILTIN(F_DrawTextExtColour)
{
    const std::string text = DrawnText(args, 2);
    uint32_t c[4];
    Corners(args, 5, c);
    Text_DrawColour(F(args, 0), F(args, 1), text.c_str(), KTGetInt32(args, 3), KTGetInt32(args, 4), c[0], c[1], c[2],
                    c[3], F(args, 9));
}

// Arguments 3 to 5 are the two scales and the angle; separation and width are filled with -1 as in
// draw_text.
BUILTIN(F_DrawTextTransformed)
{
    const std::string text = DrawnText(args, 2);
    Text_DrawTransformed(F(args, 0), F(args, 1), text.c_str(), -1, -1, F(args, 3), F(args, 4), F(args, 5));
}

// Separation and width come first at 3 and 4, which shifts the scales and angle to 5 to 7.
BUILTIN(F_DrawTextExtTransformed)
{
    const std::string text = DrawnText(args, 2);
    Text_DrawTransformed(F(args, 0), F(args, 1), text.c_str(), KTGetInt32(args, 3), KTGetInt32(args, 4), F(args, 5),
                         F(args, 6), F(args, 7));
}

// Combines both layouts: scales and angle at 3 to 5, corner colours at 6 to 9, alpha at 10.
BUILTIN(F_DrawTextTransformedColour)
{
    const std::string text = DrawnText(args, 2);
    uint32_t c[4];
    Corners(args, 6, c);
    Text_DrawTransformedColour(F(args, 0), F(args, 1), text.c_str(), -1, -1, F(args, 3), F(args, 4), F(args, 5), c[0],
                               c[1], c[2], c[3], F(args, 10));
}

// The longest layout: separation and width at 3 and 4, scales and angle at 5 to 7, corner colours
// at 8 to 11, alpha at 12.
BUILTIN(F_DrawTextExtTransformedColour)
{
    const std::string text = DrawnText(args, 2);
    uint32_t c[4];
    Corners(args, 8, c);
    Text_DrawTransformedColour(F(args, 0), F(args, 1), text.c_str(), KTGetInt32(args, 3), KTGetInt32(args, 4),
                               F(args, 5), F(args, 6), F(args, 7), c[0], c[1], c[2], c[3], F(args, 12));
}

// The temporary string lives until the end of the full expression, so its c_str() is still valid
// while Text_Width runs. Splitting this line up would need a named string.
BUILTIN(F_StringWidth) { Number(result, double(Text_Width(MeasuredText(args, 0).c_str(), -1))); }

BUILTIN(F_StringWidthExt)
{
    const std::string text = MeasuredText(args, 0);
    KTGetInt32(args, 1);  // the separation plays no part in the width
    // The width limit is argument 2, not 1. Separate statements fix the reading order as text,
    // separation, width.
    Number(result, double(Text_Width(text.c_str(), KTGetInt32(args, 2))));
}

BUILTIN(F_StringHeight) { Number(result, double(Text_Height(MeasuredText(args, 0).c_str(), -1, -1))); }

// Unlike the width, the height depends on the separation, so both numbers are passed on.
BUILTIN(F_StringHeightExt)
{
    const std::string text = MeasuredText(args, 0);
    Number(result, double(Text_Height(text.c_str(), KTGetInt32(args, 1), KTGetInt32(args, 2))));
}

#undef BUILTIN

using Row = BuiltinSpec;

using Rows = BuiltinTable<decltype([] {
    // Each row gives a script name, its handler and its argument count. The count must be one
    // above the highest index the handler reads, since handlers do not look at argc:
    // F_DrawHealthbar reads up to args[10], so its row says 11. The colour and color spellings
    // share one handler, so a changed argument list means updating every row that names it.
    return std::to_array<Row>({
        {"colour_get_red", F_ColourGetRed, 1},
        {"color_get_red", F_ColourGetRed, 1},
        {"colour_get_green", F_ColourGetGreen, 1},
        {"color_get_green", F_ColourGetGreen, 1},
        {"colour_get_blue", F_ColourGetBlue, 1},
        {"color_get_blue", F_ColourGetBlue, 1},
        {"colour_get_hue", F_ColourGetHue, 1},
        {"color_get_hue", F_ColourGetHue, 1},
        {"colour_get_saturation", F_ColourGetSaturation, 1},
        {"color_get_saturation", F_ColourGetSaturation, 1},
        {"colour_get_value", F_ColourGetValue, 1},
        {"color_get_value", F_ColourGetValue, 1},
        {"make_colour_rgb", F_MakeColourRGB, 3},
        {"make_colour", F_MakeColourRGB, 3},
        {"make_color", F_MakeColourRGB, 3},
        {"make_color_rgb", F_MakeColourRGB, 3},
        {"make_colour_hsv", F_MakeColourHSV, 3},
        {"make_color_hsv", F_MakeColourHSV, 3},
        {"merge_colour", F_MergeColour, 3},
        {"merge_color", F_MergeColour, 3},
        {"draw_clear", F_DrawClear, 1},
        {"draw_clear_alpha", F_DrawClearAlpha, 2},
        {"draw_set_colour", F_DrawSetColour, 1},
        {"draw_set_color", F_DrawSetColour, 1},
        {"draw_get_colour", F_DrawGetColour, 0},
        {"draw_get_color", F_DrawGetColour, 0},
        {"draw_set_alpha", F_DrawSetAlpha, 1},
        {"draw_get_alpha", F_DrawGetAlpha, 0},
        {"draw_set_font", F_DrawSetFont, 1},
        {"draw_get_font", F_DrawGetFont, 0},
        {"draw_set_halign", F_DrawSetHAlign, 1},
        {"draw_get_halign", F_DrawGetHAlign, 0},
        {"draw_set_valign", F_DrawSetVAlign, 1},
        {"draw_get_valign", F_DrawGetVAlign, 0},
        {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
        {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
        {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
        {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
        {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRef, 1},
        {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRef, 0},
        {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
        {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
        {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4},
        {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
        {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
        {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
        {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
        {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
        {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendModes, 1},
        {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendModes, 0},
        {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},

        {"draw_point", F_DrawPoint, 2},
        {"draw_point_colour", F_DrawPointColour, 3},
        {"draw_point_color", F_DrawPointColour, 3},
        {"draw_line", F_DrawLine, 4},
        {"draw_line_colour", F_DrawLineColour, 6},
        {"draw_line_color", F_DrawLineColour, 6},
        {"draw_line_width", F_DrawLineWidth, 5},
        {"draw_line_width_colour", F_DrawLineWidthColour, 7},
        {"draw_line_width_color", F_DrawLineWidthColour, 7},
        {"draw_rectangle", F_DrawRectangle, 5},
        {"draw_rectangle_colour", F_DrawRectangleColour, 9},
        {"draw_rectangle_color", F_DrawRectangleColour, 9},
        {"draw_roundrect", F_DrawRoundRect, 5},
        {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
        {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
        {"draw_roundrect_color", F_DrawRoundRectColour, 7},
        {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
        {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
        {"draw_circle", F_DrawCircle, 4},
        {"draw_circle_colour", F_DrawCircleColour, 6},
        {"draw_circle_color", F_DrawCircleColour, 6},
        {"draw_ellipse", F_DrawEllipse, 5},
        {"draw_ellipse_colour", F_DrawEllipseColour, 7},
        {"draw_ellipse_color", F_DrawEllipseColour, 7},
        {"draw_triangle", F_DrawTriangle, 7},
        {"draw_triangle_colour", F_DrawTriangleColour, 10},
        {"draw_triangle_color", F_DrawTriangleColour, 10},
        {"draw_arrow", F_DrawArrow, 5},
        {"draw_healthbar", F_DrawHealthbar, 11},
        {"draw_button", F_DrawButton, 5},
        {"draw_path", F_DrawPath, 4},
        {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
        {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
        {"draw_vertex", F_DrawVertex, 2},
        {"draw_vertex_colour", F_DrawVertexColour, 4},
        {"draw_vertex_color", F_DrawVertexColour, 4},
        {"draw_vertex_texture", F_DrawVertexTexture, 4},
        {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
        {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
        {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
        {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
        {"draw_getpixel", F_DrawGetPixel, 2},

        {"draw_text", F_DrawText, 3},
        {"draw_text_ext", F_DrawTextExt, 5},
        {"draw_text_colour", F_DrawTextColour, 8},
        {"draw_text_color", F_DrawTextColour, 8},
        {"draw_text_ext_colour", F_DrawTextExtColour, 10},
        {"draw_text_ext_color", F_DrawTextExtColour, 10},
        {"draw_text_transformed", F_DrawTextTransformed, 6},
        {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
        {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
        {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
        {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
        {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
        {"string_width", F_StringWidth, 1},
        {"string_width_ext", F_StringWidthExt, 3},
        {"string_height", F_StringHeight, 1},
        {"string_height_ext", F_StringHeightExt, 3},
    });
})>;

}  // namespace

// Sits outside the unnamed namespace so that other translation units can call it; the handlers
// themselves are reachable only through the rows it registers.
void InitFunctions_GraphicsDraw() { Rows::Register(); }

// Takes a ready integer, so no RValue is read or written. Changes made inside F_DrawSetFont
// instead of Text_SetFont would not reach compiled game code that comes this way.
void Direct_DrawSetFont(int32_t font) { Text_SetFont(font); }
void Direct_DrawSetHAlign(int32_t value) { Text_SetHAlign(value); }
void Direct_DrawSetVAlign(int32_t value) { Text_SetVAlign(value); }
