// A one-room game whose object listens for key and mouse events and reads the
// input through the built-ins, run in the in-process harness. Input reaches
// the engine as window messages, one frame at a time.
#include "Code/Code_Conversion.h"
#include "Code/CompiledGameLink.h"
#include "Code/Instance.h"
#include "Code/RValue.h"
#include "IO/IO_Main.h"
#include "Object/Object_Event.h"
#include "Run/Run.h"
#include "game/kit/Kit.h"
#include "support/Harness.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"
#include "tools/datawin/DataWin_Room.h"
#include "tools/datawin/DataWin_Sprite.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Events in the order they fired, as "type/subtype" ("5/65"). Create and step are not recorded,
// because their handlers do not write here.
std::vector<std::string> g_log;
// Body a test lends to the instance's step event, the place from which the built-ins are called.
// Tests capture locals by reference, so a hook has to be replaced or dropped before a frame runs
// without those locals.
std::function<void(CInstance*)> g_onStep;

kit::Builtin keyboard_check("keyboard_check");
kit::Builtin keyboard_check_pressed("keyboard_check_pressed");
kit::Builtin keyboard_check_released("keyboard_check_released");
kit::Builtin mouse_check_button("mouse_check_button");
kit::Builtin mouse_check_button_pressed("mouse_check_button_pressed");
kit::Builtin mouse_check_button_released("mouse_check_button_released");
kit::Builtin mouse_wheel_up("mouse_wheel_up");
kit::Builtin io_clear("io_clear");

// The event numbers are template arguments because a handler receives nothing but the two
// instances. Each pair therefore becomes a function of its own that knows what to log.
template <int Type, int Subtype> void Logged(CInstance*, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_input_Event");
    g_log.push_back(std::to_string(Type) + "/" + std::to_string(Subtype));
}

// The mouse tests depend on this box. Its edges are inclusive, so (0, 0) and (10, 10) are inside
// while (200, 200) is outside.
void tsl_Object_o_input_Create_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_input_Create_0");
    // A 32 x 32 shape at the room's top-left corner.
    self->m_bbox = InstanceBBox{0, 0, 31, 31};
}

void tsl_Object_o_input_Step_0(CInstance* self, CInstance*)
{
    kit::TraceGuard trace("tsl_Object_o_input_Step_0");
    if (g_onStep) g_onStep(self);
}

// Takes literal numbers, since they are pasted into the row name as well as the template
// arguments: ROW(5, 65) gives "ev_5_65" and Logged<5, 65>. InputGame parses the name back, so this
// format and its sscanf pattern must change together.
#define ROW(type, sub) kit::EventRow("ev_" #type "_" #sub, Logged<type, sub>)

// One table serves both sides: InputGame writes row positions into the object's events, and
// GameLink hands the same rows to the engine. As a static built on first use, it keeps those
// positions the same for every game started. An event that has no row here is never attached to
// the object and so never shows up in the log.
kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::EventRow("tsl_Object_o_input_Create_0", tsl_Object_o_input_Create_0),
        kit::EventRow("tsl_Object_o_input_Step_0", tsl_Object_o_input_Step_0),
        ROW(5, 65),
        ROW(5, 0),
        ROW(5, 1),
        ROW(9, 65),
        ROW(9, 0),
        ROW(9, 1),
        ROW(10, 65),
        ROW(10, 0),
        ROW(10, 1),
        ROW(6, 0),
        ROW(6, 3),
        ROW(6, 4),
        ROW(6, 7),
        ROW(6, 10),
        ROW(6, 11),
        ROW(6, 12),
        ROW(6, 13),
        ROW(6, 50),
        ROW(6, 53),
        ROW(6, 56),
        ROW(6, 60),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

