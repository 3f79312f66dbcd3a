// The older room backgrounds (eight numbered backgrounds and a colour) on top
// of layers: each numbered background lives on a layer whose name carries its
// number, the colour on a layer of its own. Each call finds the compatibility
// layers of the current room by name and makes a missing one on first use;
// only where the colour was found is kept between calls (see ColourFound).
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include <cmath>

namespace {

// Serves reads and writes of numbered room backgrounds by turning a number into an array of
// element, layer and foreground flag. __background_get and __background_set fetch that array
// through __background_get_element and pass it to the _internal functions, which pick the engine
// call by property number. __background_set_element is the one place that makes and destroys
// layers; the lookups call it when a name is not found, so even a read can add a layer. The colour
// goes through ColourElement instead, whose remembered pair is cleared by __background_set_element
// and __init_background.
const kit::Builtin string_length("string_length");
const kit::Builtin string_pos("string_pos");
const kit::Builtin string_char_at("string_char_at");
const kit::Builtin string_("string");
const kit::Builtin real_("real");
const kit::Builtin array_length_1d("array_length_1d");
const kit::Builtin layer_get_all("layer_get_all");
const kit::Builtin layer_get_name("layer_get_name");
const kit::Builtin layer_get_all_elements("layer_get_all_elements");
const kit::Builtin layer_get_element_type("layer_get_element_type");
const kit::Builtin layer_get_depth("layer_get_depth");
const kit::Builtin layer_depth("layer_depth");
const kit::Builtin layer_destroy("layer_destroy");
const kit::Builtin layer_create("layer_create");
const kit::Builtin layer_x("layer_x");
const kit::Builtin layer_y("layer_y");
const kit::Builtin layer_hspeed("layer_hspeed");
const kit::Builtin layer_vspeed("layer_vspeed");
const kit::Builtin layer_get_x("layer_get_x");
const kit::Builtin layer_get_y("layer_get_y");
const kit::Builtin layer_get_hspeed("layer_get_hspeed");
const kit::Builtin layer_get_vspeed("layer_get_vspeed");
const kit::Builtin layer_get_visible("layer_get_visible");
const kit::Builtin layer_set_visible("layer_set_visible");
const kit::Builtin layer_background_create("layer_background_create");
const kit::Builtin layer_background_exists("layer_background_exists");
const kit::Builtin layer_background_visible("layer_background_visible");
const kit::Builtin layer_background_change("layer_background_change");
const kit::Builtin layer_background_htiled("layer_background_htiled");
const kit::Builtin layer_background_vtiled("layer_background_vtiled");
const kit::Builtin layer_background_xscale("layer_background_xscale");
const kit::Builtin layer_background_yscale("layer_background_yscale");
const kit::Builtin layer_background_stretch("layer_background_stretch");
const kit::Builtin layer_background_blend("layer_background_blend");
const kit::Builtin layer_background_alpha("layer_background_alpha");
const kit::Builtin layer_background_get_sprite("layer_background_get_sprite");
const kit::Builtin layer_background_get_htiled("layer_background_get_htiled");
const kit::Builtin layer_background_get_vtiled("layer_background_get_vtiled");
const kit::Builtin layer_background_get_xscale("layer_background_get_xscale");
const kit::Builtin layer_background_get_yscale("layer_background_get_yscale");
const kit::Builtin layer_background_get_stretch("layer_background_get_stretch");
const kit::Builtin layer_background_get_blend("layer_background_get_blend");
const kit::Builtin layer_background_get_alpha("layer_background_get_alpha");
const kit::Builtin sprite_exists("sprite_exists");
const kit::Builtin sprite_get_width("sprite_get_width");
const kit::Builtin sprite_get_height("sprite_get_height");

constexpr const char* kForeground = "Compatibility_Foreground_";
constexpr const char* kBackground = "Compatibility_Background_";
constexpr const char* kColour = "Compatibility_Colour";

using kit::Real;
using kit::Str;
using kit::Value;

// The room's layers, as layer_get_all gives them.
struct Layers
{
    Value all;
    int count = 0;
    // The ids are those of the moment of construction. A layer made or destroyed later does not
    // change the list, so build a new one after __background_set_element.
    Layers(CInstance* self, CInstance* other)
    {
        all = kit::Call(layer_get_all, self, other, {});
        count = int(array_length_1d.Real(self, other, {all.Arg()}));
    }
    double At(int i) const { return kit::RealAt(&*all, 0, i); }
};

bool Contains(CInstance* self, CInstance* other, const Value& name, const char* prefix)
{
    return string_pos.Real(self, other, {Str(prefix), name.Arg()}) > 0;
}

// The number after a prefix in a layer's name, or false when nothing follows it.
bool NumberAfter(CInstance* self, CInstance* other, const Value& name, const char* prefix, double* number)
{
    // Positions in the engine's strings start at 1. "Compatibility_Background_" has 25 characters,
    // so in "Compatibility_Background_3" the character at 26 is read and gives 3. Only that one
    // character is read, so the name must begin with the prefix and the number must be a single
    // digit.
    const double length = string_length.Real(self, other, {Str(prefix)});
    Value c = kit::Call(string_char_at, self, other, {name.Arg(), Real(length + 1)});
    if (c.Text().empty()) return false;
    *number = real_.Real(self, other, {c.Arg()});
    return true;
}

// The last background element (type 1) of a layer, -1 when it has none.
double BackgroundElement(CInstance* self, CInstance* other, double layer)
{
    Value elements = kit::Call(layer_get_all_elements, self, other, {Real(layer)});
    const int n = int(array_length_1d.Real(self, other, {elements.Arg()}));
    double found = -1;
    for (int i = 0; i < n; ++i) {
        const double e = kit::RealAt(&*elements, 0, i);
        if (kit::Equal(layer_get_element_type.Real(self, other, {Real(e)}), 1)) found = e;
    }
    return found;
}

Value Array(std::initializer_list<double> items)
{
    Value a;
    int i = 0;
    for (double d : items)
        kit::Put(kit::At(a.Ptr(), i++), d);
    return a;
}

double Item(const RValue& array, int i) { return kit::RealAt(&array, 0, i); }

// Where the search last found the colour: its background element and layer.
// The search reads the name of every layer of the room, and the scenery asks
// for the colour once per object every frame. The game changes the room's
// layers only in __background_set_element, which forgets this; a new room
// leaves the element no background of that layer (element ids are never given
// twice, and a room built again from its data holds the same layers), which
// the check before each use sees.
struct ColourFound
{
    // An element of -1 means that nothing is remembered and the next request must search.
    double element = -1, layer = -1;
};
ColourFound g_colourFound;

// The colour's background element and its layer, as __background_get_colour_element
// gives them: the colour layer is made when the room has none; both are -1 when
// the colour layer has no background.
void ColourElement(CInstance* self, CInstance* other, double* element, double* layer)
{
    ColourFound& found = g_colourFound;
    *element = -1, *layer = -1;
    if (found.element != -1 &&
        kit::Truth(layer_background_exists.Real(self, other, {Real(found.layer), Real(found.element)}))) {
        *element = found.element, *layer = found.layer;
        return;
    }
    // Forgotten before the search, because the search can end below without a new pair and the
    // dead one must not stay.
    found = {};
    Layers layers(self, other);
    double at = -1;
    for (int i = 0; i < layers.count; ++i) {
        const double l = layers.At(i);
        Value name = kit::Call(layer_get_name, self, other, {Real(l)});
        if (Contains(self, other, name, kColour)) {
            at = l;
            break;
        }
    }
    if (at != -1) {
        const double e = BackgroundElement(self, other, at);
        // A colour layer without a background is left as it is and not built anew. Reading or
        // setting the colour then returns 0.
        if (e == -1) return;
        found = {e, at};
        *element = e, *layer = at;
        return;
    }
    // Makes the colour layer with a hidden background, no sprite and blend 0. The call clears
    // g_colourFound and the new pair is not stored here, so the next request searches once more,
    // finds the layer by name and remembers it.
    Value r = kit::CallScript(tsl_Script___background_set_element, self, other,
                              {Real(-1), Real(0), Real(0), Real(-1), Real(0), Real(0), Real(1), Real(1), Real(1),
                               Real(1), Real(1), Real(0), Real(0), Real(0), Real(1)});
    *element = Item(*r, 0), *layer = Item(*r, 1);
}

}  // namespace

