// The layer built-ins: make, find, move, show and destroy layers, list their
// elements, bind instances to them, and the target room and forced draw depth
// that every layer built-in and the room drawing read. Also the registration
// of the whole layer, element and tile-map family in its fixed order.
#include "Room/Room_LayerFunctions.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Instance.h"
#include "Code/RefArray.h"
#include "Debug/Console.h"
#include "Object/Object_Class.h"
#include "Object/Object_Main.h"
#include "Room/Room_Class.h"
#include "Room/Room_Main.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// The common rules

namespace layerfn {

// Turns the result into an array of count reals. The old value is released first, so the result
// must already hold a valid value; F_LayerGetIdAtDepth relies on this when it replaces its default
// array with the real answer. With a count of 0 the values pointer is never read and the result is
// an empty array.
void RealArray(RValue& result, const double* values, int count)
{
    RValue_Free(&result);
    // The kind and flags are in place before RefArray_Create is handed the result, so the value it
    // receives is already marked as an array rather than still carrying its former kind.
    result.kind = static_cast<uint32_t>(RValueKind::Array);
    result.flags = 0;
    result.pRefArray = RefArray_Create(&result);
    // From the last element, so the row is sized once.
    for (int i = count - 1; i >= 0; --i) {
        const RValue v = RValue_Real(values[i]);
        RValue_ArraySetElement(&result, &v, i);
    }
}

// Takes the complete message, for built-ins whose wording differs from the common one in ArgCount.
// Returning false tells the caller to leave at once, with whatever default it has already stored
// in the result. Only an exact match passes, so both too few and too many arguments are refused.
bool ArgCountText(int argc, int want, const char* text)
{
    if (argc == want) return true;
    Error_Show(text, false);
    return false;
}

// Builds the message from the built-in's name: with argc 2, want 1 and name "layer_exists" it
// shows "layer_exists() - wrong number of arguments". The string is put together only on failure,
// so a correct call costs one comparison.
bool ArgCount(int argc, int want, const char* name)
{
    if (argc == want) return true;
    const std::string text = std::string(name) + "() - wrong number of arguments";
    Error_Show(text.c_str(), false);
    return false;
}

// The text goes through "%s" so that a percent sign inside it is printed and not taken as a format
// directive.
void Console(const char* text) { g_pDebugConsole->Output("%s", text); }
void ErrorText(const char* text) { Error_Show(text, false); }

// Accepts a layer by name or by id: a string argument is searched by name, and every other kind is
// converted to an integer and searched as an id. A null room gives null, so callers may pass
// TargetRoom() straight in without testing it. The argument count must have been checked before,
// because args[index] is read unconditionally.
CLayer* LayerArg(CRoom* room, const RValue* args, int index)
{
    if (room == nullptr) return nullptr;
    if (args[index].Kind() == RValueKind::String) return Layer_FindByName(room, Value_StringOrEmpty(&args[index]));
    return Layer_FindById(room, KTGetInt32(args, index));
}

// Finds an element by id across the room's layers. A kind of 0 accepts an element of any type;
// another value rejects an element whose type differs, as if it had not been found. Callers cast
// the returned element to its concrete type on the strength of that check.
CLayerElement* ElementArg(CRoom* room, const RValue* args, int index, int kind, CLayer** outLayer)
{
    CLayer* layer = nullptr;
    CLayerElement* e = room != nullptr ? Layer_FindElementById(room, KTGetInt32(args, index), &layer) : nullptr;
    if (e != nullptr && kind != 0 && e->m_type != kind) e = nullptr;
    // The layer is written on failure too, as null, so the caller never keeps a layer that belongs
    // to a rejected element.
    if (outLayer != nullptr) *outLayer = e != nullptr ? layer : nullptr;
    return e;
}

// Removes one element and, when that empties a dynamic layer, the layer as well. A dynamic layer
// holding two elements survives the first call with a count of 1 and is destroyed by the second,
// while an ordinary layer stays even when empty. Callers must not use a layer pointer they kept
// across this call.
void DestroyElement(CRoom* room, int elementId)
{
    CLayer* layer = nullptr;
    CLayerElement* e = Layer_FindElementById(room, elementId, &layer);
    if (e == nullptr || layer == nullptr) return;
    Layer_RemoveElement(room, layer, e, false);
    // The count is read after the removal, so it already excludes the element just taken out.
    if (layer->m_dynamic && layer->m_elementCount == 0) Layer_Destroy(room, layer->m_id);
}

}  // namespace layerfn

using namespace layerfn;