// Builds the game's data file in memory. The loop follows KnownTags so that every known chunk is
// written, in that order, with an empty one wherever the game has nothing to put in it. The model
// goes into the header and also selects the flag passed to AddSprites, so the two stay in step.
std::vector<uint8_t> InputGame(int model)
{
    using namespace datawin;
    DataWin w;
    for (const std::string& tag : KnownTags()) {
        if (tag == "GEN8") {
            Header h;
            h.gameName = "InputGame";
            h.model = model;
            h.width = 640;
            h.height = 480;
            // Room 0 is the single room added under the ROOM tag.
            h.roomOrder = {0};
            AddHeader(w, h);
        } else if (tag == "OPTN") {
            AddOptions(w, Options());
        } else if (tag == "SPRT") {
            // The mouse events of an instance need a shape under the mouse.
            Sprite s;
            s.name = "spr_input";
            s.width = s.height = 32;
            // Inclusive edges: 0 to 31 spans the 32 pixels of the width and height.
            s.right = s.bottom = 31;
            s.bboxMode = 2;
            s.collisionKind = 0;
            s.frames = {Mark{}};
            AddSprites(w, {s}, model >= 2);
        } else if (tag == "OBJT") {
            Object o;
            o.name = "o_input";
            o.sprite = 0;
            o.events = {{ev_create, 0, Game().IndexOf("tsl_Object_o_input_Create_0")},
                        {ev_step, ev_step_normal, Game().IndexOf("tsl_Object_o_input_Step_0")}};
            // Attaches the logging rows by reading the event numbers out of their names: "ev_6_50"
            // gives type 6, subtype 50, with the row position as code index. The create and step
            // rows start with "tsl_", fail the match and are skipped; they were attached by name
            // above.
            for (int i = 0; i < Game().Count(); ++i) {
                int type = 0, sub = 0;
                if (std::sscanf(Game().Rows()[i].name, "ev_%d_%d", &type, &sub) == 2)
                    o.events.push_back({type, sub, i});
            }
            AddObjects(w, {o});
        } else if (tag == "ROOM") {
            AddRooms(w, {RoomWithOneInstance("rm_input")});
        } else {
            AddEmpty(w, tag);
        }
    }
    return w.Build();
}

class InputGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_log.clear();
        g_onStep = nullptr;
        // Has to be in place before a test calls Start, since the game's events refer to rows of
        // this table.
        CompiledGameLink_SetSource(GameLink);
    }
    void TearDown() override
    {
        // The game stops first, while the step hook and the link source it was started with are
        // still set.
        h.Stop();
        g_onStep = nullptr;
        CompiledGameLink_SetSource(nullptr);
    }
    // Starts the game and runs its first frame, whose input is always discarded.
    void Start(int model = 2, const std::vector<std::string>& args = {})
    {
        // ASSERT_TRUE needs a function returning void, which is why Start reports nothing to its
        // caller. A failure here leaves Start, not the test that called it.
        ASSERT_TRUE(h.StartGame(InputGame(model), args)) << h.Output();
        h.RunFrames(1);
        // Drops what the first frame logged, so a test sees only events it caused itself.
        g_log.clear();
    }
    // Runs one frame with this input; the log holds that frame's events.
    std::vector<std::string> Frame(const HarnessInput& in)
    {
        g_log.clear();
        // Replaces the whole input instead of adding to it. A key that was in the last frame's
        // keysDown and is absent now counts as let go, so passing HarnessInput{} is how the tests
        // release everything.
        h.Input(0) = in;
        h.RunFrames(1);
        return g_log;
    }

    Harness h;
};

// What the step event reads through the built-ins, as "name(arg)=value".
std::vector<std::string> Reads(CInstance* self, std::initializer_list<std::pair<const kit::Builtin*, int>> calls)
{
    // Every call gets exactly one argument, even mouse_wheel_up, whose 0 merely shows up in the
    // text. The int cast makes a true result print as "1" rather than "1.000000".
    std::vector<std::string> out;
    for (const auto& [b, arg] : calls)
        out.push_back(std::string(b->Name()) + "(" + std::to_string(arg) +
                      ")=" + std::to_string(static_cast<int>(b->Real(self, self, {RValue_Real(arg)}))));
    return out;
}