// Returns element, layer and foreground flag. Names are tried in the engine's order and the first
// match ends the loop. There are three outcomes: the triple that was found, three times -1 when
// the layer holds no background element, or the triple of a layer just made.
RValue& tsl_Script___background_get_element(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_get_element");
    kit::Return(result, 0);
    const double background = kit::ArgReal(argc, args, 0);
    Value info = Array({-1, -1, -1});
    Layers layers(self, other);
    double found = -1, flag = 0;
    for (int i = 0; i < layers.count && found == -1; ++i) {
        const double layer = layers.At(i);
        Value name = kit::Call(layer_get_name, self, other, {Real(layer)});
        double number = 0;
        if (Contains(self, other, name, kForeground)) {
            if (!NumberAfter(self, other, name, kForeground, &number)) continue;
            if (kit::Equal(number, background)) found = layer, flag = 1;
        } else if (Contains(self, other, name, kBackground)) {
            if (!NumberAfter(self, other, name, kBackground, &number)) continue;
            if (kit::Equal(number, background)) found = layer, flag = 0;
        }
    }
    if (found != -1) {
        const double element = BackgroundElement(self, other, found);
        if (element != -1) info = Array({element, found, flag});
    } else {
        // The new background starts hidden, without a sprite, tiled both ways, at scale 1 and full
        // alpha. It is made on the back side, which is why the flag put in info is 0.
        Value r = kit::CallScript(tsl_Script___background_set_element, self, other,
                                  {Real(background), Real(0), Real(0), Real(-1), Real(0), Real(0), Real(1), Real(1),
                                   Real(1), Real(1), Real(0), Real(0), Real(0), Real(16777215), Real(1)});
        info = Array({Item(*r, 0), Item(*r, 1), 0});
    }
    return kit::Return(result, std::move(info));
}

