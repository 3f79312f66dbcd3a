// The debugger link's data writers: values, instances, variables, the break
// and run states, the call stack, and the data commands (objects, arrays,
// data-structure pages and edits, buffers, images).
#include "Debug/Debug_NetworkInterface.h"

#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Code/Code_Interface.h"
#include "Code/Code_Object.h"
#include "Code/Code_Script.h"
#include "Code/Code_Variable.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Code/VM_Exec.h"
#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_Draw.h"
#include "Graphics_API/GPUState.h"
#include "Graphics_API/Graphics_Surface.h"
#include "Javascript/Javascript_Object.h"
#include "Option/Option_Main.h"
#include "Room/Room_Class.h"
#include "Run/Run.h"
#include "Runner/Runner_Form.h"
#include "Support/Support_Data_Structures.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Common.h"

#include <cstring>

// ---- Values ----------------------------------------------------------------------

void Debug_WriteValue(DebugWriter& w, const RValue* v)
{
    // The kind goes out whole, with its upper four bits, while the switch looks at the lower 28
    // only. A reader must mask the same way to know how many bytes follow: 8 for a number, 4 for
    // an Int32, none for a kind that falls to the default.
    w.U32(v->kind);
    switch (uint32_t(v->kind & 0x0FFFFFFF)) {
    case uint32_t(RValueKind::Number):
    case uint32_t(RValueKind::Bool):
        w.F64(v->val);
        break;
    case uint32_t(RValueKind::String):
        // A missing string is passed on as null, which the writer sends as "<null>", so the field
        // is there in either case.
        w.String(v->pRefString != nullptr ? v->pRefString->m_pText : nullptr);
        break;
    case uint32_t(RValueKind::Array):
        w.U64(Debug_HandleOf(DebugHandleKind::Array, v->pRefArray));
        break;
    case uint32_t(RValueKind::Ptr):
        w.U64(Debug_HandleOf(DebugHandleKind::Pointer, v->ptr));
        break;
    case uint32_t(RValueKind::Object):
        w.U64(Debug_HandleOf(DebugHandleKind::Object, v->pObj));
        break;
    case uint32_t(RValueKind::Int32):
        w.S32(v->v32);
        break;
    case uint32_t(RValueKind::Int64):
        w.U64(uint64_t(v->v64));
        break;
    default:
        break;
    }
}

void Debug_WriteProperties(DebugWriter& w, KTObjectBase* object, bool on)
{
    // The count is written as 0 first and patched at the end. Leaving early for a null object or a
    // switched-off list therefore still gives a valid, empty list.
    const size_t count = w.Mark();
    if (object == nullptr || !on) return;
    PropertyIterator it(object, 0);
    it.walkPrototypes = true;
    it.includeInternal = true;
    uint32_t n = 0;
    RValue name;
    while (it.Next(&name)) {
        const char* text = Value_StringOrEmpty(&name);
        w.String(text);
        RValue value;
        RValue_InitUnset(&value);
        JS_GetPropertyOf(object, &value, text);
        Debug_WriteValue(w, &value);
        RValue_Free(&value);
        // The text was taken from name, so name is freed only after the lookup and the write are
        // done with it.
        RValue_Free(&name);
        ++n;
    }
    w.Patch(count, n);
}

// ---- Instances -------------------------------------------------------------------

