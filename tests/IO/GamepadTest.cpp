// Gamepads: scripted pads on the null gamepad stand-in read by a game's step
// event through the gamepad built-ins, the connection events, and the
// joystick slots with the controller mapping database, all called through
// the built-in gateway as game code calls them.
#include "host/gamepad/Gamepad.h"

#include "Code/Code_Conversion.h"
#include "Code/Code_Function.h"
#include "Code/Code_Interface.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "Function/Function_Data_Structures.h"
#include "IO/Gamepad_Class.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"
#include "Object/Object_Event.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_CommandLine.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"

#include "host/window/Window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ---- A game that reads pad 0 every step ------------------------------------------------

RValue Str(const char* text)
{
    RValue v;
    RValue_MakeString(&v, text);
    return v;
}

std::vector<std::string> g_log;
std::function<void(CInstance*)> g_onStep;

kit::Builtin gamepad_button_check("gamepad_button_check");
kit::Builtin gamepad_button_check_pressed("gamepad_button_check_pressed");
kit::Builtin gamepad_button_check_released("gamepad_button_check_released");
kit::Builtin gamepad_button_value("gamepad_button_value");
kit::Builtin gamepad_axis_value("gamepad_axis_value");
kit::Builtin gamepad_set_axis_deadzone("gamepad_set_axis_deadzone");
kit::Builtin gamepad_is_connected("gamepad_is_connected");
kit::Builtin gamepad_get_description("gamepad_get_description");
kit::Builtin ds_map_find_value("ds_map_find_value");
kit::Builtin gamepad_get_device_count("gamepad_get_device_count");
kit::Builtin gamepad_hat_value("gamepad_hat_value");
kit::Builtin gamepad_hat_count("gamepad_hat_count");
kit::Builtin gamepad_button_count("gamepad_button_count");
kit::Builtin gamepad_get_mapping("gamepad_get_mapping");
kit::Builtin gamepad_get_guid("gamepad_get_guid");
kit::Builtin gamepad_test_mapping("gamepad_test_mapping");
kit::Builtin gamepad_remove_mapping("gamepad_remove_mapping");
kit::Builtin gamepad_get_hardware_mappings("gamepad_get_hardware_mappings");
kit::Builtin gamepad_add_hardware_mapping_from_string("gamepad_add_hardware_mapping_from_string");
kit::Builtin gamepad_add_hardware_mapping_from_file("gamepad_add_hardware_mapping_from_file");
kit::Builtin gamepad_set_button_threshold("gamepad_set_button_threshold");
kit::Builtin gamepad_get_button_threshold("gamepad_get_button_threshold");
kit::Builtin gamepad_set_vibration("gamepad_set_vibration");

void tsl_Object_o_pad_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_pad_Step_0");
    if (g_onStep) g_onStep(self);
}

// The system event: which pad came or went.
void tsl_Object_o_pad_Other_75(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_pad_Other_75");
    const double map = Event_GetAsyncLoadMap();
    RValue type = ds_map_find_value.Call(self, self, {RValue_Real(map), Str("event_type")});
    const char* text = RValue_StringPtr(&type);
    // Other system events (the start-up's audio status) carry no pad.
    if (text == nullptr || std::strncmp(text, "gamepad", 7) != 0) {
        RValue_Free(&type);
        return;
    }
    RValue pad = ds_map_find_value.Call(self, self, {RValue_Real(map), Str("pad_index")});
    g_log.push_back(std::string(text ? text : "?") + " " + std::to_string(static_cast<int>(RValue_ToReal(&pad))));
    RValue_Free(&type);
    RValue_Free(&pad);
}

kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_pad_Step_0", tsl_Object_o_pad_Step_0),
        kit::EventRow("tsl_Object_o_pad_Other_75", tsl_Object_o_pad_Other_75),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

std::vector<uint8_t> PadGame()
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "PadGame";
            h.width = 320;
            h.height = 240;
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "OBJT") {
            Object o;
            o.name = "o_pad";
            o.events = {{ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_pad_Step_0")},
                        {ev_other, 75, Game().IndexOf("tsl_Object_o_pad_Other_75")}};
            AddObjects(w, {o});
        } else if (tag == "ROOM") {
            AddRooms(w, {RoomWithOneInstance("rm_pad", 320, 240)});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

class GamepadGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        g_onStep = nullptr;
        CompiledGameLink_SetSource(GameLink);
        ASSERT_TRUE(h.StartGame(PadGame(), {"-nodirectinput"})) << h.Output();
        h.RunFrames(1);
        g_log.clear();
    }
    void TearDown() override
    {
        h.Stop();
        g_onStep = nullptr;
        CompiledGameLink_SetSource(nullptr);
    }
    std::vector<std::string> Frame(const HarnessInput& in)
    {
        g_log.clear();
        h.Input(0) = in;
        h.RunFrames(1);
        return g_log;
    }

    Harness h;
};