RValue& tsl_Script___background_get_colour_element(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___background_get_colour_element");
    kit::Return(result, 0);
    double element = -1, layer = -1;
    ColourElement(self, other, &element, &layer);
    return kit::Return(result, Array({element, layer}));
}

// Arguments are property, background and the triple from __background_get_element. Visibility,
// position and speed are asked of the layer, the foreground flag comes from the triple, and the
// rest is asked of the element. A property outside the table gives -1, the same value as for a
// background without an element.
RValue& tsl_Script___background_get_internal(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_get_internal");
    kit::Return(result, 0);
    const double property = kit::ArgReal(argc, args, 0);
    const double background = kit::ArgReal(argc, args, 1);
    Value info = Value::Copy(kit::Arg(argc, args, 2));
    // The triple can be out of date, since a change of property 1 destroys the layer it names. It
    // is then looked up anew by number; info is a copy, so replacing it leaves the caller's
    // argument alone.
    if (Item(*info, 0) == -1 ||
        !kit::Truth(layer_background_exists.Real(self, other, {Real(Item(*info, 1)), Real(Item(*info, 0))}))) {
        info = kit::CallScript(tsl_Script___background_get_element, self, other, {Real(background)});
        if (Item(*info, 0) == -1) return kit::Return(result, -1);
    }
    const RValue E = Real(Item(*info, 0)), L = Real(Item(*info, 1));
    auto element = [&](const kit::Builtin& b) { return kit::Call(b, self, other, {E}); };
    auto layer = [&](const kit::Builtin& b) { return kit::Call(b, self, other, {L}); };
    switch (int(property)) {
    case 0: return kit::Return(result, layer(layer_get_visible));
    case 1: return kit::Return(result, Item(*info, 2));
    case 2: return kit::Return(result, element(layer_background_get_sprite));
    case 3: return kit::Return(result, layer(layer_get_x));
    case 4: return kit::Return(result, layer(layer_get_y));
    case 5:
    case 6: {
        // Width and height are those of the sprite itself, before the element's scale is applied.
        Value sprite = element(layer_background_get_sprite);
        return kit::Return(result,
                           kit::Call(property == 5 ? sprite_get_width : sprite_get_height, self, other, {sprite.Arg()}));
    }
    case 7: return kit::Return(result, element(layer_background_get_htiled));
    case 8: return kit::Return(result, element(layer_background_get_vtiled));
    case 9: return kit::Return(result, element(layer_background_get_xscale));
    case 10: return kit::Return(result, element(layer_background_get_yscale));
    case 11: return kit::Return(result, layer(layer_get_hspeed));
    case 12: return kit::Return(result, layer(layer_get_vspeed));
    case 13: return kit::Return(result, element(layer_background_get_blend));
    case 14: return kit::Return(result, element(layer_background_get_alpha));
    default: return kit::Return(result, -1);
    }
}