namespace {

// Reads a built-in variable by name, the way game code would see it, and reduces it to a double.
// An unknown name, a failed read or a value that is not numeric gives 0; isNumber tells such a 0
// from a real one.
double ReadBuiltin(CInstance* inst, const char* name, int index = 0, bool* isNumber = nullptr)
{
    const int id = Variable_BuiltIn_Find(name);
    RValue v;
    double d = 0.0;
    bool number = false;
    if (id >= 0 && Variable_GetValue(inst, id, index, &v)) {
        const RValueKind k = v.Kind();
        number = k == RValueKind::Number || k == RValueKind::Int32 || k == RValueKind::Int64 || k == RValueKind::Bool;
        if (number) d = VariableRows::Number(&v);
        RValue_Free(&v);
    }
    if (isNumber != nullptr) *isNumber = number;
    return d;
}

// Goes through a signed 64-bit integer because converting a negative double straight to unsigned
// is undefined. An index of -1 becomes 0xFFFFFFFF.
uint32_t AsU32(double d) { return uint32_t(int64_t(d)); }

// The built-in fields of the record in order: 'u' u32, 's' s32, 'f' f32.
struct Field
{
    const char* name;
    char type;
};
// The order here is the layout of the record, which carries no names, so moving, adding or
// removing an entry shifts everything behind it for the reader. The 22 fields take 4 bytes each,
// 88 in all.
const Field kHead[] = {
    {"id", 'u'},          {"object_index", 'u'}, {"x", 'f'},
    {"y", 'f'},           {"direction", 'f'},    {"friction", 'f'},
    {"gravity", 'f'},     {"gravity_direction", 'f'}, {"hspeed", 'f'},
    {"vspeed", 'f'},      {"speed", 'f'},        {"xprevious", 'f'},
    {"yprevious", 'f'},   {"sprite_index", 'u'}, {"image_alpha", 'f'},
    {"image_angle", 'f'}, {"image_blend", 'u'},  {"image_index", 'f'},
    {"image_number", 'u'}, {"image_speed", 'f'}, {"image_xscale", 'f'},
    {"image_yscale", 'f'},
};
// Also a fixed layout: 18 fields, 72 bytes. Debug_WriteInstance takes the number of zero words for
// an instance without physics from this table, so both cases stay the same length.
const Field kPhysics[] = {
    {"phy_active", 'u'}, {"phy_fixed_rotation", 'u'}, {"phy_angular_velocity", 'f'},
    {"phy_linear_velocity_x", 'f'}, {"phy_linear_velocity_y", 'f'}, {"phy_speed_x", 'f'},
    {"phy_speed_y", 'f'}, {"phy_position_x", 'f'}, {"phy_position_y", 'f'},
    {"phy_rotation", 'f'}, {"phy_bullet", 'u'}, {"phy_com_x", 'f'},
    {"phy_com_y", 'f'}, {"phy_dynamic", 'u'}, {"phy_kinematic", 'u'},
    {"phy_inertia", 'f'}, {"phy_mass", 'f'}, {"phy_sleeping", 'u'},
};

void WriteField(DebugWriter& w, CInstance* inst, const Field& f)
{
    const double d = ReadBuiltin(inst, f.name);
    if (f.type == 'f')
        w.F32(float(d));
    else if (f.type == 's')
        w.S32(int32_t(int64_t(d)));
    else
        w.U32(AsU32(d));
}

// Every slot of an object: the flat slots first, then the member map.
template <typename F> void ForEachSlot(KTObjectBase* object, F f)
{
    if (object == nullptr) return;
    // The id handed to f is the slot's index here and the member's key in the map below. An object
    // may have no flat slots at all, hence the null test in the loop condition.
    for (int i = 0; object->m_slots != nullptr && i < object->m_slotCount; ++i)
        f(i, &object->m_slots[i]);
    if (KTMemberMap* members = object->Members()) {
        int pos = 0, key = 0;
        while (RValue* cell = members->NextEntry(&pos, &key))
            f(key, cell);
    }
}

// Writes a count and then an id and value for each slot. The offset turns slot numbers into the
// ids the reader expects: VARIABLE_SLOT_BASE for instance variables, 0 for locals. The count is
// patched last because skipped slots are only known after the walk.
void WriteSlots(DebugWriter& w, KTObjectBase* object, int32_t offset, bool skipUnset)
{
    const size_t at = w.Mark();
    uint32_t count = 0;
    ForEachSlot(object, [&](int id, const RValue* v) {
        if (skipUnset && v->Kind() == RValueKind::Unset) return;
        w.S32(offset + id);
        Debug_WriteValue(w, v);
        ++count;
    });
    w.Patch(at, count);
}

}  // namespace