std::string Fmt(const char* name, double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s=%.4g", name, v);
    return text;
}

TEST_F(GamepadGameTest, ScriptedPadReachesTheBuiltinsWithDeadZones)
{
    // What the step event reads of pad 0, in the order the game asks.
    g_onStep = [](CInstance* self) {
        auto real = [self](const kit::Builtin& b, int code) {
            return b.Real(self, self, {RValue_Real(0), RValue_Real(code)});
        };
        g_log.push_back(Fmt("face1", real(gamepad_button_check, gp_face1)));
        g_log.push_back(Fmt("face1 pressed", real(gamepad_button_check_pressed, gp_face1)));
        g_log.push_back(Fmt("face1 released", real(gamepad_button_check_released, gp_face1)));
        g_log.push_back(Fmt("select", real(gamepad_button_check, gp_select)));
        g_log.push_back(Fmt("lt", real(gamepad_button_value, gp_shoulderlb)));
        g_log.push_back(Fmt("lh", real(gamepad_axis_value, gp_axislh)));
        g_log.push_back(Fmt("lv", real(gamepad_axis_value, gp_axislv)));
        g_log.push_back(Fmt("padl", real(gamepad_button_check, gp_padl)));
    };
    auto call = [](const kit::Builtin& b, std::initializer_list<RValue> args) {
        RValue r = b.Call(nullptr, nullptr, args);
        RValue_Free(&r);
    };

    HarnessInput press;
    host::ControllerState& pad = press.pads[0];
    pad.buttons = host::kPadA | host::kPadBack | host::kPadLeft;
    pad.leftTrigger = 255;
    pad.leftX = 16384;   // 0.5
    pad.leftY = -32768;  // stick pulled down: y is up-positive on the pad, down-positive in the game
    // The pad arrives: the connection event, then the first reads in the same frame.
    EXPECT_EQ(Frame(press), (std::vector<std::string>{"face1=1", "face1 pressed=1", "face1 released=0", "select=1",
                                                      "lt=1", "lh=0.5", "lv=1", "padl=1", "gamepad discovered 0"}));

    RValue description = gamepad_get_description.Call(nullptr, nullptr, {RValue_Real(0)});
    EXPECT_STREQ(RValue_StringPtr(&description), "XInput STANDARD GAMEPAD");
    RValue_Free(&description);

    call(gamepad_set_axis_deadzone, {RValue_Real(0), RValue_Real(0.2)});
    HarnessInput hold = press;
    hold.pads[0].buttons = host::kPadA;
    hold.pads[0].leftTrigger = 0;
    hold.pads[0].leftX = 3277;   // 0.1: inside the dead zone
    hold.pads[0].leftY = 19661;  // 0.6 up: (0.6 - 0.2) / 0.8 = 0.5, pointing up
    EXPECT_EQ(Frame(hold), (std::vector<std::string>{"face1=1", "face1 pressed=0", "face1 released=0", "select=0",
                                                     "lt=0", "lh=0", "lv=-0.5", "padl=0"}));

    call(gamepad_set_axis_deadzone, {RValue_Real(0), RValue_Real(1)});
    HarnessInput release = hold;
    release.pads[0].buttons = 0;
    release.pads[0].leftX = -32768;  // full deflection reads exactly -1
    release.pads[0].leftY = 32000;   // anything less reads 0
    EXPECT_EQ(Frame(release), (std::vector<std::string>{"face1=0", "face1 pressed=0", "face1 released=1", "select=0",
                                                        "lt=0", "lh=-1", "lv=0", "padl=0"}));

    // Unplugged: one event, and the slot reads zeros.
    g_onStep = [](CInstance* self) {
        g_log.push_back(Fmt("connected", gamepad_is_connected.Real(self, self, {RValue_Real(0)})));
    };
    EXPECT_EQ(Frame(HarnessInput{}), (std::vector<std::string>{"connected=0", "gamepad lost 0"}));
}

// ---- Joysticks and the mapping database ------------------------------------------------

std::string Text(const kit::Builtin& b, std::initializer_list<RValue> args)
{
    RValue r = b.Call(nullptr, nullptr, args);
    const char* s = RValue_StringPtr(&r);
    std::string out = s ? s : "";
    RValue_Free(&r);
    return out;
}

double Real(const kit::Builtin& b, std::initializer_list<RValue> args) { return b.Real(nullptr, nullptr, args); }