namespace {

// The layer of argument 0 in the target room, after the exact argument count;
// null (the default left in place) otherwise.
CLayer* LayerOf(int argc, int want, const char* name, const RValue* args)
{
    // The count is checked before args[0] is touched, since a call without arguments has no
    // element there to read. A wrong count raises an error, but a layer that isn't found is
    // reported by nothing here, so the built-ins using this helper fail silently in that case.
    if (!ArgCount(argc, want, name)) return nullptr;
    return LayerArg(TargetRoom(), args, 0);
}

LAYER_BUILTIN(F_LayerGetId)
{
    // The default answer is stored before any check, a pattern the built-ins below share: every
    // early return then leaves a defined result, and only the success path overwrites it.
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_get_id")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    // The argument is always taken as a name here, unlike LayerArg, so passing an id does not look
    // the layer up by id.
    if (CLayer* l = Layer_FindByName(room, KTGetString(args, 0))) Real(result, l->m_id);
}

// Answers with an array in every case: [-1] when the room is missing, the count is wrong or
// nothing matches, otherwise the ids of the matching layers in list order. Scripts can therefore
// index element 0 without testing the kind of the result.
LAYER_BUILTIN(F_LayerGetIdAtDepth)
{
    const double none = -1;
    RealArray(result, &none, 1);
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    if (!ArgCountText(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
    const int depth = KTGetInt32(args, 0);
    std::vector<double> ids;
    // Dynamic layers are passed over. With layers 1 (depth 100), 2 (depth 50), 3 (depth 100,
    // dynamic) and 4 (depth 100), asking for depth 100 gives [1, 4].
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        if (!l->m_dynamic && l->m_depth == depth) ids.push_back(l->m_id);
    // An empty list keeps the [-1] stored at the top; a non-empty one replaces it, and RealArray
    // releases the earlier array as it does so.
    if (!ids.empty()) RealArray(result, ids.data(), static_cast<int>(ids.size()));
}

LAYER_BUILTIN(F_LayerGetDepth)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_get_depth")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    if (CLayer* l = LayerArg(room, args, 0))
        Real(result, l->m_depth);
    else
        Console("layer_get_depth() - layer not found in current room\n");
}

LAYER_BUILTIN(F_LayerCreate)
{
    Real(result, -1);
    if (argc < 1) {
        ErrorText("layer_create() - must have at least 1 argument");
        return;
    }
    const int depth = KTGetInt32(args, 0);
    // The name is read only when exactly two arguments were passed. Otherwise it stays null, which
    // is also the sign further down that a name has to be generated.
    const char* name = argc == 2 ? KTGetString(args, 1) : nullptr;
    CLayer* layer = Layer_Create(TargetRoom(), depth, name);
    if (layer == nullptr) {
        ErrorText("layer_create() - can't create layer");
        return;
    }
    // A generated name contains the layer's id, so it can only be made once the layer exists. Id
    // 26 gives "_layer_1a".
    if (name == nullptr) {
        // Sixteen bytes are an exact fit for the longest name: 7 characters of "_layer_", up to 8
        // hexadecimal digits of a 32-bit id and the terminator. A longer prefix needs a larger
        // buffer, or snprintf will cut off the id.
        char text[16];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(layer->m_id));
        Layer_SetName(layer, text);
    }
    Real(result, layer->m_id);
}

// The layer may be given by name or id, but the destruction itself goes by the id of the layer
// found. The result is -1 on success as well as on failure, so it does not tell a script which of
// the two happened.
LAYER_BUILTIN(F_LayerDestroy)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_destroy")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    if (CLayer* l = LayerArg(room, args, 0))
        Layer_Destroy(room, l->m_id);
    else
        Console("layer_destroy() - layer not found in current room\n");
}

LAYER_BUILTIN(F_LayerDestroyInstances)
{
    Real(result, -1);
    if (!ArgCount(argc, 1, "layer_destroy_instances")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // The next element is fetched before the current one is removed, because the removal takes the
    // current element out of the list and its link can't be followed afterwards. Elements of other
    // types stay on the layer.
    for (CLayerElement* e = layer->m_pElementsHead; e != nullptr;) {
        CLayerElement* next = e->m_pNext;
        if (e->m_type == eLayerElementType_Instance) Layer_RemoveElementById(room, e->m_id, false, true);
        e = next;
    }
}

// Puts an instance on a layer in one of two ways, depending on whether the target room is the
// running one. In both, the instance is first taken off the layer it was on, so it does not end up
// on two layers of the room. The result remains -1 even when the call succeeds.
LAYER_BUILTIN(F_LayerAddInstance)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "layer_add_instance")) return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        ErrorText("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int id = KTGetInt32(args, 1);
    // In the running room the id must belong to a live instance. It is resolved before anything is
    // removed, so an unknown id raises the error and leaves the layers as they were.
    if (room == Run_Room) {
        CInstance* inst = InstanceIdTable_Find(id);
        if (inst == nullptr) {
            ErrorText("layer_add_instance() - could not find specified instance");
            return;
        }
        Layer_RemoveInstance(room, inst);
        Layer_AddInstanceToLayer(room, layer, inst);
        return;
    }
    // A room that is not running: its instances are not live, so the element
    // only holds the id until that room starts.
    if (CLayer* old = Layer_FindById(room, Layer_FindLayerOfInstance(room, id)))
        Layer_RemoveInstanceIdFromLayer(room, old, id);
    // The element is given its instance id and its own element id before it is linked, so the
    // layer's list never holds a half-filled entry. The two ids are separate numbers: scripts pass
    // the element id to layer_instance_get_instance and get the instance id back.
    auto* e = static_cast<CLayerInstanceElement*>(LayerElement_NewFromPool(eLayerElementType_Instance));
    e->m_instanceID = id;
    e->m_id = Layer_NextElementId();
    Layer_LinkElement(room, layer, e, true);
}

