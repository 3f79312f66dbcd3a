// The background, sprite and tile element built-ins: make, find, remove, read
// and change single elements of room layers.
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Room/Room_Class.h"
#include "Room/Room_LayerFunctions.h"
#include "Room/Room_Main.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace layerfn;

namespace {

// Resolves argument 0 to a background element of the target room and returns the separate record
// that holds its drawing fields. The result is null when no element is found, and BG_SET and
// BG_GET test that single pointer instead of checking element and record in turn.
LayerBackground* Bg(const RValue* args)
{
    // static_cast makes no check at run time, so the kind passed to ElementArg has to stay paired
    // with the class named in the cast. Changing one without the other would read the element's
    // memory as a different type.
    auto* e = static_cast<CLayerBackgroundElement*>(ElementArg(TargetRoom(), args, 0, eLayerElementType_Background));
    return e != nullptr ? e->m_pBackground : nullptr;
}
// Sprite elements keep their fields in the element itself, so unlike Bg this returns the element
// and needs no second step. A null passes through the cast unchanged, and SPR_SET and SPR_GET test
// for it.
CLayerSpriteElement* Spr(const RValue* args)
{
    return static_cast<CLayerSpriteElement*>(ElementArg(TargetRoom(), args, 0, eLayerElementType_Sprite));
}
// The tile counterpart of Spr, shared by TILE_SET, TILE_GET and the two region built-ins. It reads
// only argument 0, so callers check the argument count first.
CLayerTileElement* Tile(const RValue* args)
{
    return static_cast<CLayerTileElement*>(ElementArg(TargetRoom(), args, 0, eLayerElementType_Tile));
}

// The tile setters and getters name themselves in double quotes when miscounted.
bool QuotedCount(int argc, int want, const char* name)
{
    // A right count returns before the message string is built, so the normal path costs one
    // comparison. A miscounted layer_tile_x reports: "layer_tile_x"() - wrong number of arguments,
    // with the quotes around the name alone.
    if (argc == want) return true;
    std::string text = "\"";
    text += name;
    text += "\"() - wrong number of arguments";
    Error_Show(text.c_str(), false);
    return false;
}

// An element made by a creation built-in joins its layer; set up only in the running room.
void AddCreated(RValue& result, CRoom* room, CLayer* layer, CLayerElement* e)
{
    // The value that Layer_AddElement returns replaces the -1 that the creation built-in stored at
    // its start, so it is what the script receives. The last argument is true only when the target
    // room is the one being played. The element's fields must be filled in before this call, as
    // nothing here touches them afterwards.
    Real(result, Layer_AddElement(room, layer, e, room == Run_Room));
}

// ---- creation, removal, existence and lookup ---------------------------------

LAYER_BUILTIN(F_LayerBackgroundCreate)
{
    // The failure value is stored before any check, so each early return below leaves -1 as the
    // answer without setting it again. The other creation built-ins follow the same order.
    Real(result, -1);
    if (!ArgCount(argc, 2, "layer_background_create")) return;
    // The target room is fetched once and used both to find the layer and to add the element, so
    // the two steps cannot refer to different rooms.
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_background_create() - could not find specified layer in current room");
        return;
    }
    // The element is taken from the pool only after the count and the layer have passed, so no
    // failure path has an element to give back.
    auto* e = static_cast<CLayerBackgroundElement*>(LayerElement_NewFromPool(eLayerElementType_Background));
    // The record is made separately from its element. The fields not assigned below, such as the
    // tiling and stretch flags and the image index, keep whatever LayerBackground_New gave them.
    LayerBackground* b = LayerBackground_New();
    b->visible = true;
    b->spriteIndex = KTGetInt32(args, 1);
    b->xscale = b->yscale = 1.0f;
    // The low 24 bits of -1 are 0xFFFFFF, which is white, so the sprite is drawn without a tint
    // until layer_background_blend changes it.
    b->blend = -1;
    b->alpha = 1.0f;
    b->imageSpeed = 1.0f;
    // The record is attached before the element joins the layer, because Layer_AddElement may set
    // the element up at once in the running room and Bg hands this pointer to the setters and
    // getters.
    e->m_pBackground = b;
    AddCreated(result, room, layer, e);
}