host::JoystickDevice Device(uint16_t vendor, uint16_t product, const char* name, int axes, int povs, int buttons)
{
    host::JoystickDevice d;
    host::Gamepad_MakeProductGuid(vendor, product, d.productGuid);
    d.instanceName = d.productName = name;
    d.axes = axes;
    d.povs = povs;
    d.buttons = buttons;
    return d;
}

class GamepadJoystickTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        h.Stop();
        CompiledGameLink_SetSource(nullptr);
    }
    // Joysticks attached before the start are listed by the start-up.
    void Start(const std::vector<host::JoystickDevice>& devices)
    {
        CompiledGameLink_SetSource(GameLink);
        g_Switches.noDirectInput = false;  // the command line's switches outlive a pass
        for (const host::JoystickDevice& d : devices)
            instances.push_back(host::Gamepad_NullAddJoystick(d));
        ASSERT_TRUE(h.StartGame(PadGame())) << h.Output();
        h.RunFrames(1);
    }

    Harness h;
    std::vector<uint64_t> instances;
};

// The pad the built-in rows know as "Logitech RumblePad 2 USB": 4 axes, a hat, 12 buttons.
host::JoystickDevice RumblePad() { return Device(0x046d, 0xc218, "Rumble", 4, 1, 12); }

TEST_F(GamepadJoystickTest, MappedJoystickPresentsTheStandardLayout)
{
    Start({RumblePad()});
    EXPECT_EQ(Real(gamepad_get_device_count, {}), 12);
    EXPECT_EQ(Text(gamepad_get_description, {RValue_Real(4)}), "Logitech RumblePad 2 USB");
    EXPECT_EQ(Text(gamepad_get_guid, {RValue_Real(4)}), "6d0418c2000000000000504944564944");
    EXPECT_EQ(Text(gamepad_get_mapping, {RValue_Real(4)}).rfind("6d0418c2000000000000504944564944,Logitech", 0), 0u);

    host::JoystickState state;
    state.buttons[8] = 1;   // "back:b8"
    state.buttons[1] = 1;   // "a:b1"
    state.povs[0] = 18000;  // down: "dpdown:h0.4"
    state.axes[1] = -1000;  // "lefty:a1"
    host::Gamepad_NullSetJoystick(instances[0], state);
    h.RunFrames(1);
    auto button = [](int code) { return Real(gamepad_button_check, {RValue_Real(4), RValue_Real(code)}); };
    EXPECT_EQ(button(gp_select), 1);  // back, not guide
    EXPECT_EQ(button(gp_face1), 1);
    EXPECT_EQ(button(gp_padd), 1);
    EXPECT_EQ(button(gp_padu), 0);
    EXPECT_EQ(Real(gamepad_axis_value, {RValue_Real(4), RValue_Real(gp_axislv)}), -1);
    // 17 mapped buttons, nothing left over (all 12 raw buttons have a role).
    EXPECT_EQ(Real(gamepad_button_count, {RValue_Real(4)}), 17);

    // A trigger on an axis reads half way at rest.
    gamepad_test_mapping.Call(nullptr, nullptr,
                              {RValue_Real(4), Str("6d0418c2000000000000504944564944,Test,lefttrigger:a2,a:b0,")});
    host::Gamepad_NullSetJoystick(instances[0], host::JoystickState{});
    h.RunFrames(1);
    EXPECT_EQ(Real(gamepad_button_value, {RValue_Real(4), RValue_Real(gp_shoulderlb)}), 0.5);
    // Held all the way it reads 1.
    host::JoystickState pulled;
    pulled.axes[2] = 1000;
    host::Gamepad_NullSetJoystick(instances[0], pulled);
    h.RunFrames(1);
    EXPECT_EQ(Real(gamepad_button_value, {RValue_Real(4), RValue_Real(gp_shoulderlb)}), 1.0);
    EXPECT_EQ(Text(gamepad_get_mapping, {RValue_Real(4)}),
              "6d0418c2000000000000504944564944,Test,platform:Windows,a:b0,lefttrigger:a2,");

    // Without a mapping the raw layout comes back, hats and all.
    gamepad_remove_mapping.Call(nullptr, nullptr, {RValue_Real(4)});
    state = host::JoystickState{};
    state.povs[0] = 4500;  // up-right
    state.buttons[8] = 1;
    host::Gamepad_NullSetJoystick(instances[0], state);
    h.RunFrames(1);
    EXPECT_EQ(Text(gamepad_get_mapping, {RValue_Real(4)}), "no mapping");
    EXPECT_EQ(Real(gamepad_hat_count, {RValue_Real(4)}), 1);
    EXPECT_EQ(Real(gamepad_hat_value, {RValue_Real(4), RValue_Real(0)}), 3);
    EXPECT_EQ(Real(gamepad_button_count, {RValue_Real(4)}), 12);
    EXPECT_EQ(button(gp_select), 1);  // raw button 8

    // Unplugged: the slot reads zeros and is free for the next device.
    host::Gamepad_NullRemoveJoystick(instances[0]);
    host::WindowEvent change;
    change.type = host::WindowEventType::DeviceChanged;
    host::Window_PostEvent(change);
    h.RunFrames(1);
    EXPECT_EQ(Real(gamepad_is_connected, {RValue_Real(4)}), 0);
    EXPECT_EQ(button(gp_select), 0);
}