// The second argument means two things, told apart by its size: below 100000 it is an object index
// and the layer's elements are searched, from there up it is an instance id and the instance
// itself is asked. A match gives 1; everything else, including a plain absence, leaves -1 and not
// 0.
LAYER_BUILTIN(F_LayerHasInstance)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "layer_has_instance")) return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    if (layer == nullptr) {
        Console("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int n = KTGetInt32(args, 1);
    if (n < 100000) {
        for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext) {
            if (e->m_type != eLayerElementType_Instance) continue;
            const CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
            // An element may carry only an instance id with no live instance behind it, as those
            // F_LayerAddInstance makes for a room that is not running, so the pointer is tested
            // before its object is read.
            if (inst == nullptr) continue;
            const CObject* object = Object_Get(inst->m_objectIndex);
            if (object == nullptr) continue;
            // An instance counts for its own object and for each ancestor of it. If object 7
            // descends from object 3, an instance of 7 is found by asking for 7 or for 3.
            if (inst->m_objectIndex == n || object->IsDescendantOf(n)) {
                Real(result, 1);
                return;
            }
        }
        return;
    }
    const CInstance* inst = InstanceIdTable_Find(n);
    if (inst == nullptr) {
        Console("layer_has_instance() - could not find specified instance\n");
        return;
    }
    // The layer id stored in the instance counts only while the on-layer flag is set, so both are
    // tested. No element list is walked in this case.
    if ((inst->m_flags & INSTANCE_ON_LAYER) != 0 && inst->m_layerId == layer->m_id) Real(result, 1);
}

LAYER_BUILTIN(F_LayerSetVisible)
{
    Real(result, -1);
    if (!ArgCount(argc, 2, "layer_set_visible")) return;
    if (CLayer* l = LayerArg(TargetRoom(), args, 0))
        l->m_visible = KTGetBool(args, 1);
    else
        Console("layer_set_visible() - could not find specified layer in current room\n");
}

// The default is 0, so a missing layer reads the same as a hidden one; only the console message
// distinguishes them. The setter above, by contrast, leaves -1 whatever happens.
LAYER_BUILTIN(F_LayerGetVisible)
{
    Real(result, 0);
    if (!ArgCount(argc, 1, "layer_get_visible")) return;
    if (CLayer* l = LayerArg(TargetRoom(), args, 0))
        Real(result, l->m_visible ? 1 : 0);
    else
        Console("layer_get_visible() - could not find specified layer in current room\n");
}

LAYER_BUILTIN(F_LayerExists)
{
    Real(result, 0);
    if (LayerOf(argc, 1, "layer_exists", args) != nullptr) Real(result, 1);
}

// The float fields of a layer: setters (default -1) and getters (default 0).
template <float CLayer::*Field> void SetLayerFloat(RValue& result, int argc, RValue* args, const char* name)
{
    Real(result, -1);
    if (CLayer* l = LayerOf(argc, 2, name, args)) l->*Field = KTGetFloat(args, 1);
}
template <float CLayer::*Field> void GetLayerFloat(RValue& result, int argc, RValue* args, const char* name)
{
    // A getter can't signal a missing layer through its value, because 0 is also an ordinary
    // offset or speed.
    Real(result, 0);
    if (CLayer* l = LayerOf(argc, 1, name, args)) Real(result, l->*Field);
}
// The int fields (scripts, shader): setters and getters, both default -1.
template <int32_t CLayer::*Field> void SetLayerInt(RValue& result, int argc, RValue* args, const char* name)
{
    Real(result, -1);
    if (CLayer* l = LayerOf(argc, 2, name, args)) l->*Field = KTGetInt32(args, 1);
}
template <int32_t CLayer::*Field> void GetLayerInt(RValue& result, int argc, RValue* args, const char* name)
{
    // Here -1 is both the answer for a missing layer and the value SetLayerScript treats as no
    // script, so a script getter does not separate the two.
    Real(result, -1);
    if (CLayer* l = LayerOf(argc, 1, name, args)) Real(result, l->*Field);
}

LAYER_BUILTIN(F_LayerX) { SetLayerFloat<&CLayer::m_xoffset>(result, argc, args, "layer_x"); }
LAYER_BUILTIN(F_LayerY) { SetLayerFloat<&CLayer::m_yoffset>(result, argc, args, "layer_y"); }
LAYER_BUILTIN(F_LayerGetX) { GetLayerFloat<&CLayer::m_xoffset>(result, argc, args, "layer_get_x"); }
LAYER_BUILTIN(F_LayerGetY) { GetLayerFloat<&CLayer::m_yoffset>(result, argc, args, "layer_get_y"); }
LAYER_BUILTIN(F_LayerHspeed) { SetLayerFloat<&CLayer::m_hspeed>(result, argc, args, "layer_hspeed"); }
LAYER_BUILTIN(F_LayerVspeed) { SetLayerFloat<&CLayer::m_vspeed>(result, argc, args, "layer_vspeed"); }
LAYER_BUILTIN(F_LayerGetHspeed) { GetLayerFloat<&CLayer::m_hspeed>(result, argc, args, "layer_get_hspeed"); }
LAYER_BUILTIN(F_LayerGetVspeed) { GetLayerFloat<&CLayer::m_vspeed>(result, argc, args, "layer_get_vspeed"); }
LAYER_BUILTIN(F_LayerShader) { SetLayerInt<&CLayer::m_shader>(result, argc, args, "layer_shader"); }
LAYER_BUILTIN(F_LayerGetShader) { GetLayerInt<&CLayer::m_shader>(result, argc, args, "layer_get_shader"); }
LAYER_BUILTIN(F_LayerGetScriptBegin)
{
    GetLayerInt<&CLayer::m_beginScript>(result, argc, args, "layer_get_script_begin");
}
LAYER_BUILTIN(F_LayerGetScriptEnd) { GetLayerInt<&CLayer::m_endScript>(result, argc, args, "layer_get_script_end"); }