// Takes layer, x, y and sprite. Only the position and sprite are assigned here; scale, angle,
// blend, alpha and animation values stay as the pool delivers them, and a script changes them
// later through the layer_sprite setters.
LAYER_BUILTIN(F_LayerSpriteCreate)
{
    Real(result, -1);
    if (!ArgCount(argc, 4, "layer_sprite_create")) return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    // Taking the element after the layer test means that a call naming an unknown layer allocates
    // nothing.
    auto* e = static_cast<CLayerSpriteElement*>(LayerElement_NewFromPool(eLayerElementType_Sprite));
    e->m_x = KTGetFloat(args, 1);
    e->m_y = KTGetFloat(args, 2);
    e->m_spriteIndex = KTGetInt32(args, 3);
    AddCreated(result, room, layer, e);
}

// Takes layer, x, y and sprite, then the region of the sprite as left, top, width and height. The
// region numbers are stored as given, with no check here against the size of the sprite, as in
// layer_tile_region.
LAYER_BUILTIN(F_LayerTileCreate)
{
    Real(result, -1);
    if (!ArgCount(argc, 8, "layer_tile_create")) return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = static_cast<CLayerTileElement*>(LayerElement_NewFromPool(eLayerElementType_Tile));
    e->m_x = KTGetFloat(args, 1);
    e->m_y = KTGetFloat(args, 2);
    e->m_spriteIndex = KTGetInt32(args, 3);
    e->m_left = KTGetInt32(args, 4);
    e->m_top = KTGetInt32(args, 5);
    e->m_width = KTGetInt32(args, 6);
    e->m_height = KTGetInt32(args, 7);
    // Visibility is set explicitly, so a new tile starts visible whatever state the pool element
    // arrived in. layer_tile_visible can turn it off afterwards.
    e->m_visible = true;
    AddCreated(result, room, layer, e);
}

// Common body of the three destroy built-ins. The name serves only the argument count message; the
// removal itself gets just the room and the element id, so the three behave alike for the same id.
// The result is -1 in every case, so a script cannot tell from it whether something was removed.
void DestroyAny(RValue& result, int argc, RValue* args, const char* name)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, name)) return;
    // Without a target room the call does nothing and the id argument is not read.
    if (CRoom* room = TargetRoom()) DestroyElement(room, KTGetInt32(args, 0));
}
LAYER_BUILTIN(F_LayerBackgroundDestroy) { DestroyAny(result, argc, args, "layer_background_destroy"); }
LAYER_BUILTIN(F_LayerSpriteDestroy) { DestroyAny(result, argc, args, "layer_sprite_destroy"); }
LAYER_BUILTIN(F_LayerTileDestroy) { DestroyAny(result, argc, args, "layer_tile_destroy"); }

// Whether the layer of argument 0 holds the element of argument 1 and it has the kind.
void ExistsOnLayer(RValue& result, int argc, RValue* args, const char* name, int kind)
{
    // The answer here is yes or no, so the preset is 0 rather than the -1 used by the creation and
    // lookup built-ins. A miscount therefore also reads as "does not exist".
    Real(result, 0);
    if (!ArgCount(argc, 2, name)) return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    CLayerElement* e = Layer_FindElementInLayerById(layer, KTGetInt32(args, 1));
    // Finding the id is not enough. If the layer holds a sprite element with that id,
    // layer_sprite_exists gives 1 while layer_background_exists gives 0 for the same two
    // arguments.
    if (e != nullptr && e->m_type == kind) Real(result, 1);
}
LAYER_BUILTIN(F_LayerBackgroundExists)
{
    ExistsOnLayer(result, argc, args, "layer_background_exists", eLayerElementType_Background);
}
LAYER_BUILTIN(F_LayerSpriteExists)
{
    ExistsOnLayer(result, argc, args, "layer_sprite_exists", eLayerElementType_Sprite);
}
// Accepts two forms, and argument 0 changes its meaning between them: alone it is the element,
// looked up in the whole target room, while with a second argument it is the layer and argument 1
// is the element.
LAYER_BUILTIN(F_LayerTileExists)
{
    Real(result, 0);
    // The short form has to be handled and left first, since everything below reads argument 0 as
    // a layer.
    if (argc == 1) {
        if (ElementArg(TargetRoom(), args, 0, 0) != nullptr) Real(result, 1);
        return;
    }
    // The count is tested by hand because ArgCount accepts one exact number and its message could
    // not describe both forms. Once past this test argc is 2, so the count check inside
    // ExistsOnLayer always succeeds for this caller.
    if (argc != 2) {
        ErrorText("layer_tile_exists() - takes one or two parameters");
        return;
    }
    ExistsOnLayer(result, argc, args, "layer_tile_exists", eLayerElementType_Tile);
}

