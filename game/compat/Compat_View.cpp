// The older numbered views on top of cameras: a property number picks the
// view's camera (looked up again on every call) or the view itself.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

namespace {

// Numbered properties are translated into engine calls: 0 to 9 belong to the camera attached to a
// view, 10 to 16 to the view itself. Reading and writing are two switches over the same numbering,
// which must stay in step, because the public setter writes through one and then reads back
// through the other. No state is kept here, so the answers come from the engine each time. The
// pause screen reads the rectangle of view 0 this way.
const kit::Builtin view_get_camera("view_get_camera");
const kit::Builtin view_set_camera("view_set_camera");
const kit::Builtin view_get_visible("view_get_visible");
const kit::Builtin view_set_visible("view_set_visible");
const kit::Builtin view_get_xport("view_get_xport");
const kit::Builtin view_set_xport("view_set_xport");
const kit::Builtin view_get_yport("view_get_yport");
const kit::Builtin view_set_yport("view_set_yport");
const kit::Builtin view_get_wport("view_get_wport");
const kit::Builtin view_set_wport("view_set_wport");
const kit::Builtin view_get_hport("view_get_hport");
const kit::Builtin view_set_hport("view_set_hport");
const kit::Builtin view_get_surface_id("view_get_surface_id");
const kit::Builtin view_set_surface_id("view_set_surface_id");
const kit::Builtin camera_get_view_x("camera_get_view_x");
const kit::Builtin camera_get_view_y("camera_get_view_y");
const kit::Builtin camera_get_view_width("camera_get_view_width");
const kit::Builtin camera_get_view_height("camera_get_view_height");
const kit::Builtin camera_get_view_angle("camera_get_view_angle");
const kit::Builtin camera_get_view_border_x("camera_get_view_border_x");
const kit::Builtin camera_get_view_border_y("camera_get_view_border_y");
const kit::Builtin camera_get_view_speed_x("camera_get_view_speed_x");
const kit::Builtin camera_get_view_speed_y("camera_get_view_speed_y");
const kit::Builtin camera_get_view_target("camera_get_view_target");
const kit::Builtin camera_set_view_pos("camera_set_view_pos");
const kit::Builtin camera_set_view_size("camera_set_view_size");
const kit::Builtin camera_set_view_angle("camera_set_view_angle");
const kit::Builtin camera_set_view_border("camera_set_view_border");
const kit::Builtin camera_set_view_speed("camera_set_view_speed");
const kit::Builtin camera_set_view_target("camera_set_view_target");

// The number of a property, -1 for a number that names none.
int PropertyOf(double n) { return n == double(int(n)) && n >= 0 && n <= 16 ? int(n) : -1; }

}  // namespace

RValue& tsl_Script___view_get(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___view_get");
    kit::Return(result, 0);
    // A fraction, a negative number or one above 16 becomes -1 here: 3 stays 3, while 3.5 and 17
    // both fall through to the default case.
    const int property = PropertyOf(kit::ArgReal(argc, args, 0));
    const RValue& view = kit::Arg(argc, args, 1);
    // For properties 0 to 9: finds the view's camera, then asks the given built-in about it. The
    // camera is held in a local value so that it outlives the second call.
    auto cam = [&](const kit::Builtin& b) {
        kit::Value c = kit::Call(view_get_camera, self, other, {view});
        return kit::Call(b, self, other, {c.Arg()});
    };
    // For properties 10 to 16, where the built-in takes the view number directly and no camera is
    // involved.
    auto onView = [&](const kit::Builtin& b) { return kit::Call(b, self, other, {view}); };
    switch (property) {
    case 0: return kit::Return(result, cam(camera_get_view_x));
    case 1: return kit::Return(result, cam(camera_get_view_y));
    case 2: return kit::Return(result, cam(camera_get_view_width));
    case 3: return kit::Return(result, cam(camera_get_view_height));
    case 4: return kit::Return(result, cam(camera_get_view_angle));
    case 5: return kit::Return(result, cam(camera_get_view_border_x));
    case 6: return kit::Return(result, cam(camera_get_view_border_y));
    case 7: return kit::Return(result, cam(camera_get_view_speed_x));
    case 8: return kit::Return(result, cam(camera_get_view_speed_y));
    case 9: return kit::Return(result, cam(camera_get_view_target));
    case 10: return kit::Return(result, onView(view_get_visible));
    case 11: return kit::Return(result, onView(view_get_xport));
    case 12: return kit::Return(result, onView(view_get_yport));
    case 13: return kit::Return(result, onView(view_get_wport));
    case 14: return kit::Return(result, onView(view_get_hport));
    case 15: return kit::Return(result, onView(view_get_camera));
    case 16: return kit::Return(result, onView(view_get_surface_id));
    // Reached only for an unknown property, so a caller sees -1 and not the 0 stored at the start.
    default: return kit::Return(result, -1);
    }
}

