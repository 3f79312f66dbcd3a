/*
 * Writes object and timeline records into chunks, each reached through the table of slots opened
 * at the chunk's start. A record's nested lists sit behind it, so their offset words go out as
 * zeros first and are patched once the target's place is known. Objects and timelines share one
 * form of handler, a one-action list that carries a code index.
 */
#include "tools/datawin/DataWin_Objects.h"

namespace datawin {

namespace {

constexpr int kEventTypes = 15;

// An action list of one action whose ninth word is the code index.
Mark WriteActionList(Chunk& c, int32_t codeIndex)
{
    Mark list = c.Here();
    c.U32(1);
    const uint32_t slot = c.Size();
    c.U32(0);
    Mark action = c.Here();
    // Eight zero words, so that the code index lands in the ninth; three more close the action at
    // 48 bytes.
    c.Zeros(32);
    c.I32(codeIndex);
    c.Zeros(12);
    c.PatchRef(slot, action);
    return list;
}

}  // namespace

Chunk& AddObjects(DataWin& w, const std::vector<Object>& objects, uint8_t version)
{
    Chunk& c = w.Add("OBJT");
    Table table = c.BeginTable(static_cast<uint32_t>(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        const Object& o = objects[i];
        // The slot is left unset but still counted, so later objects keep their indexes.
        if (o.empty) continue;
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(o.name)
            .I32(o.sprite)
            .U32(o.visible)
            .U32(o.solid)
            .I32(o.depth)
            .U32(o.persistent)
            .I32(o.parent)
            .I32(o.mask);
        if (version >= 6) {
            c.U32(o.usesPhysics).U32(o.sensor).I32(o.shape).F32(o.density).F32(o.restitution).I32(o.group);
            c.F32(o.linearDamping).F32(o.angularDamping).U32(static_cast<uint32_t>(o.points.size()));
            // The point count is already out by here; these three words stand between it and the
            // points.
            if (version >= 9) c.F32(o.friction).U32(o.awake).U32(o.kinematic);
            for (auto& [x, y] : o.points)
                c.F32(x).F32(y);
        }
        c.U32(kEventTypes);
        const uint32_t typeSlots = c.Size();
        c.Zeros(kEventTypes * 4);
        // Events of a type outside 0 to 14 match no pass of this loop and are not written.
        for (int type = 0; type < kEventTypes; ++type) {
            std::vector<const ObjectEvent*> ofType;
            for (const ObjectEvent& e : o.events)
                if (e.type == type) ofType.push_back(&e);
            // Types without events still get a list, with count 0.
            c.PatchRef(typeSlots + static_cast<uint32_t>(type) * 4, c.Here());
            c.U32(static_cast<uint32_t>(ofType.size()));
            const uint32_t recordSlots = c.Size();
            c.Zeros(ofType.size() * 4);
            for (size_t k = 0; k < ofType.size(); ++k) {
                c.PatchRef(recordSlots + static_cast<uint32_t>(k) * 4, c.Here());
                c.I32(ofType[k]->subtype);
                WriteActionList(c, ofType[k]->codeIndex);
            }
        }
    }
    return c;
}

Chunk& AddTimelines(DataWin& w, const std::vector<Timeline>& timelines)
{
    Chunk& c = w.Add("TMLN");
    Table table = c.BeginTable(static_cast<uint32_t>(timelines.size()));
    for (size_t i = 0; i < timelines.size(); ++i) {
        const Timeline& t = timelines[i];
        if (t.empty) continue;
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(t.name).U32(static_cast<uint32_t>(t.moments.size()));
        const uint32_t pairs = c.Size();
        for (const Moment& m : t.moments)
            c.I32(m.step).U32(0);
        for (size_t k = 0; k < t.moments.size(); ++k) {
            Mark list = WriteActionList(c, t.moments[k].codeIndex);
            // A pair is 8 bytes with the list's word second: moment 2 is patched at pairs + 20.
            c.PatchRef(pairs + static_cast<uint32_t>(k) * 8 + 4, list);
        }
    }
    return c;
}

}  // namespace datawin