// Takes only a layer and finds the background element that bears the same name as the layer
// itself. A background element under another name on that layer is not found this way, and the
// result stays -1.
LAYER_BUILTIN(F_LayerBackgroundGetId)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_background_get_id")) return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    // The layer's name is the search key, so a layer without one ends here with -1 instead of
    // passing a null text to the search.
    if (layer == nullptr || layer->m_pName == nullptr) return;
    CLayerElement* e = Layer_FindElementInLayerByName(layer, layer->m_pName);
    // The search goes by name alone, so the kind is checked afterwards. If the element it returns
    // is of another kind, the result stays -1 and no further search is made.
    if (e != nullptr && e->m_type == eLayerElementType_Background) Real(result, e->m_id);
}

// Unlike the background version, the element's name comes from argument 1, so a layer can hold
// several named sprites and each can be asked for. A name that belongs to another kind of element
// gives -1.
LAYER_BUILTIN(F_LayerSpriteGetId)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "layer_sprite_get_id")) return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    if (layer == nullptr) return;
    CLayerElement* e = Layer_FindElementInLayerByName(layer, KTGetString(args, 1));
    if (e != nullptr && e->m_type == eLayerElementType_Sprite) Real(result, e->m_id);
}

// ---- setters and getters -----------------------------------------------------

// Setters leave -1; getters give -1 after a miscount, else their default or the field.
#define BG_SET(fn, name, statement)                                                                                    \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!ArgCount(argc, 2, name)) return;                                                                          \
        if (LayerBackground* b = Bg(args)) statement;                                                                  \
    }
// `value` is an expression over b that is pasted into the conditional, so it is evaluated only
// when b is not null. Both branches become double, which keeps their types equal whatever the
// field's type. For example, layer_background_get_xscale gives -1 when miscounted, 1 for an
// element that is not found, and the stored scale otherwise.
#define BG_GET(fn, name, fallback, value)                                                                              \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!ArgCount(argc, 1, name)) return;                                                                          \
        const LayerBackground* b = Bg(args);                                                                           \
        Real(result, b != nullptr ? double(value) : double(fallback));                                                 \
    }
// `statement` is pasted after the if and must be a single expression that uses the names s and
// args from this body, so renaming either one here breaks the rows below. Argument 1 is read only
// once the sprite has been found, and an unknown element is passed over without a message.
#define SPR_SET(fn, name, statement)                                                                                   \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!ArgCount(argc, 2, name)) return;                                                                          \
        if (CLayerSpriteElement* s = Spr(args)) statement;                                                             \
    }
// The pointer is const, so a `value` expression that tried to change the element would not
// compile. The fallback should be chosen per row as a neutral reading, such as 1 for a scale and 0
// for an angle.
#define SPR_GET(fn, name, fallback, value)                                                                             \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!ArgCount(argc, 1, name)) return;                                                                          \
        const CLayerSpriteElement* s = Spr(args);                                                                      \
        Real(result, s != nullptr ? double(value) : double(fallback));                                                 \
    }
// Has the same shape as SPR_SET but counts with QuotedCount, so a miscount is worded differently
// from the background and sprite setters. The layer_tile built-ins written out by hand use
// ArgCount instead.
#define TILE_SET(fn, name, statement)                                                                                  \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!QuotedCount(argc, 2, name)) return;                                                                       \
        if (CLayerTileElement* t = Tile(args)) statement;                                                              \
    }