// A begin or end script: the layer-script instance exists from the first script set.
template <int32_t CLayer::*Field> void SetLayerScript(RValue& result, int argc, RValue* args, const char* name)
{
    Real(result, -1);
    CLayer* l = LayerOf(argc, 2, name, args);
    if (l == nullptr) return;
    l->*Field = KTGetInt32(args, 1);
    // Storing -1 clears the script and asks for no instance. Any other value calls
    // Layer_EnsureScriptInstance, on every such call, so that call has to tolerate being repeated.
    if (l->*Field != -1) Layer_EnsureScriptInstance();
}
LAYER_BUILTIN(F_LayerScriptBegin) { SetLayerScript<&CLayer::m_beginScript>(result, argc, args, "layer_script_begin"); }
LAYER_BUILTIN(F_LayerScriptEnd) { SetLayerScript<&CLayer::m_endScript>(result, argc, args, "layer_script_end"); }

LAYER_BUILTIN(F_LayerDepth)
{
    Real(result, -1);
    if (!ArgCountText(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_depth() - can't find specified layer\n");
        return;
    }
    const int depth = KTGetInt32(args, 1);
    // An unchanged depth ends here, so the instances are neither rewritten nor queued again for a
    // depth change.
    if (depth == layer->m_depth) return;
    // The layer is given its new depth before its instances are visited, and the same pointer is
    // used afterwards, so Layer_SetDepth has to keep the layer and its element list alive.
    Layer_SetDepth(room, layer, depth, false);
    for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (inst == nullptr) continue;
        // Each live instance receives the layer's new depth directly and is then queued in
        // changeDepth, the list through which the rest of the engine learns of it. Setting the
        // value without queuing it would leave the change unannounced. Elements without a live
        // instance are skipped.
        inst->m_depth = static_cast<float>(depth);
        Instance_State.changeDepth.Add(inst);
    }
}