// The cases share one running game, so their order matters: each starts from the keys and buttons
// the previous one left. For keys, 0 asks for "no key" and 1 for "any key"; for buttons, 0 is
// "none" and -1 "any". After a tap nothing is held, so keyboard_check(0) reads 1 although the
// press and the release both read 1 too. A click differs from a tap in that its press is not seen.
TEST_F(InputGameTest, KeysAndButtonsReadByFrame)
{
    Start();
    struct Case
    {
        const char* what;
        HarnessInput in;
        std::vector<std::pair<const kit::Builtin*, int>> calls;
        std::vector<std::string> expected;
    };
    HarnessInput tap;
    tap.keysTapped = {'A'};
    HarnessInput holdA;
    holdA.keysDown = {'A'};
    HarnessInput click;
    click.buttonsClicked = {1};
    HarnessInput holdLeft;
    holdLeft.buttonsDown = {1};
    HarnessInput wheel;
    wheel.wheel = 1;
    const std::vector<Case> cases = {
        {"a tap between two frames is pressed and released",
         tap,
         {{&keyboard_check, 'A'},
          {&keyboard_check_pressed, 'A'},
          {&keyboard_check_released, 'A'},
          {&keyboard_check_pressed, 1},
          {&keyboard_check, 0}},
         {"keyboard_check(65)=0", "keyboard_check_pressed(65)=1", "keyboard_check_released(65)=1",
          "keyboard_check_pressed(1)=1", "keyboard_check(0)=1"}},
        {"nothing is left of it a frame later",
         HarnessInput{},
         {{&keyboard_check_pressed, 'A'}, {&keyboard_check_released, 'A'}, {&keyboard_check_released, 0}},
         {"keyboard_check_pressed(65)=0", "keyboard_check_released(65)=0", "keyboard_check_released(0)=1"}},
        {"a key going down",
         holdA,
         {{&keyboard_check, 'A'}, {&keyboard_check_pressed, 'A'}, {&keyboard_check, 0}, {&keyboard_check, 1}},
         {"keyboard_check(65)=1", "keyboard_check_pressed(65)=1", "keyboard_check(0)=0", "keyboard_check(1)=1"}},
        {"a held key repeats without new presses",
         holdA,
         {{&keyboard_check, 'A'}, {&keyboard_check_pressed, 'A'}, {&keyboard_check_released, 'A'}},
         {"keyboard_check(65)=1", "keyboard_check_pressed(65)=0", "keyboard_check_released(65)=0"}},
        {"letting it go",
         HarnessInput{},
         {{&keyboard_check, 'A'}, {&keyboard_check_released, 'A'}, {&keyboard_check_released, 1}},
         {"keyboard_check(65)=0", "keyboard_check_released(65)=1", "keyboard_check_released(1)=1"}},
        {"a click between two frames reads only released",
         click,
         {{&mouse_check_button, 1},
          {&mouse_check_button_pressed, 1},
          {&mouse_check_button_released, 1},
          {&mouse_check_button_pressed, -1},
          {&mouse_check_button, 0}},
         {"mouse_check_button(1)=0", "mouse_check_button_pressed(1)=0", "mouse_check_button_released(1)=1",
          "mouse_check_button_pressed(-1)=0", "mouse_check_button(0)=1"}},
        {"a held button",
         holdLeft,
         {{&mouse_check_button, 1},
          {&mouse_check_button_pressed, -1},
          {&mouse_check_button, 0},
          {&mouse_check_button, 2},
          {&mouse_check_button, 7}},
         {"mouse_check_button(1)=1", "mouse_check_button_pressed(-1)=1", "mouse_check_button(0)=0",
          "mouse_check_button(2)=0", "mouse_check_button(7)=0"}},
        {"keys out of range read as not held",
         holdA,
         {{&keyboard_check, 300}, {&keyboard_check_pressed, -5}, {&keyboard_check_released, 256}},
         {"keyboard_check(300)=0", "keyboard_check_pressed(-5)=0", "keyboard_check_released(256)=0"}},
        {"the wheel turns for one frame", wheel, {{&mouse_wheel_up, 0}}, {"mouse_wheel_up(0)=1"}},
        {"and is still the next", HarnessInput{}, {{&mouse_wheel_up, 0}}, {"mouse_wheel_up(0)=0"}},
    };
    for (const Case& c : cases) {
        // Stays empty if the step event does not run, so a missed step fails the comparison
        // instead of passing unnoticed.
        std::vector<std::string> got;
        g_onStep = [&](CInstance* self) {
            for (const auto& [b, arg] : c.calls) {
                // Reads takes an initializer_list, which cannot be made from the case's vector, so
                // the calls go through one at a time.
                const auto r = Reads(self, {{b, arg}});
                got.insert(got.end(), r.begin(), r.end());
            }
        };
        Frame(c.in);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// The events of one kind from a frame's log: "key" (keyboard, press and
// release events) or "mouse".
std::vector<std::string> Only(const std::string& kind, const std::vector<std::string>& log)
{
    // rfind with position 0 is a prefix test, so "6/50" counts as mouse and "5/65" does not. Any
    // kind other than "mouse" selects the non-mouse events.
    std::vector<std::string> out;
    for (const std::string& e : log)
        if ((e.rfind("6/", 0) == 0) == (kind == "mouse")) out.push_back(e);
    return out;
}

// Subtype 1 stands for any key and 0 for no key. Each frame raises exactly one of the two for each
// of the types 5, 9 and 10, so the frame in which A goes down ends with 10/0 because nothing was
// released. The frames build on each other and cannot be reordered.
TEST_F(InputGameTest, KeyEventsFireInOrder)
{
    Start();
    HarnessInput tap;
    tap.keysTapped = {'A'};
    // Held (or pressed), pressed and released for the key, then any key of each kind.
    EXPECT_EQ(Only("key", Frame(tap)), (std::vector<std::string>{"5/65", "9/65", "10/65", "5/1", "9/1", "10/1"}));
    HarnessInput hold;
    // A goes down in the first of these frames and logs 9/65. In the second it is merely held, so
    // 5/65 remains and the press side turns to 9/0. The empty frame then brings 10/65.
    hold.keysDown = {'A'};
    EXPECT_EQ(Only("key", Frame(hold)), (std::vector<std::string>{"5/65", "9/65", "5/1", "9/1", "10/0"}));
    EXPECT_EQ(Only("key", Frame(hold)), (std::vector<std::string>{"5/65", "5/1", "9/0", "10/0"}));
    EXPECT_EQ(Only("key", Frame(HarnessInput{})), (std::vector<std::string>{"10/65", "5/0", "9/0", "10/1"}));
    // Keys 0 to 7 raise no events of their own.
    HarnessInput low;
    low.keysTapped = {5};
    EXPECT_EQ(Only("key", Frame(low)), (std::vector<std::string>{"5/0", "9/0", "10/0"}));
}

TEST_F(InputGameTest, MouseEventsFireInOrderForEachModel)
{
    struct Case
    {
        int model;
        std::vector<std::string> press;
    };
    // The older model raises the held events before the presses, the newer after.
    const Case cases[] = {
        {1, {"6/0", "6/50", "6/4", "6/12", "6/53", "6/10"}},
        {2, {"6/4", "6/12", "6/53", "6/0", "6/50", "6/10"}},
    };
    for (const Case& c : cases) {
        Start(c.model);
        // Start's own input is discarded, so it takes this extra frame to place the mouse inside
        // the box. Without it there would be nothing to leave in the next step.
        Frame(HarnessInput{});  // the mouse over the instance at (0, 0)
        HarnessInput away;
        away.mouseX = 200;
        away.mouseY = 200;
        // It leaves the instance.
        EXPECT_EQ(Only("mouse", Frame(away)), (std::vector<std::string>{"6/11"})) << "model " << c.model;
        HarnessInput press;
        press.mouseX = 10;
        press.mouseY = 10;
        press.buttonsDown = {1};
        // The press over the instance; the mouse enters it after the button events.
        EXPECT_EQ(Only("mouse", Frame(press)), c.press) << "model " << c.model;
        // Released away from the instance: the under-mouse release misses it.
        EXPECT_EQ(Only("mouse", Frame(away)), (std::vector<std::string>{"6/13", "6/56", "6/11"}))
            << "model " << c.model;
        // The mouse stays outside the box and no button changes, which shows that 6/60 reaches an
        // instance that is not under the mouse.
        away.wheel = 1;
        EXPECT_EQ(Only("mouse", Frame(away)), (std::vector<std::string>{"6/60"})) << "model " << c.model;
        // The next pass starts a new game with the other model, so this one has to end here and
        // not in TearDown.
        h.Stop();
    }
}

TEST_F(InputGameTest, IoClearForgetsPressesUntilANewOne)
{
    Start();
    HarnessInput hold;
    hold.keysDown = {'A'};
    // Starts at a value the built-in does not return, so the check for 0 also proves that the step
    // event ran.
    double pressedAfterClear = -1;
    g_onStep = [&](CInstance* self) {
        io_clear.Do(self, self, {});
        pressedAfterClear = keyboard_check_pressed.Real(self, self, {RValue_Real(1)});
    };
    Frame(hold);
    EXPECT_EQ(pressedAfterClear, 0);
    // Without this the second frame would clear the input again, and the checks below could not
    // tell a forgotten press from a freshly cleared one.
    g_onStep = nullptr;
    // The key is still held on the keyboard, but only auto-repeats arrive: no new press.
    Frame(hold);
    EXPECT_FALSE(IO_KeyPressed('A'));
    EXPECT_TRUE(IO_KeyDown('A'));
}

// ---- Recording and playback ---------------------------------------------------

std::string TempName(const char* stem)
{
    // The process id keeps test processes running side by side from sharing a file. Nothing is
    // created here; the tests remove the files they write.
    return std::string(::testing::TempDir()) + stem + "_" + std::to_string(::getpid()) + ".rec";
}

// The parts of the frame input that recording keeps.
std::string Snapshot()
{
    // Flattens the state into one string so that whole runs compare with a single EXPECT_EQ. Idle
    // keys are left out to keep a mismatch readable: key 65 held and newly pressed adds "65:110 ",
    // the digits being down, pressed and released. Buttons are written in full, three digits each.
    const IOFrameInput& f = IO_State.frame;
    std::string s = IO_GetKeyboardString() + "|" + std::to_string(f.lastKey) + "," + std::to_string(f.currentKey) +
                    "," + std::to_string(f.mouseX) + "," + std::to_string(f.mouseY) + "|";
    for (int k = 0; k < kIOKeys; ++k)
        if (f.keyDown[k] || f.keyPressed[k] || f.keyReleased[k])
            s += std::to_string(k) + ":" + std::to_string(f.keyDown[k]) + std::to_string(f.keyPressed[k]) +
                 std::to_string(f.keyReleased[k]) + " ";
    for (int b = 0; b < kIOButtons; ++b)
        s += std::to_string(f.buttonDown[b]) + std::to_string(f.buttonPressed[b]) + std::to_string(f.buttonReleased[b]);
    s += std::to_string(f.wheelUp[0]) + std::to_string(f.wheelDown[0]);
    return s;
}

// Scripted input: every frame something different.
HarnessInput Scripted(int frame)
{
    // Depends on the frame number alone, so a run can be repeated exactly. The differing periods
    // make the inputs overlap in changing combinations: frame 2 holds 'C' and turns the wheel by
    // 1, frame 8 turns it by -1, and frame 3 holds no key but types text with non-ASCII bytes.
    HarnessInput in;
    in.mouseX = frame * 7 % 640;
    in.mouseY = frame * 3 % 480;
    if (frame % 5 < 3) in.keysDown = {'A' + frame % 3};
    if (frame % 7 == 0) in.keysTapped = {' '};
    if (frame % 4 == 1) in.buttonsDown = {1 + frame % 3};
    if (frame % 9 == 4) in.buttonsClicked = {2};
    if (frame % 6 == 2) in.wheel = frame % 12 == 2 ? 1 : -1;
    if (frame % 10 == 3) in.typed = "x\xC3\xA9";
    return in;
}

TEST_F(InputGameTest, RecordingPlaysBackFrameByFrame)
{
    const std::string file = TempName("input");
    std::vector<std::string> recorded;
    Start(2, {"-record", file});
    for (int frame = 0; frame < 60; ++frame) {
        h.Input(0) = Scripted(frame);
        h.RunFrames(1);
        recorded.push_back(Snapshot());
    }
    // Ends the recording before the file is measured and played back.
    h.Stop();
    {
        // Opened at the end, so tellg gives the file size. It gives -1 if the file could not be
        // opened, which fails the check as well.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        // 61 frames: the discarded first one as well.
        EXPECT_EQ(static_cast<long>(in.tellg()), 61L * kInputRecordSize);
    }
    // Start's frame uses up the first record, the discarded frame of the recording, so played[0]
    // lines up with recorded[0].
    Start(2, {"-playback", file});
    std::vector<std::string> played;
    for (int frame = 0; frame < 60; ++frame) {
        // No input is set in this loop; the snapshots have to match through the file alone.
        h.RunFrames(1);
        played.push_back(Snapshot());
    }
    EXPECT_EQ(played, recorded);
    // Past the end the input is empty, whatever arrives from the window.
    HarnessInput live;
    live.keysDown = {'Q'};
    h.Input(0) = live;
    // The 61 records are used up by Start and the loop above, so both of these frames lie past the
    // end.
    h.RunFrames(2);
    EXPECT_FALSE(IO_KeyDown('Q'));
    for (int k = 0; k < kIOKeys; ++k)
        EXPECT_FALSE(IO_KeyDown(k) || IO_KeyPressed(k) || IO_KeyReleased(k)) << k;
    std::remove(file.c_str());
}

TEST_F(InputGameTest, DamagedRecordingsAreRefused)
{
    // A good recording of three frames, holding A from the second frame on.
    const std::string good = TempName("good");
    Start(2, {"-record", good});
    HarnessInput hold;
    hold.keysDown = {'A'};
    for (int i = 0; i < 2; ++i) {
        h.Input(0) = hold;
        h.RunFrames(1);
    }
    h.Stop();
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fatal, because the offsets below reach into the third record and would index past the end of
    // a shorter string.
    ASSERT_EQ(bytes.size(), 3u * kInputRecordSize);

    struct Case
    {
        const char* what;
        std::string bytes;
        int framesPlayed;     // frames read before playback stops
        const char* message;  // part of what the output console says
    };
    // Changes one byte in a copy, so every case starts from the same good recording. The offset
    // counts from the start of the file: add kInputRecordSize once for each record to skip.
    auto damaged = [&](size_t offset, char value) {
        std::string b = bytes;
        b[offset] = value;
        return b;
    };
    // Offset within a record: 4 + 4100 + 8 = 4112 is where the key-down flags begin, and 'A' (65)
    // makes it 4177. The 4100 bytes are the text, 1025 elements of 4 bytes, whose last one starts
    // at lastText.
    const size_t keyDownA = 4 + 4100 + 8 + 'A';
    const size_t lastText = 4 + 4 * 1024;  // the text's terminator element
    // Frames before the damage still play: a bad byte in the third record gives 2, in the second
    // 1, in the first 0. The shortened file gives 0 although two of its records are whole, so its
    // length is judged before any frame is used.
    const Case cases[] = {
        {"cut short", bytes.substr(0, bytes.size() - 100), 0, "truncated"},
        {"a key flag that is not 0 or 1", damaged(2 * kInputRecordSize + keyDownA, 7), 2, "damaged"},
        {"a text without its terminator", damaged(kInputRecordSize + lastText, 'x'), 1, "damaged"},
        {"a button that does not exist", damaged(4 + 4100 + 8 + 768 + 40, 9), 0, "damaged"},
    };
    for (const Case& c : cases) {
        const std::string file = TempName("damaged");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the game opens it.
        std::ofstream(file, std::ios::binary).write(c.bytes.data(), static_cast<std::streamsize>(c.bytes.size()));
        // Several cases expect the same word, so output left from an earlier one could satisfy the
        // search below.
        h.ClearCaptured();
        Start(2, {"-playback", file});
        // Start ran one frame already.
        h.RunFrames(3);
        EXPECT_NE(h.Output().find(c.message), std::string::npos) << c.what << "\n" << h.Output();
        EXPECT_EQ(IO_State.playbackFile, nullptr) << c.what;
        // Tells a refusal from a normal end of file, where all three frames would have been
        // counted.
        EXPECT_EQ(IO_State.playbackFrame, c.framesPlayed) << c.what;
        EXPECT_FALSE(IO_KeyDown('A')) << c.what;  // empty input from then on
        h.Stop();
        std::remove(file.c_str());
    }
    std::remove(good.c_str());
}

}  // namespace