// As with SPR_GET, the fallback answers for a tile that is not found, while -1 set at the start
// remains only after a miscount. For rows whose fallback is also -1, such as
// layer_tile_get_sprite, the two cases look the same to the script.
#define TILE_GET(fn, name, fallback, value)                                                                            \
    LAYER_BUILTIN(fn)                                                                                                  \
    {                                                                                                                  \
        Real(result, -1);                                                                                              \
        if (!QuotedCount(argc, 1, name)) return;                                                                       \
        const CLayerTileElement* t = Tile(args);                                                                       \
        Real(result, t != nullptr ? double(value) : double(fallback));                                                 \
    }

// Each row expands to a complete built-in, and its last argument is the assignment run on the
// record b. Values are stored as converted, without clamping here, so an alpha of 2 is kept as 2.
// The image index is read as a float, so a fractional frame position is not rounded on the way in.
BG_SET(F_LayerBackgroundVisible, "layer_background_visible", b->visible = KTGetBool(args, 1))
BG_SET(F_LayerBackgroundHtiled, "layer_background_htiled", b->htiled = KTGetBool(args, 1))
BG_SET(F_LayerBackgroundVtiled, "layer_background_vtiled", b->vtiled = KTGetBool(args, 1))
BG_SET(F_LayerBackgroundStretch, "layer_background_stretch", b->stretch = KTGetBool(args, 1))
BG_SET(F_LayerBackgroundXscale, "layer_background_xscale", b->xscale = KTGetFloat(args, 1))
BG_SET(F_LayerBackgroundYscale, "layer_background_yscale", b->yscale = KTGetFloat(args, 1))
BG_SET(F_LayerBackgroundBlend, "layer_background_blend", b->blend = KTGetInt32(args, 1))
BG_SET(F_LayerBackgroundAlpha, "layer_background_alpha", b->alpha = KTGetFloat(args, 1))
BG_SET(F_LayerBackgroundIndex, "layer_background_index", b->imageIndex = KTGetFloat(args, 1))
BG_SET(F_LayerBackgroundSpeed, "layer_background_speed", b->imageSpeed = KTGetFloat(args, 1))
// Registered under two names; both report as layer_background_sprite.
BG_SET(F_LayerBackgroundSprite, "layer_background_sprite", b->spriteIndex = KTGetInt32(args, 1))

BG_GET(F_LayerBackgroundGetVisible, "layer_background_get_visible", 1, b->visible ? 1 : 0)
BG_GET(F_LayerBackgroundGetHtiled, "layer_background_get_htiled", 0, b->htiled ? 1 : 0)
BG_GET(F_LayerBackgroundGetVtiled, "layer_background_get_vtiled", 0, b->vtiled ? 1 : 0)
BG_GET(F_LayerBackgroundGetStretch, "layer_background_get_stretch", 0, b->stretch ? 1 : 0)
BG_GET(F_LayerBackgroundGetXscale, "layer_background_get_xscale", 1, b->xscale)
BG_GET(F_LayerBackgroundGetYscale, "layer_background_get_yscale", 1, b->yscale)
BG_GET(F_LayerBackgroundGetBlend, "layer_background_get_blend", 0, b->blend)
BG_GET(F_LayerBackgroundGetAlpha, "layer_background_get_alpha", 0, b->alpha)
BG_GET(F_LayerBackgroundGetIndex, "layer_background_get_index", -1, b->imageIndex)
BG_GET(F_LayerBackgroundGetSpeed, "layer_background_get_speed", 0, b->imageSpeed)
BG_GET(F_LayerBackgroundGetSprite, "layer_background_get_sprite", -1, b->spriteIndex)