// Arguments are property, background, value and the triple. The result is -1 whether or not
// something was set, so a caller who wants the new value must read it back, as __background_set
// does. Properties 5 and 6 have no case: writing a width or height does nothing.
RValue& tsl_Script___background_set_internal(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_set_internal");
    kit::Return(result, 0);
    const double property = kit::ArgReal(argc, args, 0);
    const double background = kit::ArgReal(argc, args, 1);
    const RValue& value = kit::Arg(argc, args, 2);
    const RValue& info = kit::Arg(argc, args, 3);
    if (Item(info, 0) == -1) return kit::Return(result, -1);
    const RValue E = Real(Item(info, 0)), L = Real(Item(info, 1));
    // A property's number only selects it when it is a whole number in the table.
    const bool whole = property == double(int(property));
    switch (whole ? int(property) : -1) {
    case 0:
        // Both switches are needed. A background made on first use has its element hidden, so
        // showing the layer alone would leave it unseen.
        layer_set_visible.Do(self, other, {L, value});
        layer_background_visible.Do(self, other, {E, value});
        break;
    case 1: {
        // The side stays the same after rounding, so the layer and its ids are kept.
        if (kit::Equal(std::round(RValue_ToReal(&value)), std::round(Item(info, 2)))) break;
        auto fromElement = [&](const kit::Builtin& b) { return b.Real(self, other, {E}); };
        auto fromLayer = [&](const kit::Builtin& b) { return b.Real(self, other, {L}); };
        // Front and back differ in the layer's name, so a change of side needs a new layer. The
        // properties are read while the old layer still exists, because __background_set_element
        // destroys it before making the other. Afterwards E, L and the caller's triple name things
        // that are gone.
        const double visible = fromLayer(layer_get_visible);
        kit::CallScript(tsl_Script___background_set_element, self, other,
                        {Real(background), Real(visible), value, Real(fromElement(layer_background_get_sprite)),
                         Real(fromLayer(layer_get_x)), Real(fromLayer(layer_get_y)),
                         Real(fromElement(layer_background_get_htiled)), Real(fromElement(layer_background_get_vtiled)),
                         Real(fromElement(layer_background_get_xscale)), Real(fromElement(layer_background_get_yscale)),
                         Real(fromElement(layer_background_get_stretch)), Real(fromLayer(layer_get_hspeed)),
                         Real(fromLayer(layer_get_vspeed)), Real(fromElement(layer_background_get_blend)),
                         Real(fromElement(layer_background_get_alpha))});
        break;
    }
    case 2:
        layer_background_change.Do(self, other, {E, value});
        // A new sprite drops the earlier blend and alpha, so set those after the sprite. A value
        // that is no existing sprite leaves them as they were.
        if (kit::Truth(sprite_exists.Real(self, other, {value}))) {
            layer_background_blend.Do(self, other, {E, Real(16777215)});
            layer_background_alpha.Do(self, other, {E, Real(1)});
        }
        break;
    case 3: layer_x.Do(self, other, {L, value}); break;
    case 4: layer_y.Do(self, other, {L, value}); break;
    case 7: layer_background_htiled.Do(self, other, {E, value}); break;
    case 8: layer_background_vtiled.Do(self, other, {E, value}); break;
    case 9: layer_background_xscale.Do(self, other, {E, value}); break;
    case 10: layer_background_yscale.Do(self, other, {E, value}); break;
    case 11: layer_hspeed.Do(self, other, {L, value}); break;
    case 12: layer_vspeed.Do(self, other, {L, value}); break;
    case 13: layer_background_blend.Do(self, other, {E, value}); break;
    case 14: layer_background_alpha.Do(self, other, {E, value}); break;
    default: break;
    }
    return kit::Return(result, -1);
}