TEST_F(GamepadJoystickTest, OnlyEightJoysticksGetSlots)
{
    std::vector<host::JoystickDevice> nine;
    for (int i = 0; i < 9; ++i)
        nine.push_back(Device(0x1234, static_cast<uint16_t>(i), "Stick", 2, 0, 4));
    Start(nine);
    int connected = 0;
    for (int slot = 0; slot < 13; ++slot)
        connected += static_cast<int>(Real(gamepad_is_connected, {RValue_Real(slot)}));
    EXPECT_EQ(connected, 8);
    // Controller slots have neither GUID nor mapping; a bad index says so.
    EXPECT_EQ(Text(gamepad_get_guid, {RValue_Real(0)}), "none");
    EXPECT_EQ(Text(gamepad_get_mapping, {RValue_Real(0)}), "no mapping");
    EXPECT_EQ(Text(gamepad_get_mapping, {RValue_Real(12)}), "device index out of range");
    EXPECT_EQ(Text(gamepad_get_guid, {RValue_Real(-1)}), "device index out of range");
    // Out-of-range tuning is refused and the old value stays.
    gamepad_set_button_threshold.Call(nullptr, nullptr, {RValue_Real(4), RValue_Real(1.5)});
    EXPECT_EQ(Real(gamepad_get_button_threshold, {RValue_Real(4)}), 0.5);
    EXPECT_NE(h.Output().find("Button threshold is outside the accepted range"), std::string::npos);
}

// Mapping texts through a slot's test mapping: what is printed back.
TEST_F(GamepadJoystickTest, MappingTextsParseAndPrint)
{
    Start({RumblePad()});
    struct Case
    {
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        // The printed form parses back to itself.
        {"030000005e0400008e02000000000000,Pad,platform:Windows,a:b0,b:b1,dpup:h0.1,dpdown:h0.4,leftx:a0,back:b6,",
         "030000005e0400008e02000000000000,Pad,platform:Windows,a:b0,b:b1,dpup:h0.1,dpdown:h0.4,leftx:a0,back:b6,"},
        // The mask follows the dot, whatever the hat number's length.
        {"030000005e0400008e02000000000000,Pad,dpdown:h10.4,dpleft:h2.8,",
         "030000005e0400008e02000000000000,Pad,platform:Windows,dpdown:h10.4,dpleft:h2.8,"},
        // Prefixes and the inversion mark are not printed; an empty value leaves the role unset.
        {"030000005e0400008e02000000000000,Pad,guide:,leftx:+a3,lefty:a4~,righty:-a5,platform:Linux,",
         "030000005e0400008e02000000000000,Pad,platform:linux,leftx:a3,lefty:a4,righty:a5,"},
        // A bad value leaves its role unset; parsing stops at a field without a colon.
        {"030000005e0400008e02000000000000,Pad,a:q7,b:b2,start,x:b3,",
         "030000005e0400008e02000000000000,Pad,platform:Windows,b:b2,"},
        {"030000005e0400008e02000000000000,Pad,PLATFORM:mac os x,A:B1,",
         "030000005e0400008e02000000000000,Pad,platform:Mac OS X,"},
        // Fewer than two commas is not a mapping.
        {"030000005e0400008e02000000000000,Pad", "no mapping"},
    };
    for (const Case& c : cases) {
        gamepad_test_mapping.Call(nullptr, nullptr, {RValue_Real(4), Str(c.text)});
        EXPECT_EQ(Text(gamepad_get_mapping, {RValue_Real(4)}), c.printed) << c.text;
    }
    EXPECT_NE(h.Output().find("Unable to parse gamepad mapping value - q7"), std::string::npos);
}