SPR_SET(F_LayerSpriteChange, "layer_sprite_change", s->m_spriteIndex = KTGetInt32(args, 1))
SPR_SET(F_LayerSpriteIndex, "layer_sprite_index", s->m_imageIndex = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteSpeed, "layer_sprite_speed", s->m_imageSpeed = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteXscale, "layer_sprite_xscale", s->m_xscale = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteYscale, "layer_sprite_yscale", s->m_yscale = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteAngle, "layer_sprite_angle", s->m_angle = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteBlend, "layer_sprite_blend", s->m_blend = KTGetInt32(args, 1))
SPR_SET(F_LayerSpriteAlpha, "layer_sprite_alpha", s->m_alpha = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteX, "layer_sprite_x", s->m_x = KTGetFloat(args, 1))
SPR_SET(F_LayerSpriteY, "layer_sprite_y", s->m_y = KTGetFloat(args, 1))

SPR_GET(F_LayerSpriteGetSprite, "layer_sprite_get_sprite", -1, s->m_spriteIndex)
SPR_GET(F_LayerSpriteGetIndex, "layer_sprite_get_index", -1, s->m_imageIndex)
SPR_GET(F_LayerSpriteGetSpeed, "layer_sprite_get_speed", 0, s->m_imageSpeed)
SPR_GET(F_LayerSpriteGetXscale, "layer_sprite_get_xscale", 1, s->m_xscale)
SPR_GET(F_LayerSpriteGetYscale, "layer_sprite_get_yscale", 1, s->m_yscale)
SPR_GET(F_LayerSpriteGetAngle, "layer_sprite_get_angle", 0, s->m_angle)
SPR_GET(F_LayerSpriteGetBlend, "layer_sprite_get_blend", 0, static_cast<uint32_t>(s->m_blend))
SPR_GET(F_LayerSpriteGetAlpha, "layer_sprite_get_alpha", 0, s->m_alpha)
SPR_GET(F_LayerSpriteGetX, "layer_sprite_get_x", 0, s->m_x)
SPR_GET(F_LayerSpriteGetY, "layer_sprite_get_y", 0, s->m_y)

// The low 32 bits of a real truncated toward zero; a value beyond 64 bits (or
// NaN) has no such bits to keep, and gives 0 instead of an undefined cast.
int32_t LowWord(double d)
{
    // The test is written as a negated "less than" because each comparison with NaN is false, so
    // NaN ends up here along with the values that are too large. The limit is 2 to the power 63.
    // Exactly minus that value would fit a signed 64-bit integer but is also turned away, with the
    // same outcome, since its low 32 bits are 0.
    if (!(std::fabs(d) < 9223372036854775808.0)) return 0;
    // Going through 64 bits lets colours above the signed 32-bit range keep their bits. 4294967295
    // becomes 0xFFFFFFFF and is returned as -1, and -1 itself gives the same bits; 4294967301,
    // which is 2 to the power 32 plus 5, gives 5. layer_tile_get_blend casts back to unsigned, so
    // a script that stored 4294967295 reads 4294967295 again.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d))));
}

// Two rows convert differently from the rest. Blend goes through LowWord to keep the bits of large
// unsigned colours, and visible compares the real with 0.0, so 0.4 and -1 both count as visible.
// The others store the converted argument directly.
TILE_SET(F_LayerTileChange, "layer_tile_change", t->m_spriteIndex = KTGetInt32(args, 1))
TILE_SET(F_LayerTileX, "layer_tile_x", t->m_x = KTGetFloat(args, 1))
TILE_SET(F_LayerTileY, "layer_tile_y", t->m_y = KTGetFloat(args, 1))
TILE_SET(F_LayerTileXscale, "layer_tile_xscale", t->m_xscale = KTGetFloat(args, 1))
TILE_SET(F_LayerTileYscale, "layer_tile_yscale", t->m_yscale = KTGetFloat(args, 1))
TILE_SET(F_LayerTileAlpha, "layer_tile_alpha", t->m_alpha = KTGetFloat(args, 1))
TILE_SET(F_LayerTileBlend, "layer_tile_blend", t->m_blend = LowWord(KTGetReal(args, 1)))
TILE_SET(F_LayerTileVisible, "layer_tile_visible", t->m_visible = KTGetReal(args, 1) != 0.0)