void Debug_WriteInstance(DebugWriter& w, CInstance* inst)
{
    for (const Field& f : kHead)
        WriteField(w, inst, f);
    for (int i = 0; i < 12; ++i)
        w.U32(uint32_t(inst->GetAlarm(i)));
    const PathTimelineState* pt = inst->PathTimeline();
    if (pt != nullptr) {
        w.U32(AsU32(ReadBuiltin(inst, "path_index")));
        w.F32(pt->pathPosition);
        w.F32(pt->pathPositionPrevious);
        w.U32(uint32_t(pt->pathEndAction));
        w.F32(pt->pathScale);
        w.F32(pt->pathSpeed);
        w.F32(pt->pathOrientation);
    } else {
        // The same word AsU32 makes of index -1, followed by six zeros for the six path fields of
        // the other branch.
        w.U32(0xFFFFFFFFu);
        for (int i = 0; i < 6; ++i)
            w.U32(0);
    }
    w.F32(inst->m_xstart);
    w.F32(inst->m_ystart);
    // Flags are read as doubles, so anything above 0.5 counts as set and is sent as 1.
    w.U32(ReadBuiltin(inst, "persistent") > 0.5 ? 1 : 0);
    w.F32(float(ReadBuiltin(inst, "depth")));
    w.U32(ReadBuiltin(inst, "visible") > 0.5 ? 1 : 0);
    w.S32(int32_t(ReadBuiltin(inst, "mask_index")));
    w.U32(ReadBuiltin(inst, "solid") > 0.5 ? 1 : 0);
    // Must come before the bbox reads, so that they report the box for the instance's present
    // position. The box then goes out as top, bottom, left, right, each cut to a whole number.
    inst->RefreshBoundingBox();
    for (const char* name : {"bbox_top", "bbox_bottom", "bbox_left", "bbox_right"})
        w.S32(int32_t(ReadBuiltin(inst, name)));
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset"})
        w.F32(float(ReadBuiltin(inst, name)));
    if (inst->PhysicsObject() == nullptr) {
        for (size_t i = 0; i < sizeof kPhysics / sizeof kPhysics[0]; ++i)
            w.U32(0);
    } else {
        for (const Field& f : kPhysics)
            WriteField(w, inst, f);
    }
    if (pt != nullptr) {
        w.U32(AsU32(ReadBuiltin(inst, "timeline_index")));
        w.U32(ReadBuiltin(inst, "timeline_running") > 0.5 ? 1 : 0);
        w.F32(float(ReadBuiltin(inst, "timeline_speed")));
        w.F32(float(ReadBuiltin(inst, "timeline_position")));
        w.U32(ReadBuiltin(inst, "timeline_loop") > 0.5 ? 1 : 0);
    } else {
        // Five words, as in the branch above: no timeline, not running, speed and position -1, no
        // loop.
        w.U32(0xFFFFFFFFu);
        w.U32(0);
        w.F32(-1.0f);
        w.F32(-1.0f);
        w.U32(0);
    }
    // Only the newer model has this field, so a reader must know the model to find the variable
    // list behind it.
    if (g_GameInfo.newerModel) w.F32(float(ReadBuiltin(inst, "layer")));
    WriteSlots(w, inst, VARIABLE_SLOT_BASE, true);
}

// ---- Variables --------------------------------------------------------------------

void Debug_WriteGlobals(DebugWriter& w, bool on)
{
    // Switched off, the list is a bare count of 0, which a reader cannot tell from a game without
    // set globals.
    const size_t at = w.Mark();
    if (!on) return;
    uint32_t count = 0;
    ForEachSlot(g_pGlobal, [&](int id, const RValue* v) {
        if (v->Kind() == RValueKind::Unset) return;
        w.S32(id);
        // In the newer model the name is sent only when Debug_MarkGlobalNameSent says so. The call
        // changes the record of sent names, so it must stay behind the unset test: a skipped
        // global would otherwise be marked without its name having gone out.
        if (g_GameInfo.newerModel && Debug_MarkGlobalNameSent(id)) {
            const char* name = Code_Variable_GlobalName(id);
            w.String(name);
            g_pDebugConsole->Output("Sending global name: varind:%d name:%s\n", id, name != nullptr ? name : "<null>");
        } else if (g_GameInfo.newerModel) {
            // Stands where the name's length would be. A written string has a length of at least
            // 1, so 0 clearly means that no name follows. The older model writes neither.
            w.U32(0);
        }
        Debug_WriteValue(w, v);
        ++count;
    });
    w.Patch(at, count);
}