TEST_F(GamepadJoystickTest, DatabaseFromBuiltinsFileStringAndEnvironment)
{
    setenv("SDL_GAMECONTROLLERCONFIG", "11112222000000000000504944564944,From Env,a:b3,", 1);
    Start({Device(0x1111, 0x2222, "Env pad", 2, 0, 4)});
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    // The environment's row is newest, and a device listed at start-up finds it.
    EXPECT_EQ(Text(gamepad_get_description, {RValue_Real(4)}), "From Env");
    std::string all = Text(gamepad_get_hardware_mappings, {});
    EXPECT_EQ(all.rfind("11112222000000000000504944564944,From Env,platform:Windows,a:b3,\n", 0), 0u);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 4);

    // A file with CR LF line ends, a comment and a line that is not a mapping.
    const std::string file = "# pads\r\n01000000000000000000504944564944,One,a:b0,\r\nnot a mapping\r\n"
                             "02000000000000000000504944564944,Two,b:b1,\r\n";
    ASSERT_TRUE(LoadSave_WriteSaveFile("pads_crlf.txt", file.data(), file.size()));
    EXPECT_EQ(Real(gamepad_add_hardware_mapping_from_file, {Str("pads_crlf.txt")}), 2);
    EXPECT_EQ(Real(gamepad_add_hardware_mapping_from_file, {Str("no_such_pads.txt")}), 0);
    LoadSave_DeleteFile("pads_crlf.txt");

    gamepad_add_hardware_mapping_from_string.Call(nullptr, nullptr,
                                                  {Str("03000000000000000000504944564944,Three,x:b2,\nignored,line,")});
    gamepad_add_hardware_mapping_from_string.Call(nullptr, nullptr, {Str("no commas")});
    all = Text(gamepad_get_hardware_mappings, {});
    EXPECT_EQ(all.rfind("03000000000000000000504944564944,Three,platform:Windows,x:b2,\n"
                        "02000000000000000000504944564944,Two,platform:Windows,b:b1,\n"
                        "01000000000000000000504944564944,One,platform:Windows,a:b0,\n"
                        "11112222",
                        0),
              0u);
    EXPECT_NE(h.Output().find("Unable to parse mapping string - no commas"), std::string::npos);
}

// The built-in mappings are read only when the database is first looked at;
// mappings added before that still come ahead of them, newest first.
TEST_F(GamepadJoystickTest, BuiltinMappingsReadLaterStillComeLast)
{
    Start({});
    gamepad_add_hardware_mapping_from_string.Call(nullptr, nullptr,
                                                  {Str("04000000000000000000504944564944,Four,y:b3,")});
    gamepad_add_hardware_mapping_from_string.Call(nullptr, nullptr,
                                                  {Str("05000000000000000000504944564944,Five,a:b4,")});
    const std::string all = Text(gamepad_get_hardware_mappings, {});
    std::vector<std::string> names;  // the second field of each line
    for (size_t at = 0; at < all.size();) {
        const size_t end = all.find('\n', at);
        const std::string line = all.substr(at, end - at);
        const size_t comma = line.find(',');
        names.push_back(line.substr(comma + 1, line.find(',', comma + 1) - comma - 1));
        at = end + 1;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Five", "Four", "G-Shark GS-GP702", "PS3 Controller",
                                               "Logitech RumblePad 2 USB"}));
}

TEST_F(GamepadJoystickTest, VibrationIsClampedAndSentToTheController)
{
    Start({});
    HarnessInput in;
    in.pads[1] = host::ControllerState{};
    h.Input(0) = in;
    h.RunFrames(1);
    gamepad_set_vibration.Call(nullptr, nullptr, {RValue_Real(1), RValue_Real(2), RValue_Real(0.5)});
    h.Input(0) = in;
    h.RunFrames(1);
    uint16_t left = 0, right = 0;
    host::Gamepad_NullGetVibration(1, left, right);
    EXPECT_EQ(left, 65535);
    EXPECT_EQ(right, 32767);
}

}  // namespace

namespace {

// The SDL stand-in starts without a display or devices and then reports no pads.
TEST(GamepadHostTest, SdlStandInWithoutDevices)
{
    if (!host::Gamepad_Select(false)) GTEST_SKIP() << "SDL's joystick support did not start";
    host::IHostGamepad& pads = host::Gamepad_Host();
    EXPECT_FALSE(pads.IsNull());
    host::ControllerState state;
    for (int pad = 0; pad < host::kControllerPads; ++pad)
        EXPECT_FALSE(pads.GetControllerState(pad, state));
    EXPECT_TRUE(pads.ListJoysticks().empty());
    host::JoystickState joystick;
    EXPECT_EQ(pads.ReadJoystick(12345, joystick), host::JoystickRead::Lost);
    host::Gamepad_Select(true);
}

}  // namespace
