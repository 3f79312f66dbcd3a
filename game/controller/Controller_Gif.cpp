// GIF capture of a replay: the controller opens a GIF the size of the
// application surface, adds the screen every third step and, when the replay
// ends, names the file and writes it where the player's save dialog says.
// The encoder keeps every frame in memory up to its own bounds; a capture
// that reaches them ends with what it has, and a frame refused below them
// is a failure that ends the game.
#include "game/GameFunctions.h"
#include "game/kit/Value.h"

#include "Function/Function_Gif.h"

#include <string>

namespace {

const kit::Builtin gif_open("gif_open");
const kit::Builtin gif_add_surface("gif_add_surface");
const kit::Builtin gif_save("gif_save");
const kit::Builtin gif_save_buffer("gif_save_buffer");
const kit::Builtin buffer_delete("buffer_delete");
const kit::Builtin surface_get_width("surface_get_width");
const kit::Builtin surface_get_height("surface_get_height");
const kit::Builtin show_debug_message("show_debug_message");
const kit::Builtin show_error("show_error");
const kit::Builtin get_save_filename("get_save_filename");
const kit::Builtin room_get_name("room_get_name");
const kit::Builtin string_("string");

const kit::Var gifID("gifID");
const kit::Var gifframes("gifframes");
const kit::Var application_surface("application_surface");
const kit::Var room("room");
const kit::Var os_type("os_type");
const kit::Var current_hour("current_hour");
const kit::Var current_minute("current_minute");
const kit::Var current_second("current_second");
const kit::Var current_day("current_day");
const kit::Var current_month("current_month");
const kit::Var current_year("current_year");

using kit::Real;
using kit::Str;

constexpr double kNoone = -4;
constexpr double kOsWindows = 0;
constexpr int kFrameDelay = 10;  // hundredths of a second

std::string Text(CInstance* self, CInstance* other, const kit::Var& v)
{
    kit::Value s = kit::Call(string_, self, other, {v.Get(self).Arg()});
    return std::string(s.Text());
}

}  // namespace

RValue& tsl_Script_StartRecording(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_StartRecording");
    kit::Return(result, 0);
    const kit::Value surface = application_surface.Get(self);
    const double w = surface_get_width.Real(self, other, {surface.Arg()});
    const double h = surface_get_height.Real(self, other, {surface.Arg()});
    const double id = gif_open.Real(self, other, {Real(w), Real(h)});
    // No GIF could be opened: no capture runs.
    gifID.Set(self, id < 0 ? kNoone : id);
    gifframes.Set(self, 0);
    if (id < 0) show_debug_message.Do(self, other, {Str("Could not start recording GIF.")});
    return result;
}

RValue& tsl_Script_AddFrame(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_AddFrame");
    kit::Return(result, 0);
    // The encoder's bounds on what one capture holds in memory: a capture
    // that would pass them ends with the frames it has.
    const kit::Value surface = application_surface.Get(self);
    const double canvas = surface_get_width.Real(self, other, {surface.Arg()}) *
                          surface_get_height.Real(self, other, {surface.Arg()});
    const double frames = gifframes.Real(self);
    if (frames >= kGifMaxFrames || (frames + 1) * canvas > double(kGifMaxFrameBytes)) {
        kit::CallScript(tsl_Script_EndRecording, self, other, {});
        return result;
    }
    const double added =
        gif_add_surface.Real(self, other, {gifID.Get(self).Arg(), surface.Arg(), Real(kFrameDelay)});
    if (kit::Equal(added, -1)) {
        show_error.Do(self, other, {Str("Ran out of memory while recording GIF."), Real(1)});
        return result;
    }
    gifframes.Set(self, gifframes.Real(self) + 1);
    return result;
}

RValue& tsl_Script_EndRecording(CInstance* self, CInstance* other, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_EndRecording");
    kit::Return(result, 0);
    if (!kit::Equal(gifID.Real(self), kNoone)) {
        show_debug_message.Do(self, other, {Str("Finished recording GIF")});
        kit::CallScript(tsl_Script_gif_asksave, self, other, {gifID.Get(self).Arg()});
        gifID.Set(self, kNoone);
    } else {
        show_debug_message.Do(self, other,
                              {Str("Attempted to end GIF recording but no GIF was being recorded?")});
    }
    return result;
}

RValue& tsl_Script_gif_asksave(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_gif_asksave");
    kit::Return(result, 0);
    trace.Line(1);
    const std::string date = Text(self, other, current_hour) + "-" + Text(self, other, current_minute) + "-" +
                             Text(self, other, current_second) + "_" + Text(self, other, current_day) + "-" +
                             Text(self, other, current_month) + "-" + Text(self, other, current_year);
    trace.Line(2);
    kit::Value roomName = kit::Call(room_get_name, self, other, {room.Get(self).Arg()});
    std::string name = "Velocara_" + std::string(roomName.Text()) + "_" + date;
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot, 1);
    trace.Line(3);
    std::string path;
    if (kit::Equal(os_type.Real(self), kOsWindows)) {
        kit::Value chosen = kit::Call(get_save_filename, self, other, {Str("GIF|*.gif"), Str(name)});
        path = chosen.IsString() ? std::string(chosen.Text()) : std::string();
    } else {
        path = "/Gifs/" + name;
    }
    trace.Line(4);
    // A cancelled dialog loses the capture and writes nothing; the encoder
    // lets go of its frames only when it hands them over, so they are taken
    // as a buffer and dropped rather than held until the game ends.
    if (path.empty()) {
        const kit::Value buffer = kit::Call(gif_save_buffer, self, other, {kit::Arg(argc, args, 0)});
        if (buffer.Real() >= 0) buffer_delete.Do(self, other, {buffer.Arg()});
        return result;
    }
    const double saved = gif_save.Real(self, other, {kit::Arg(argc, args, 0), Str(path)});
    if (saved < 0) show_debug_message.Do(self, other, {Str("Could not save the GIF to " + path + ".")});
    return result;
}