RValue& tsl_Script___view_set_internal(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___view_set_internal");
    kit::Return(result, 0);
    const int property = PropertyOf(kit::ArgReal(argc, args, 0));
    const RValue& view = kit::Arg(argc, args, 1);
    const RValue& value = kit::Arg(argc, args, 2);
    // An unknown property changes nothing, and the result stays 0.
    if (property < 0) return result;
    if (property <= 9) {
        // Fetched once, so the half that is read and the pair that is written belong to the same
        // camera.
        kit::Value c = kit::Call(view_get_camera, self, other, {view});
        auto get = [&](const kit::Builtin& b) { return kit::Call(b, self, other, {c.Arg()}); };
        switch (property) {
        // The camera setters for position, size, border and speed take both halves at once, so the
        // half that is not being changed is read first and written back. With the camera at (100,
        // 40), setting property 0 to 120 calls camera_set_view_pos with 120 and 40. Passing
        // anything else for the second half would move the view vertically as well.
        case 0: camera_set_view_pos.Do(self, other, {c.Arg(), value, get(camera_get_view_y).Arg()}); break;
        case 1: camera_set_view_pos.Do(self, other, {c.Arg(), get(camera_get_view_x).Arg(), value}); break;
        case 2: camera_set_view_size.Do(self, other, {c.Arg(), value, get(camera_get_view_height).Arg()}); break;
        case 3: camera_set_view_size.Do(self, other, {c.Arg(), get(camera_get_view_width).Arg(), value}); break;
        // The angle has no second half, so nothing needs to be read first; the same holds for the
        // target in case 9.
        case 4: camera_set_view_angle.Do(self, other, {c.Arg(), value}); break;
        case 5: camera_set_view_border.Do(self, other, {c.Arg(), value, get(camera_get_view_border_y).Arg()}); break;
        case 6: camera_set_view_border.Do(self, other, {c.Arg(), get(camera_get_view_border_x).Arg(), value}); break;
        case 7: camera_set_view_speed.Do(self, other, {c.Arg(), value, get(camera_get_view_speed_y).Arg()}); break;
        case 8: camera_set_view_speed.Do(self, other, {c.Arg(), get(camera_get_view_speed_x).Arg(), value}); break;
        case 9: camera_set_view_target.Do(self, other, {c.Arg(), value}); break;
        default: break;
        }
        // Camera properties end here; the switch below sees only 10 to 16.
        return result;
    }
    switch (property) {
    case 10: view_set_visible.Do(self, other, {view, value}); break;
    case 11: view_set_xport.Do(self, other, {view, value}); break;
    case 12: view_set_yport.Do(self, other, {view, value}); break;
    case 13: view_set_wport.Do(self, other, {view, value}); break;
    case 14: view_set_hport.Do(self, other, {view, value}); break;
    // After this, properties 0 to 9 of the view act on the new camera, since each call looks the
    // camera up again.
    case 15: view_set_camera.Do(self, other, {view, value}); break;
    case 16: view_set_surface_id.Do(self, other, {view, value}); break;
    default: break;
    }
    return result;
}

RValue& tsl_Script___view_set(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script___view_set");
    kit::Return(result, 0);
    // What the inner script returns is dropped; it is 0 whether or not something was set.
    kit::CallScript(tsl_Script___view_set_internal, self, other,
                    {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1), kit::Arg(argc, args, 2)});
    // The caller gets what the engine now reports for the property, which need not equal the value
    // passed in. An unknown property gives -1, from the getter's default case.
    return kit::Return(result, kit::CallScript(tsl_Script___view_get, self, other,
                                               {kit::Arg(argc, args, 0), kit::Arg(argc, args, 1)}));
}

// The views need no set-up of their own, so this only answers 0 to callers of the old script.
RValue& tsl_Script___init_view(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script___init_view");
    return kit::Return(result, 0);
}