LAYER_BUILTIN(F_LayerGetName)
{
    Real(result, -1);
    if (!ArgCountText(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CLayer* l = LayerArg(TargetRoom(), args, 0);
    if (l == nullptr) return;
    // A layer without a name gives an empty string, so a script can tell it from a layer that was
    // not found, which leaves the number -1.
    RValue_SetString(&result, l->m_pName != nullptr ? l->m_pName : "");
}

LAYER_BUILTIN(F_LayerGetAll)
{
    Real(result, -1);
    if (!ArgCountText(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    std::vector<double> ids;
    for (CLayer* l = room->m_pLayersHead; l != nullptr; l = l->m_pNext)
        if (!l->m_dynamic) ids.push_back(l->m_id);
    // A room with no layers, or with dynamic ones only, gives an empty array here, whereas
    // F_LayerGetIdAtDepth answers [-1] when it finds nothing.
    RealArray(result, ids.data(), static_cast<int>(ids.size()));
}

LAYER_BUILTIN(F_LayerGetAllElements)
{
    Real(result, -1);
    if (!ArgCountText(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoom* room = TargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(room, args, 0);
    if (layer == nullptr) {
        Console("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // The walk ends at the end of the list or after m_elementCount entries, whichever comes first,
    // so the array is never longer than the layer's own count.
    for (CLayerElement* e = layer->m_pElementsHead; e != nullptr && int(ids.size()) < layer->m_elementCount;
         e = e->m_pNext)
        ids.push_back(e->m_id);
    RealArray(result, ids.data(), static_cast<int>(ids.size()));
}

// The element of argument 0 for the three built-ins that report each step of the lookup.
CLayerElement* ReportedElement(const RValue* args, const char* name, CLayer** layer)
{
    CRoom* room = TargetRoom();
    if (room == nullptr) {
        g_pDebugConsole->Output("%s() - room is invalid\n", name);
        return nullptr;
    }
    // A kind of 0 accepts elements of every type, and the layer found on the way is handed to the
    // caller along with the element.
    CLayerElement* e = ElementArg(room, args, 0, 0, layer);
    if (e == nullptr) g_pDebugConsole->Output("%s() - can't find specified element\n", name);
    return e;
}

LAYER_BUILTIN(F_LayerGetElementLayer)
{
    Real(result, -1);
    if (!ArgCountText(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CLayer* layer = nullptr;
    if (ReportedElement(args, "layer_get_element_layer", &layer) == nullptr) return;
    if (layer == nullptr) {
        Console("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    Real(result, layer->m_id);
}

LAYER_BUILTIN(F_LayerGetElementType)
{
    Real(result, -1);
    if (!ArgCountText(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    CLayer* layer = nullptr;
    if (CLayerElement* e = ReportedElement(args, "layer_get_element_type", &layer)) Real(result, e->m_type);
}

LAYER_BUILTIN(F_LayerElementMove)
{
    Real(result, -1);
    if (!ArgCountText(argc, 2, "layer_element_move() - takes two parameters")) return;
    CLayer* layer = nullptr;
    CLayerElement* e = ReportedElement(args, "layer_element_move", &layer);
    if (e == nullptr) return;
    CRoom* room = TargetRoom();
    // The target is looked up by id only, not through LayerArg, so a layer name is not searched
    // for here. It must also be in the same target room as the element, since the one room is used
    // for both lookups and for the move.
    CLayer* target = Layer_FindById(room, KTGetInt32(args, 1));
    if (target == nullptr) {
        Console("layer_element_move() - can't find target layer\n");
        return;
    }
    Layer_MoveElement(room, e, target);
}

LAYER_BUILTIN(F_LayerInstanceGetInstance)
{
    // This built-in defaults to -4 where most of its neighbours use -1. Only the stored id is
    // read, so it also answers for an element whose instance is not live.
    Real(result, -4);
    if (!ArgCount(argc, 1, "layer_instance_get_instance")) return;
    if (CLayerElement* e = ElementArg(TargetRoom(), args, 0, eLayerElementType_Instance))
        Real(result, static_cast<CLayerInstanceElement*>(e)->m_instanceID);
}

// Activation walks rely on the element order: active instances first, deactivated last.
LAYER_BUILTIN(F_InstanceActivateLayer)
{
    Real(result, 0);
    CLayer* layer = LayerOf(argc, 1, "instance_activate_layer", args);
    if (layer == nullptr) return;
    // The walk starts at the tail, where the deactivated instances are, and stops at the first
    // active one. With active A and B followed by deactivated C and D, it visits D, then C, and
    // ends at B. Entries of other types or without a live instance are passed over and do not end
    // it.
    for (CLayerElement* e = layer->m_pElementsTail; e != nullptr; e = e->m_pPrev) {
        if (e->m_type != eLayerElementType_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (inst == nullptr) continue;
        if ((inst->m_flags & INSTANCE_DEACTIVATED) == 0) break;
        inst->SetDeactivated(false);
        Instance_State.activateDeactivate.Add(inst);
    }
}

LAYER_BUILTIN(F_InstanceDeactivateLayer)
{
    Real(result, 0);
    CLayer* layer = LayerOf(argc, 1, "instance_deactivate_layer", args);
    if (layer == nullptr) return;
    // The mirror image of the activation walk: from the head, ending at the first instance already
    // deactivated. With A and B active and C deactivated, A and B are changed and queued, and C
    // ends the loop.
    for (CLayerElement* e = layer->m_pElementsHead; e != nullptr; e = e->m_pNext) {
        if (e->m_type != eLayerElementType_Instance) continue;
        CInstance* inst = static_cast<CLayerInstanceElement*>(e)->m_pInstance;
        if (inst == nullptr) continue;
        if ((inst->m_flags & INSTANCE_DEACTIVATED) != 0) break;
        inst->SetDeactivated(true);
        // The flag changes at once, while the queue entry leaves the matching work to whoever
        // drains activateDeactivate. Both walks use the same queue.
        Instance_State.activateDeactivate.Add(inst);
    }
}

LAYER_BUILTIN(F_LayerSetTargetRoom)
{
    // No count check; a call without the argument has nothing to set.
    if (argc >= 1) Layer_SetTargetRoom(KTGetInt32(args, 0));
}
LAYER_BUILTIN(F_LayerGetTargetRoom) { Real(result, Layer_GetTargetRoomIndex()); }
// Passing -1 clears the explicit choice of room; TargetRoom() is what the built-ins in this family
// call to obtain the room afterwards.
LAYER_BUILTIN(F_LayerResetTargetRoom) { Layer_SetTargetRoom(-1); }

// Stores both the switch and the depth, so turning the forcing off still replaces the stored depth
// with the second argument.
LAYER_BUILTIN(F_LayerForceDrawDepth)
{
    if (!ArgCountText(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    g_LayerForceDrawDepth = KTGetBool(args, 0);
    float depth = static_cast<float>(KTGetInt32(args, 1));
    // The depth is held within -16000 to 16000, so 20000 is stored as 16000. Integers inside that
    // range are exact as float, so the trip through float changes none of them, and any rounding
    // of larger ones is hidden by the limit.
    if (depth < -16000.0f) depth = -16000.0f;
    if (depth > 16000.0f) depth = 16000.0f;
    g_LayerForcedDepth = static_cast<int32_t>(depth);
}
LAYER_BUILTIN(F_LayerIsDrawDepthForced) { Real(result, g_LayerForceDrawDepth ? 1 : 0); }
LAYER_BUILTIN(F_LayerGetForcedDepth) { Real(result, g_LayerForcedDepth); }

// The file's rows, split by the compiler into the parts of its table.
constexpr auto kRowList = [] {
    // The order of these rows need not follow kOrderList, since OrderRoutines joins the two by
    // name. The spelling must match exactly, though: a row whose name is not in that list is never
    // registered by Layer_RegisterBuiltins.
    return std::to_array<layerfn::RowSource>({
        {"layer_get_id", F_LayerGetId},
        {"layer_get_id_at_depth", F_LayerGetIdAtDepth},
        {"layer_get_depth", F_LayerGetDepth},
        {"layer_create", F_LayerCreate},
        {"layer_destroy", F_LayerDestroy},
        {"layer_destroy_instances", F_LayerDestroyInstances},
        {"layer_add_instance", F_LayerAddInstance},
        {"layer_has_instance", F_LayerHasInstance},
        {"layer_set_visible", F_LayerSetVisible},
        {"layer_get_visible", F_LayerGetVisible},
        {"layer_exists", F_LayerExists},
        {"layer_x", F_LayerX},
        {"layer_y", F_LayerY},
        {"layer_get_x", F_LayerGetX},
        {"layer_get_y", F_LayerGetY},
        {"layer_hspeed", F_LayerHspeed},
        {"layer_vspeed", F_LayerVspeed},
        {"layer_get_hspeed", F_LayerGetHspeed},
        {"layer_get_vspeed", F_LayerGetVspeed},
        {"layer_script_begin", F_LayerScriptBegin},
        {"layer_script_end", F_LayerScriptEnd},
        {"layer_shader", F_LayerShader},
        {"layer_get_script_begin", F_LayerGetScriptBegin},
        {"layer_get_script_end", F_LayerGetScriptEnd},
        {"layer_get_shader", F_LayerGetShader},
        {"layer_set_target_room", F_LayerSetTargetRoom},
        {"layer_get_target_room", F_LayerGetTargetRoom},
        {"layer_reset_target_room", F_LayerResetTargetRoom},
        {"layer_get_all", F_LayerGetAll},
        {"layer_get_all_elements", F_LayerGetAllElements},
        {"layer_get_name", F_LayerGetName},
        {"layer_depth", F_LayerDepth},
        {"layer_get_element_layer", F_LayerGetElementLayer},
        {"layer_get_element_type", F_LayerGetElementType},
        {"layer_element_move", F_LayerElementMove},
        {"layer_force_draw_depth", F_LayerForceDrawDepth},
        {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced},
        {"layer_get_forced_depth", F_LayerGetForcedDepth},
        {"instance_activate_layer", F_InstanceActivateLayer},
        {"instance_deactivate_layer", F_InstanceDeactivateLayer},
        {"layer_instance_get_instance", F_LayerInstanceGetInstance},
    });
};
using Rows = layerfn::TableParts<decltype(kRowList)>;

// The family's names and argument counts in registration order (the order
// fixes their indexes), split by the compiler into the block of the names,
// their sizes and the counts, none of which holds a pointer.
struct OrderRow
{
    const char* name;
    // The count handed to Function_Register. It is separate from the checks inside the built-ins,
    // so a changed signature has to be updated in both places.
    int argc;
};
constexpr auto kOrderList = [] {
    // Inserting, removing or moving a row shifts the registration of the rows after it. The list
    // covers names served by all three tables, and a name that none of them has is skipped at
    // registration.
    return std::to_array<OrderRow>({
        {"layer_get_id", 1},
        {"layer_get_id_at_depth", 1},
        {"layer_get_depth", 1},
        {"layer_create", 2},
        {"layer_destroy", 1},
        {"layer_destroy_instances", 1},
        {"layer_add_instance", 2},
        {"layer_has_instance", 2},
        {"layer_set_visible", 2},
        {"layer_get_visible", 1},
        {"layer_exists", 1},
        {"layer_x", 2},
        {"layer_y", 2},
        {"layer_get_x", 1},
        {"layer_get_y", 1},
        {"layer_hspeed", 2},
        {"layer_vspeed", 2},
        {"layer_get_hspeed", 1},
        {"layer_get_vspeed", 1},
        {"layer_script_begin", 2},
        {"layer_script_end", 2},
        {"layer_shader", 2},
        {"layer_get_script_begin", 1},
        {"layer_get_script_end", 1},
        {"layer_get_shader", 1},
        {"layer_set_target_room", 1},
        {"layer_get_target_room", 0},
        {"layer_reset_target_room", 0},
        {"layer_get_all", 0},
        {"layer_get_all_elements", 1},
        {"layer_get_name", 1},
        {"layer_depth", 2},
        {"layer_get_element_layer", 1},
        {"layer_get_element_type", 1},
        {"layer_element_move", 2},
        {"layer_force_draw_depth", 2},
        {"layer_is_draw_depth_forced", 0},
        {"layer_get_forced_depth", 0},
        {"layer_background_get_id", 1},
        {"layer_background_exists", 2},
        {"layer_background_create", 2},
        {"layer_background_destroy", 1},
        {"layer_background_visible", 2},
        {"layer_background_htiled", 2},
        {"layer_background_vtiled", 2},
        {"layer_background_xscale", 2},
        {"layer_background_yscale", 2},
        {"layer_background_stretch", 2},
        {"layer_background_blend", 2},
        {"layer_background_alpha", 2},
        {"layer_background_index", 2},
        {"layer_background_speed", 2},
        {"layer_background_sprite", 2},
        {"layer_background_change", 2},
        {"layer_background_get_visible", 1},
        {"layer_background_get_sprite", 1},
        {"layer_background_get_htiled", 1},
        {"layer_background_get_vtiled", 1},
        {"layer_background_get_xscale", 1},
        {"layer_background_get_yscale", 1},
        {"layer_background_get_stretch", 1},
        {"layer_background_get_blend", 1},
        {"layer_background_get_alpha", 1},
        {"layer_background_get_index", 1},
        {"layer_background_get_speed", 1},
        {"layer_sprite_get_id", 2},
        {"layer_sprite_exists", 2},
        {"layer_sprite_create", 4},
        {"layer_sprite_destroy", 1},
        {"layer_sprite_change", 2},
        {"layer_sprite_index", 2},
        {"layer_sprite_speed", 2},
        {"layer_sprite_xscale", 2},
        {"layer_sprite_yscale", 2},
        {"layer_sprite_angle", 2},
        {"layer_sprite_blend", 2},
        {"layer_sprite_alpha", 2},
        {"layer_sprite_x", 2},
        {"layer_sprite_y", 2},
        {"layer_sprite_get_sprite", 1},
        {"layer_sprite_get_index", 1},
        {"layer_sprite_get_speed", 1},
        {"layer_sprite_get_xscale", 1},
        {"layer_sprite_get_yscale", 1},
        {"layer_sprite_get_angle", 1},
        {"layer_sprite_get_blend", 1},
        {"layer_sprite_get_alpha", 1},
        {"layer_sprite_get_x", 1},
        {"layer_sprite_get_y", 1},
        {"instance_activate_layer", 1},
        {"instance_deactivate_layer", 1},
        {"layer_tilemap_get_id", 1},
        {"layer_tilemap_exists", 2},
        {"layer_tilemap_create", 6},
        {"layer_tilemap_destroy", 1},
        {"tilemap_tileset", 2},
        {"tilemap_x", 2},
        {"tilemap_y", 2},
        {"tilemap_set", 4},
        {"tilemap_set_at_pixel", 4},
        {"tileset_get_texture", 1},
        {"tileset_get_uvs", 1},
        {"tileset_get_name", 1},
        {"tilemap_get_tileset", 1},
        {"tilemap_get_tile_width", 1},
        {"tilemap_get_tile_height", 1},
        {"tilemap_get_width", 1},
        {"tilemap_get_height", 1},
        {"tilemap_set_width", 1},
        {"tilemap_set_height", 1},
        {"tilemap_get_x", 1},
        {"tilemap_get_y", 1},
        {"tilemap_get", 3},
        {"tilemap_get_at_pixel", 3},
        {"tilemap_get_cell_x_at_pixel", 3},
        {"tilemap_get_cell_y_at_pixel", 3},
        {"tilemap_clear", 2},
        {"draw_tilemap", 3},
        {"draw_tile", 5},
        {"tilemap_set_global_mask", 1},
        {"tilemap_get_global_mask", 0},
        {"tilemap_set_mask", 2},
        {"tilemap_get_mask", 1},
        {"tilemap_get_frame", 1},
        {"tile_set_empty", 1},
        {"tile_set_index", 2},
        {"tile_set_flip", 2},
        {"tile_set_mirror", 2},
        {"tile_set_rotate", 2},
        {"tile_get_empty", 1},
        {"tile_get_index", 1},
        {"tile_get_flip", 1},
        {"tile_get_mirror", 1},
        {"tile_get_rotate", 1},
        {"layer_tile_exists", 2},
        {"layer_tile_create", 8},
        {"layer_tile_destroy", 1},
        {"layer_tile_change", 2},
        {"layer_tile_xscale", 2},
        {"layer_tile_yscale", 2},
        {"layer_tile_blend", 2},
        {"layer_tile_alpha", 2},
        {"layer_tile_x", 2},
        {"layer_tile_y", 2},
        {"layer_tile_region", 5},
        {"layer_tile_visible", 2},
        {"layer_tile_get_sprite", 1},
        {"layer_tile_get_xscale", 1},
        {"layer_tile_get_yscale", 1},
        {"layer_tile_get_blend", 1},
        {"layer_tile_get_alpha", 1},
        {"layer_tile_get_x", 1},
        {"layer_tile_get_y", 1},
        {"layer_tile_get_region", 1},
        {"layer_tile_get_visible", 1},
        {"layer_instance_get_instance", 1},
    });
};
// The names, sizes and counts are three parallel arrays made from the same rows, so one index i
// addresses the same built-in in each of them.
constexpr auto kOrderNames = MakeTextBlock([] { return layerfn::RowNames<decltype(kOrderList)>(); });
constexpr auto kOrderSizes = layerfn::NameSizes(layerfn::RowNames<decltype(kOrderList)>());
constexpr auto kOrderArgc = [] {
    constexpr auto rows = kOrderList();
    std::array<int8_t, rows.size()> argc{};
    for (size_t i = 0; i < rows.size(); ++i) {
        // This runs during compilation, where reaching the throw stops the build. A count that
        // does not fit in eight bits is thus refused instead of being silently cut: 127 passes,
        // 128 does not.
        if (rows[i].argc < INT8_MIN || rows[i].argc > INT8_MAX) throw "argument count out of range";
        argc[i] = static_cast<int8_t>(rows[i].argc);
    }
    return argc;
}();
constexpr size_t kOrderCount = kOrderNames.size();

// Joins a name with its length and hash from the compiled arrays, so neither the lookup nor the
// registration has to measure or hash it again.
NameKey OrderName(size_t i) { return NameKey(kOrderNames[i], kOrderSizes[i].length, kOrderSizes[i].hash); }

// The routine of each row of the order (null where no table has the name),
// the first row of that name in the layer, element and tilemap tables in turn.
// The tables never change, so they are matched once in a process: the tables'
// rows enter a small open-addressed index of their names (the first row of a
// name only), which the order's names are looked up in; every name was
// measured and hashed by the compiler.
const BuiltinFunction* OrderRoutines()
{
    static BuiltinFunction routines[kOrderCount];
    static bool matched = false;
    if (matched) return routines;

    // The order of the tables decides who wins when two of them hold the same name: the earlier
    // table's row enters the index first and is kept.
    const LayerBuiltinTable tables[3] = {LayerFunctions_Rows(), ElementFunctions_Rows(), TilemapFunctions_Rows()};
    size_t total = 0;
    for (const LayerBuiltinTable& table : tables)
        total += size_t(table.count);
    // A row of the tables as one number, its table above its row.
    constexpr int kRowBits = 16;
    // Splits a reference back into table and row. Row 5 of table 2 is stored as 2 * 65536 + 5 =
    // 131077; shifting right by 16 gives 2 and the low 16 bits give 5. A table must therefore have
    // no more than 65536 rows.
    auto nameOf = [&](int32_t ref) {
        const LayerBuiltinTable& table = tables[ref >> kRowBits];
        const int row = ref & ((1 << kRowBits) - 1);
        return NameKey(table.names + table.offsets[row], table.sizes[row].length, table.sizes[row].hash);
    };
    // The size is a power of two, so that the mask can replace a division, and at least twice the
    // number of rows. With 100 rows it grows from 64 to 128 to 256. At least half the slots stay
    // empty, which is what guarantees that the probing below comes to an end.
    size_t size = 64;
    while (size < total * 2)
        size *= 2;
    const size_t mask = size - 1;
    std::vector<int32_t> slots(size, -1);  // a row of the tables, -1 empty
    // The slot holding `name`, or the empty one where it goes.
    auto slotOf = [&](const NameKey& name) -> int32_t& {
        // Starts at the slot the hash selects and steps forward one at a time, wrapping at the end
        // through the mask. It ends only at an empty slot or at the same name, so the table must
        // never be full.
        for (size_t at = name.hash & mask;; at = (at + 1) & mask) {
            int32_t& slot = slots[at];
            if (slot < 0) return slot;
            const NameKey held = nameOf(slot);
            // The hash and length are compared first and the bytes only if both agree. Equal
            // lengths also keep memcmp within both names, with no need for a terminator.
            if (held.hash == name.hash && held.length == name.length &&
                std::memcmp(held.text, name.text, name.length) == 0)
                return slot;
        }
    };
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t i = 0; i < tables[t].count; ++i) {
            const int32_t ref = (t << kRowBits) | i;
            // The slot is taken by reference, so the assignment below fills the table itself. The
            // vector is never resized after its creation, which keeps such references valid.
            int32_t& slot = slotOf(nameOf(ref));
            // A slot that is already filled holds the same name from an earlier row, and it is
            // left alone so that the first row wins.
            if (slot < 0) slot = ref;
        }
    for (size_t i = 0; i < kOrderCount; ++i) {
        const int32_t slot = slotOf(OrderName(i));
        // An empty slot means that no table has the name, and the routine becomes null, which
        // Layer_RegisterBuiltins takes as a sign to skip the row. Otherwise the reference is split
        // as in nameOf to reach the routine.
        routines[i] = slot >= 0 ? tables[slot >> kRowBits].routines[slot & ((1 << kRowBits) - 1)] : nullptr;
    }
    // Set only after every routine is filled in, so later calls return the finished array and the
    // temporary index is built just once.
    matched = true;
    return routines;
}

}  // namespace

// Hands out this group's rows in the same shape as the element and tilemap tables, which lets
// OrderRoutines treat the three alike.
LayerBuiltinTable LayerFunctions_Rows() { return Rows::Table(); }

// Registers the family by walking kOrderList from its first row to its last, not the tables
// themselves, so the sequence does not depend on how the built-ins are divided among the tables.
// Rows with a null routine are passed over and nothing is registered in their place.
void Layer_RegisterBuiltins()
{
    const BuiltinFunction* routines = OrderRoutines();
    for (size_t i = 0; i < kOrderCount; ++i)
        if (BuiltinFunction routine = routines[i]) Function_Register(OrderName(i), routine, kOrderArgc[i]);
}