// Arguments in order: background (-1 for the colour), visible, foreground, sprite, x, y, htiled,
// vtiled, xscale, yscale, stretch, hspeed, vspeed, blend, alpha. These positions are not the
// property numbers: the sprite is property 2 but argument 3. The work has four steps: sort the
// room's layers, move the compatibility layers to their depths, destroy the layer being replaced,
// and build the new one. Returns element and layer, without a flag.
RValue& tsl_Script___background_set_element(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_set_element");
    kit::Return(result, 0);
    // Cleared for numbered backgrounds too, before a layer changes, so no pair from before the
    // change is left behind.
    g_colourFound = {};
    auto arg = [&](int i) { return kit::Arg(argc, args, i); };
    const double background = kit::ArgReal(argc, args, 0);
    const double foreground = kit::ArgReal(argc, args, 2);
    double lowest = 1000000000, highest = -1000000000;
    const double spacing = 100;
    double colourLayer = -1;
    double slotLayer[8], slotFlag[8];
    for (int i = 0; i < 8; ++i)
        slotLayer[i] = -1, slotFlag[i] = -1;

    Layers layers(self, other);
    for (int i = 0; i < layers.count; ++i) {
        const double layer = layers.At(i);
        Value name = kit::Call(layer_get_name, self, other, {Real(layer)});
        double number = 0;
        const bool fore = Contains(self, other, name, kForeground);
        if (fore || Contains(self, other, name, kBackground)) {
            if (!NumberAfter(self, other, name, fore ? kForeground : kBackground, &number)) continue;
            const int slot = int(number);
            // Only the eight numbered backgrounds have a slot; another number
            // in a layer's name is left where it is.
            if (slot < 0 || slot > 7 || double(slot) != number) continue;
            slotLayer[slot] = layer;
            slotFlag[slot] = fore ? 1 : 0;
        } else if (Contains(self, other, name, kColour)) {
            colourLayer = layer;
        } else {
            // Only layers outside this scheme are measured. If the compatibility layers counted
            // too, each call would start from the extreme depths set by the last one.
            const double d = layer_get_depth.Real(self, other, {Real(layer)});
            if (d < lowest) lowest = d;
            if (d > highest) highest = d;
        }
    }
    // A greater depth is drawn further back. With other layers at 0 and 300, highest becomes 1400
    // and is raised to 2147483600, while lowest becomes -100 and is lowered to -2147482000. This
    // leaves room within a signed 32-bit integer for seven more spacings below lowest.
    highest = highest + spacing + 1000;
    lowest = lowest - spacing;
    if (highest < 2147483600) highest = 2147483600;
    if (lowest > -2147482000) lowest = -2147482000;
    for (int i = 0; i < 8; ++i) {
        if (slotLayer[i] == -1) continue;
        // Higher numbers come nearer to the viewer on both sides: background 2 gets 2147483500 -
        // 200 = 2147483300, and foreground 2 gets -2147482000 - 200 = -2147482200. The new layer's
        // depth is worked out by the same formula further down; the two must agree, or the order
        // would depend on which background was rebuilt last.
        const double depth = slotFlag[i] == 1 ? lowest - spacing * i : (highest - spacing) - spacing * i;
        layer_depth.Do(self, other, {Real(slotLayer[i]), Real(depth)});
    }
    if (colourLayer != -1) layer_depth.Do(self, other, {Real(colourLayer), Real(highest)});

    Value name;
    double depth;
    double old;
    if (background == -1) {
        name = Value::Take(Str(kColour));
        depth = highest;
        old = colourLayer;
    } else {
        // The engine writes a whole 3 as "3", so the name made here is one that NumberAfter reads
        // back as the same number.
        Value number = kit::Call(string_, self, other, {Real(background)});
        const bool front = kit::Equal(foreground, 1);
        name = Value::Take(Str(std::string(front ? kForeground : kBackground) + std::string(number.Text())));
        depth = front ? lowest - spacing * background : (highest - spacing) - spacing * background;
        const int slot = int(background);
        // A number without a slot replaces nothing, and the check keeps the index within the eight
        // entries.
        old = slot >= 0 && slot < 8 ? slotLayer[slot] : -1;
    }
    // Done before the new layer is made, so the two do not carry one name at the same time. The
    // old background element goes with its layer, and ids kept from earlier calls stop being
    // valid.
    if (old != -1) layer_destroy.Do(self, other, {Real(old)});

    // Position and speed are settings of the layer, while tiling, scale, blend and alpha belong to
    // the element on it. __background_get_internal reads them back from the same places.
    const double layer = layer_create.Real(self, other, {Real(depth), name.Arg()});
    layer_x.Do(self, other, {Real(layer), arg(4)});
    layer_y.Do(self, other, {Real(layer), arg(5)});
    layer_hspeed.Do(self, other, {Real(layer), arg(11)});
    layer_vspeed.Do(self, other, {Real(layer), arg(12)});
    const double element = layer_background_create.Real(self, other, {Real(layer), arg(3)});
    const RValue E = Real(element);
    layer_background_visible.Do(self, other, {E, arg(1)});
    layer_background_htiled.Do(self, other, {E, arg(6)});
    layer_background_vtiled.Do(self, other, {E, arg(7)});
    layer_background_xscale.Do(self, other, {E, arg(8)});
    layer_background_yscale.Do(self, other, {E, arg(9)});
    layer_background_stretch.Do(self, other, {E, arg(10)});
    layer_background_blend.Do(self, other, {E, arg(13)});
    layer_background_alpha.Do(self, other, {E, arg(14)});
    return kit::Return(result, Array({element, layer}));
}