TILE_GET(F_LayerTileGetSprite, "layer_tile_get_sprite", -1, t->m_spriteIndex)
TILE_GET(F_LayerTileGetVisible, "layer_tile_get_visible", 0, t->m_visible ? 1 : 0)
TILE_GET(F_LayerTileGetX, "layer_tile_get_x", 0, t->m_x)
TILE_GET(F_LayerTileGetY, "layer_tile_get_y", 0, t->m_y)
TILE_GET(F_LayerTileGetXscale, "layer_tile_get_xscale", 1, t->m_xscale)
TILE_GET(F_LayerTileGetYscale, "layer_tile_get_yscale", 1, t->m_yscale)
TILE_GET(F_LayerTileGetBlend, "layer_tile_get_blend", 0, static_cast<uint32_t>(t->m_blend))
TILE_GET(F_LayerTileGetAlpha, "layer_tile_get_alpha", 0, t->m_alpha)

LAYER_BUILTIN(F_LayerTileRegion)
{
    // The result stays -1 on success as well as on failure, as with the other setters.
    Real(result, -1);
    if (!ArgCount(argc, 5, "layer_tile_region")) return;
    // The four numbers are read only for a tile that was found, and they are replaced together, so
    // there is no way here to change one edge alone. A script that wants that reads
    // layer_tile_get_region first and passes the other three back.
    if (CLayerTileElement* t = Tile(args)) {
        t->m_left = KTGetInt32(args, 1);
        t->m_top = KTGetInt32(args, 2);
        t->m_width = KTGetInt32(args, 3);
        t->m_height = KTGetInt32(args, 4);
    }
}

LAYER_BUILTIN(F_LayerTileGetRegion)
{
    // A tile that is not found leaves the plain number -1 in the result, whereas success gives an
    // array, so a script has to check which it received before indexing it.
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_tile_get_region")) return;
    if (const CLayerTileElement* t = Tile(args)) {
        // The order left, top, width, height matches arguments 1 to 4 of layer_tile_region and 4
        // to 7 of layer_tile_create, so the entries can be passed straight back. The casts are
        // written out because converting an integer variable to double inside braces is a
        // narrowing conversion, which the compiler rejects.
        const double region[4] = {double(t->m_left), double(t->m_top), double(t->m_width), double(t->m_height)};
        RealArray(result, region, 4);
    }
}