namespace {

// Six words in a fixed order, sent whatever the flags ask for.
void WriteDSCounts(DebugWriter& w)
{
    w.U32(uint32_t(DS_Registry.lists.count));
    w.U32(uint32_t(DS_Registry.stacks.count));
    w.U32(uint32_t(DS_Registry.maps.count));
    w.U32(uint32_t(DS_Registry.queues.count));
    w.U32(uint32_t(DS_Registry.priorities.count));
    w.U32(uint32_t(DS_Registry.grids.count));
}

void WriteInstanceIds(DebugWriter& w, bool on)
{
    const size_t at = w.Mark();
    CRoom* room = Run_GetCurrentRoom();
    if (!on || room == nullptr) return;
    uint32_t count = 0;
    // Deactivated instances follow the active ones without a mark between them. Each takes 8
    // bytes, so three instances make 28 bytes with the count.
    for (const InstanceList* list : {&room->m_Active, &room->m_Deactive}) {
        for (CInstance* i = list->head; i != nullptr; i = i->m_pNext) {
            w.U32(uint32_t(i->m_id));
            w.U32(uint32_t(i->m_objectIndex));
            ++count;
        }
    }
    w.Patch(at, count);
}

void WriteGPUState(DebugWriter& w, bool on)
{
    if (!on) {
        w.U32(0);
        return;
    }
    IBuffer states;
    CGPUState::WriteRenderStates(&states);
    // The number of words that follow: 35 render states, the draw colour, the alpha and a closing
    // 0. Changing any of these means changing this count.
    w.U32(38);
    std::vector<uint8_t> words(35 * 4, 0);
    // Fewer states than expected leave zeros at the end and extra ones are cut, so the announced
    // 38 words hold in either case.
    std::memcpy(words.data(), states.Data(), std::min<size_t>(words.size(), size_t(states.UsedSize())));
    w.Raw(words.data(), words.size());
    w.U32(Draw_GetColour());
    // Rounded to the nearest step: alpha 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives 255.
    w.U32(uint32_t(Draw_GetAlpha() * 255.0f + 0.5f));
    w.U32(0);
}

void WriteSurfaces(DebugWriter& w, bool on)
{
    if (!on) {
        w.U32(0);
        return;
    }
    const int32_t textures = GameData_TextureCount();
    w.S32(textures);
    // With no textures the section ends after this one word, just as it does when switched off.
    // The application surface and the id list follow only a positive count.
    if (textures <= 0) return;
    w.S32(Surface_State.appSurface);
    const size_t at = w.Mark();
    uint32_t count = 0;
    for (int32_t id = 0; id < Surface_State.nextId; ++id) {
        // Ids below nextId may belong to surfaces that are gone, so the count is patched after the
        // walk.
        if (!Surface_Exists(id)) continue;
        w.U32(uint32_t(id));
        ++count;
    }
    w.Patch(at, count);
}

void WriteCallStack(DebugWriter& w, VMExecContext* ctx, bool on)
{
    if (!on) {
        // Takes the place of the argument count, so a reader can tell a stack that was not asked
        // for from a call without arguments.
        w.U32(0xFFFFFFFFu);
        return;
    }
    // The arguments of the running code come first, outside the list of stack entries that
    // follows.
    w.U32(uint32_t(ctx->argc));
    for (int i = 0; i < ctx->argc; ++i)
        Debug_WriteValue(w, &ctx->args[i]);
    const size_t at = w.Mark();
    uint32_t count = 0;
    for (VMExecContext* c = ctx; c != nullptr; c = c->older) {
        // The newest context gets no entry, since Debug_WriteBreakState has already sent its code,
        // offset, instances and locals. Its nested frames are still listed below. The walk goes
        // from the newest context to the oldest.
        if (c != ctx && c->codeEntry != nullptr) {
            w.U64(Debug_CodeIdentity(c->codeEntry->m_bytecode));
            w.U32(uint32_t(c->instrOffset));
            w.U32(uint32_t(c->self != nullptr ? c->self->m_id : 0));
            w.U32(uint32_t(c->other != nullptr ? c->other->m_id : 0));
            w.U32(uint32_t(c->argc));
            for (int i = 0; i < c->argc; ++i)
                Debug_WriteValue(w, &c->args[i]);
            // Unset locals are included, unlike the variables of an instance.
            WriteSlots(w, c->locals, 0, false);
            ++count;
        }
        // Nested script calls: each frame record keeps the caller it returns to,
        // with the caller's instances unless they are those of the code it called.
        int shown = 0;
        // These carry over from frame to frame: a frame that keeps no instances of its own is
        // reported with the last ones seen, starting from the context's.
        CInstance* self = c->self;
        CInstance* other = c->other;
        // The chain runs through the saved frame bases and ends at a null base or a frame without
        // code. The limit of 100 holds for each context, not for the whole stack, and bounds the
        // reply during deep recursion.
        for (auto* f = reinterpret_cast<VMCallFrame*>(c->frameBase); f != nullptr && f->code != nullptr && shown < 100;
             f = reinterpret_cast<VMCallFrame*>(f->frameBase), ++shown) {
            if (VM_FrameKeepsInstances(f)) {
                self = f->self;
                other = f->other;
            }
            w.U64(Debug_CodeIdentity(f->code->m_bytecode));
            w.U32(uint32_t(f->pc));
            w.U32(uint32_t(self != nullptr ? self->m_id : 0));
            w.U32(uint32_t(other != nullptr ? other->m_id : 0));
            w.U32(uint32_t(f->argc));
            // The record describes the caller, so the arguments are found from the caller's saved
            // base and not from the record's own address.
            const RValue* callerArgs = VM_FrameArgs(f->frameBase);
            for (int i = 0; i < f->argc; ++i)
                Debug_WriteValue(w, &callerArgs[i]);
            WriteSlots(w, f->locals, 0, false);
            ++count;
        }
    }
    w.Patch(at, count);
}

void WriteErrorText(DebugWriter& w)
{
    DebugLinkState& d = Debug_Link;
    w.String(d.hasErrorText ? d.errorText.c_str() : "");
    // The text is sent once; later replies carry an empty string until a new error is stored.
    d.hasErrorText = false;
    d.errorText.clear();
}

void WriteOutputText(DebugWriter& w)
{
    w.String(Debug_Link.capture.c_str());
    // Cleared after writing, so each reply holds only the output captured since the one before.
    Debug_Link.capture.clear();
}

}  // namespace