// Arguments are property, then background. When the room lacks that background, its layer is made
// first and the value returned is the default's, such as 1 for the alpha.
RValue& tsl_Script___background_get(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_get");
    kit::Return(result, 0);
    Value info = kit::CallScript(tsl_Script___background_get_element, self, other, {kit::Arg(argc, args, 1)});
    return kit::Return(result, kit::CallScript(tsl_Script___background_get_internal, self, other,
                                               {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), info.Arg()}));
}

// Arguments are property, background and value. The result is read back from the engine and does
// not echo the argument, so a write that did nothing returns the property as it was.
RValue& tsl_Script___background_set(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_set");
    kit::Return(result, 0);
    Value info = kit::CallScript(tsl_Script___background_get_element, self, other, {kit::Arg(argc, args, 1)});
    kit::CallScript(tsl_Script___background_set_internal, self, other,
                    {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), kit::Arg(argc, args, 2), info.Arg()});
    // info may name a layer that the call above has replaced. __background_get_internal sees that
    // the element is gone and looks it up again, so a changed foreground flag comes back with its
    // new value.
    return kit::Return(result, kit::CallScript(tsl_Script___background_get_internal, self, other,
                                               {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), info.Arg()}));
}

RValue& tsl_Script___background_get_colour(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___background_get_colour");
    kit::Return(result, 0);
    double element = -1, layer = -1;
    ColourElement(self, other, &element, &layer);
    // result still holds the 0 set above, so a colour layer without a background reads the same as
    // colour 0.
    if (element == -1) return result;
    return kit::Return(result, kit::Call(layer_background_get_blend, self, other, {Real(element)}));
}

RValue& tsl_Script___background_set_colour(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___background_set_colour");
    kit::Return(result, 0);
    double element = -1, layer = -1;
    ColourElement(self, other, &element, &layer);
    if (element == -1) return result;
    layer_background_blend.Do(self, other, {Real(element), kit::Arg(argc, args, 0)});
    // Gives back the argument and not a reading from the engine, unlike __background_set.
    return kit::Return(result, Value::Copy(kit::Arg(argc, args, 0)));
}

// Run once at the game's start: a game started again in the same process (as
// the tests do) finds the colour anew.
RValue& tsl_Script___init_background(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___init_background");
    g_colourFound = {};
    return kit::Return(result, 0);
}