// The file's rows, split by the compiler into the parts of its table.
constexpr auto kRowList = [] {
    // The built-ins above have internal linkage, so a row here is what makes one reachable from
    // outside; a new built-in needs its own row. std::to_array deduces the number of rows, so no
    // count has to be kept in step. layer_background_sprite and layer_background_change
    // deliberately share one function. The rows sit in a lambda because TableParts receives them
    // through its type, by decltype.
    return std::to_array<layerfn::RowSource>({
        {"layer_background_get_id", F_LayerBackgroundGetId},
        {"layer_background_exists", F_LayerBackgroundExists},
        {"layer_background_create", F_LayerBackgroundCreate},
        {"layer_background_destroy", F_LayerBackgroundDestroy},
        {"layer_background_visible", F_LayerBackgroundVisible},
        {"layer_background_htiled", F_LayerBackgroundHtiled},
        {"layer_background_vtiled", F_LayerBackgroundVtiled},
        {"layer_background_xscale", F_LayerBackgroundXscale},
        {"layer_background_yscale", F_LayerBackgroundYscale},
        {"layer_background_stretch", F_LayerBackgroundStretch},
        {"layer_background_blend", F_LayerBackgroundBlend},
        {"layer_background_alpha", F_LayerBackgroundAlpha},
        {"layer_background_index", F_LayerBackgroundIndex},
        {"layer_background_speed", F_LayerBackgroundSpeed},
        {"layer_background_sprite", F_LayerBackgroundSprite},
        {"layer_background_change", F_LayerBackgroundSprite},
        {"layer_background_get_visible", F_LayerBackgroundGetVisible},
        {"layer_background_get_sprite", F_LayerBackgroundGetSprite},
        {"layer_background_get_htiled", F_LayerBackgroundGetHtiled},
        {"layer_background_get_vtiled", F_LayerBackgroundGetVtiled},
        {"layer_background_get_xscale", F_LayerBackgroundGetXscale},
        {"layer_background_get_yscale", F_LayerBackgroundGetYscale},
        {"layer_background_get_stretch", F_LayerBackgroundGetStretch},
        {"layer_background_get_blend", F_LayerBackgroundGetBlend},
        {"layer_background_get_alpha", F_LayerBackgroundGetAlpha},
        {"layer_background_get_index", F_LayerBackgroundGetIndex},
        {"layer_background_get_speed", F_LayerBackgroundGetSpeed},
        {"layer_sprite_get_id", F_LayerSpriteGetId},
        {"layer_sprite_exists", F_LayerSpriteExists},
        {"layer_sprite_create", F_LayerSpriteCreate},
        {"layer_sprite_destroy", F_LayerSpriteDestroy},
        {"layer_sprite_change", F_LayerSpriteChange},
        {"layer_sprite_index", F_LayerSpriteIndex},
        {"layer_sprite_speed", F_LayerSpriteSpeed},
        {"layer_sprite_xscale", F_LayerSpriteXscale},
        {"layer_sprite_yscale", F_LayerSpriteYscale},
        {"layer_sprite_angle", F_LayerSpriteAngle},
        {"layer_sprite_blend", F_LayerSpriteBlend},
        {"layer_sprite_alpha", F_LayerSpriteAlpha},
        {"layer_sprite_x", F_LayerSpriteX},
        {"layer_sprite_y", F_LayerSpriteY},
        {"layer_sprite_get_sprite", F_LayerSpriteGetSprite},
        {"layer_sprite_get_index", F_LayerSpriteGetIndex},
        {"layer_sprite_get_speed", F_LayerSpriteGetSpeed},
        {"layer_sprite_get_xscale", F_LayerSpriteGetXscale},
        {"layer_sprite_get_yscale", F_LayerSpriteGetYscale},
        {"layer_sprite_get_angle", F_LayerSpriteGetAngle},
        {"layer_sprite_get_blend", F_LayerSpriteGetBlend},
        {"layer_sprite_get_alpha", F_LayerSpriteGetAlpha},
        {"layer_sprite_get_x", F_LayerSpriteGetX},
        {"layer_sprite_get_y", F_LayerSpriteGetY},
        {"layer_tile_exists", F_LayerTileExists},
        {"layer_tile_create", F_LayerTileCreate},
        {"layer_tile_destroy", F_LayerTileDestroy},
        {"layer_tile_change", F_LayerTileChange},
        {"layer_tile_xscale", F_LayerTileXscale},
        {"layer_tile_yscale", F_LayerTileYscale},
        {"layer_tile_blend", F_LayerTileBlend},
        {"layer_tile_alpha", F_LayerTileAlpha},
        {"layer_tile_x", F_LayerTileX},
        {"layer_tile_y", F_LayerTileY},
        {"layer_tile_region", F_LayerTileRegion},
        {"layer_tile_visible", F_LayerTileVisible},
        {"layer_tile_get_sprite", F_LayerTileGetSprite},
        {"layer_tile_get_xscale", F_LayerTileGetXscale},
        {"layer_tile_get_yscale", F_LayerTileGetYscale},
        {"layer_tile_get_blend", F_LayerTileGetBlend},
        {"layer_tile_get_alpha", F_LayerTileGetAlpha},
        {"layer_tile_get_x", F_LayerTileGetX},
        {"layer_tile_get_y", F_LayerTileGetY},
        {"layer_tile_get_region", F_LayerTileGetRegion},
        {"layer_tile_get_visible", F_LayerTileGetVisible},
    });
};
using Rows = layerfn::TableParts<decltype(kRowList)>;

}  // namespace

// The one function here that is visible to the rest of the program. It hands out the table that
// Rows assembles from kRowList, and with it the script names and the functions behind them.
LayerBuiltinTable ElementFunctions_Rows() { return Rows::Table(); }