void Debug_WriteBreakState(DebugWriter& w, int32_t flags)
{
    VMExecContext* ctx = VM_State.current;
    if (ctx != nullptr && ctx->codeEntry != nullptr) {
        w.U64(Debug_CodeIdentity(ctx->codeEntry->m_bytecode));
        w.U32(uint32_t(ctx->instrOffset));
        if (GameInfo_ObjectRuntime()) {
            RValue s, o;
            s.kind = o.kind = uint32_t(RValueKind::Object);
            // As values, self and other take 12 bytes each, a kind and a 64-bit handle; the other
            // branch sends plain 4-byte ids.
            s.pObj = ctx->self;
            o.pObj = ctx->other;
            Debug_WriteValue(w, &s);
            Debug_WriteValue(w, &o);
        } else {
            w.U32(uint32_t(ctx->self != nullptr ? ctx->self->m_id : 0));
            w.U32(uint32_t(ctx->other != nullptr ? ctx->other->m_id : 0));
        }
        if ((flags & 16) != 0)
            WriteSlots(w, ctx->locals, 0, false);
        else
            w.U32(0);
        // Self may be null or an object that is no instance, and Debug_WriteInstance needs a real
        // one. The word 1 or 0 tells the reader whether a record follows.
        if ((flags & 32) != 0 && ctx->self != nullptr && ctx->self->m_kind == OBJECT_KIND_INSTANCE) {
            w.U32(1);
            Debug_WriteInstance(w, ctx->self);
        } else {
            w.U32(0);
        }
        WriteCallStack(w, ctx, (flags & 64) != 0);
    } else {
        // With no code running, this single value replaces the code identity and everything that
        // belongs to it, up to and including the call stack.
        w.U64(~uint64_t(0));
    }
    Debug_WriteGlobals(w, (flags & 8) != 0);
    WriteOutputText(w);
    WriteDSCounts(w);
    WriteInstanceIds(w, (flags & 1) != 0);
    WriteGPUState(w, (flags & 2) != 0);
    WriteSurfaces(w, (flags & 4) != 0);
    WriteErrorText(w);
}

// The short state for a running game. Only flags 1 and 8 count here, and captured output and error
// text are left for the next break state.
void Debug_WriteRunState(DebugWriter& w, int32_t flags)
{
    Debug_WriteGlobals(w, (flags & 8) != 0);
    WriteDSCounts(w);
    WriteInstanceIds(w, (flags & 1) != 0);
}
