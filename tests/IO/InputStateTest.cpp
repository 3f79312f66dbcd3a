// The input module below the frame: the window procedure's handlers, the
// keyboard string, virtual keys, the saved virtual-key block and the file
// dialogs' filters.
#include "Buffer/IBuffer.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"

#include "host/os/FileDialog.h"
#include "host/window/Window.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Most tests post host window events to a queue, let ProcessMessages hand them to the window
// procedure and then run IO_Update, which refreshes the frame's view of keys, buttons and text
// that the IO_ queries read. The state behind this is global, so SetUp resets and restarts it and
// TearDown stops it again. The virtual-key tests skip the queue and work on the slot table
// directly, through pointer records, a saved block in memory or parsed options. The file dialog
// test stands outside the fixture and checks filter parsing and the argument list.
class InputStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host::Window_Select(true);
        host::Window_ClearQueue();
        Runner_MarkMainThread();
        IO_Reset();
        Window_ResetState();
        g_Switches.playback = g_Switches.recording = false;
        IO_Init();
        IO_Update();  // the first frame discards what came before it
        Constant_Clear();
        Constant_RegisterBuiltins(true);
    }
    void TearDown() override
    {
        IO_Stop();
        IO_Reset();
        host::Window_ClearQueue();
    }

    // Only queues the event; no key state changes until Frame runs.
    static void Key(host::WindowEventType type, int key, bool extended = false)
    {
        host::WindowEvent e;
        e.type = type;
        e.key = key;
        e.extended = extended;
        host::Window_PostEvent(e);
    }
    // Delivers the posted messages and runs the frame's input update.
    static void Frame()
    {
        // Messages must come first: IO_Update copies the state they leave into the frame, so in
        // the other order a press would show up one frame late.
        ProcessMessages();
        IO_Update();
    }
};

TEST_F(InputStateTest, CurrentKeyFollowsPressesAndReleases)
{
    using T = host::WindowEventType;
    struct Step
    {
        T type;
        int key;
        // 0 stands for no current key.
        int currentAfter;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"A, B, release B: back to A", {{T::KeyDown, 'A', 'A'}, {T::KeyDown, 'B', 'B'}, {T::KeyUp, 'B', 'A'}}},
        {"A, B, release A: stays B", {{T::KeyDown, 'A', 'A'}, {T::KeyDown, 'B', 'B'}, {T::KeyUp, 'A', 'B'}}},
        {"A, B, release A, release B: none",
         {{T::KeyDown, 'A', 'A'}, {T::KeyDown, 'B', 'B'}, {T::KeyUp, 'A', 'B'}, {T::KeyUp, 'B', 0}}},
    };
    for (const Case& c : cases) {
        IO_Clear();
        for (const Step& s : c.steps) {
            // One frame per step, so the current key is checked after every single change and not
            // only at the end.
            Key(s.type, s.key);
            Frame();
            EXPECT_EQ(IO_GetCurrentKey(), s.currentAfter) << c.what;
        }
        // The first case ends with A held and the second with B held. Releasing both, even if
        // already up, starts the next case with neither down.
        Key(T::KeyUp, 'A');
        Key(T::KeyUp, 'B');
        Frame();
    }
}

TEST_F(InputStateTest, AltAndCtrlReportBothKeys)
{
    using T = host::WindowEventType;
    struct Case
    {
        int key;
        bool extended;
        int side;
        int otherSide;
    };
    // The extended flag picks the right-hand key: 18 with it also reports 165 and without it 164,
    // and 17 gives 163 or 162 in the same way.
    const Case cases[] = {{18, true, 165, 164}, {18, false, 164, 165}, {17, true, 163, 162}, {17, false, 162, 163}};
    for (const Case& c : cases) {
        Key(T::KeyDown, c.key, c.extended);
        Frame();
        EXPECT_TRUE(IO_KeyDown(c.key) && IO_KeyDown(c.side)) << c.side;
        EXPECT_FALSE(IO_KeyDown(c.otherSide)) << c.side;
        Key(T::KeyUp, c.key, c.extended);
        Frame();
        // The general code and the side code must go up in the same frame, each with its own
        // release mark.
        EXPECT_FALSE(IO_KeyDown(c.key) || IO_KeyDown(c.side)) << c.side;
        EXPECT_TRUE(IO_KeyReleased(c.key) && IO_KeyReleased(c.side)) << c.side;
    }
}

TEST_F(InputStateTest, ShiftSidesComeFromTheSystemKeyState)
{
    // A left shift held: the message reports 16, the frame derives 160.
    Key(host::WindowEventType::KeyDown, 16);
    Frame();
    EXPECT_TRUE(IO_KeyDown(16));
    EXPECT_TRUE(IO_KeyDown(160) && IO_KeyPressed(160));
    EXPECT_FALSE(IO_KeyDown(161));
    // No new message arrives here: a held key stays down, but its pressed mark lasts for one frame
    // only.
    Frame();
    EXPECT_TRUE(IO_KeyDown(160));
    EXPECT_FALSE(IO_KeyPressed(160));
    // The release names only 16 as well, so the release of 160 has to be derived too.
    Key(host::WindowEventType::KeyUp, 16);
    Frame();
    EXPECT_FALSE(IO_KeyDown(160));
    EXPECT_TRUE(IO_KeyReleased(160));
}

TEST_F(InputStateTest, KeyMapAndKeysOutOfRange)
{
    // The map is applied as the message comes in, so the physical key A leaves no trace under its
    // own code.
    IO_SetKeyMap('A', 'B');
    Key(host::WindowEventType::KeyDown, 'A');
    Frame();
    EXPECT_TRUE(IO_KeyDown('B'));
    EXPECT_FALSE(IO_KeyDown('A'));
    // A key mapped above 255 changes nothing.
    IO_SetKeyMap('C', 300);
    Key(host::WindowEventType::KeyDown, 'C');
    Frame();
    // B was never released and is still the current key; the refused press of C must not replace
    // it.
    EXPECT_EQ(IO_GetCurrentKey(), 'B');
    EXPECT_FALSE(IO_KeyDown('C'));
    IO_ResetKeyMap();
    EXPECT_EQ(IO_GetKeyMap(65), 65);
    // Out of range keys, buttons and devices read as nothing and clear nothing.
    IO_ClearKey(300);
    EXPECT_FALSE(IO_KeyDown(300) || IO_KeyDown(-1));
    // Arguments are button, then device. The button table holds three entries a device, so an
    // unchecked button 4 of device 0 would land on index 3, the left button of device 1.
    EXPECT_FALSE(IO_ButtonDown(4, 0) || IO_ButtonDown(1, 10));
    EXPECT_EQ(IO_GetMouseX(10), 0);
}

TEST_F(InputStateTest, TypedTextAsUtf16Units)
{
    // Posts all units given and then runs one frame for the lot.
    auto type = [](std::initializer_list<uint32_t> units) {
        for (uint32_t u : units) {
            host::WindowEvent e;
            e.type = host::WindowEventType::Char;
            e.character = u;
            host::Window_PostEvent(e);
        }
        Frame();
    };
    struct Case
    {
        const char* what;
        std::vector<uint32_t> units;
        const char* text;
    };
    // The surrogate row works out as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is the four
    // UTF-8 bytes expected.
    const std::vector<Case> cases = {
        {"letters and a backspace", {'a', 'b', 8, 'c'}, "ac"},
        {"control characters are not kept", {'x', 9, 13, 27, 'y'}, "xy"},
        {"a surrogate pair is one character", {'h', 0xD83D, 0xDE00}, "h\xF0\x9F\x98\x80"},
        {"backspace on an empty text", {8, 8}, ""},
        {"accented letters", {0xE9, 0x20AC}, "\xC3\xA9\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        IO_SetKeyboardString(nullptr);
        // Each unit gets its own frame, so the two halves of a surrogate pair arrive in different
        // frames and the first must be kept until the second comes.
        for (uint32_t u : c.units)
            type({u});
        EXPECT_EQ(IO_GetKeyboardString(), c.text) << c.what;
    }
    // The last unit typed in the last case; the text and the last character are checked
    // separately.
    EXPECT_EQ(IO_GetLastChar(), 0x20AC);
    // The 1024th character restarts the text with the 1023rd followed by it.
    IO_SetKeyboardString(nullptr);
    // 1022 letters leave room for one more: b is the 1023rd and c the 1024th, so the text becomes
    // "bc".
    for (int i = 0; i < 1022; ++i)
        type({'a'});
    type({'b'});
    type({'c'});
    EXPECT_EQ(IO_GetKeyboardString(), "bc");
    // Set from game code: at most 1,024 characters.
    IO_SetKeyboardString(std::string(2000, 'k').c_str());
    // size() counts bytes, which equals characters here because k is a single byte in UTF-8.
    EXPECT_EQ(IO_GetKeyboardString().size(), 1024u);
}

TEST_F(InputStateTest, FocusLossClearsTheKeyboardAndMouse)
{
    Key(host::WindowEventType::KeyDown, 'A');
    host::WindowEvent press;
    press.type = host::WindowEventType::ButtonDown;
    press.button = 1;
    host::Window_PostEvent(press);
    Frame();
    // Without this check the test could pass merely because the presses never arrived.
    ASSERT_TRUE(IO_KeyDown('A') && IO_ButtonDown(1, 0));
    host::WindowEvent lost;
    lost.type = host::WindowEventType::FocusLost;
    host::Window_PostEvent(lost);
    Frame();
    EXPECT_FALSE(IO_KeyDown('A') || IO_ButtonDown(1, 0));
    EXPECT_TRUE(Window_State.focusLostMark);
}

TEST_F(InputStateTest, VirtualKeyTouchPressesItsKey)
{
    // Key 3: the space bar over (100, 100)-(150, 130).
    VirtualKeySlot& k = VirtualKey_State.slots[3];
    k.flags = 1;
    k.left = 100;
    k.top = 100;
    k.right = 150;
    k.bottom = 130;
    k.key = ' ';
    // Writes the pointer record directly, so no message is needed, and returns the pressed, down
    // and released answers as three digits.
    auto touch = [](bool on) {
        g_PointerFrame[5].flags = on ? 0x80000001u : 0;
        // (120, 110) lies inside the key's rectangle.
        g_PointerFrame[5].x = 120;
        g_PointerFrame[5].y = 110;
        IO_Update();
        return std::to_string(IO_KeyPressed(' ')) + std::to_string(IO_KeyDown(' ')) +
               std::to_string(IO_KeyReleased(' '));
    };
    // pressed, down, down, released (in the update after it ends), then nothing.
    EXPECT_EQ(touch(true), "100");
    // Down follows one update after pressed, unlike the shift key above, where both are set in the
    // same frame.
    EXPECT_EQ(touch(true), "010");
    EXPECT_EQ(touch(true), "010");
    EXPECT_EQ(touch(false), "001");
    EXPECT_EQ(touch(false), "000");
}

// A buffer of typed values for the saved virtual-key block.
class ValueBuffer : public IBuffer
{
public:
    int Write(int type, RValue* value) override
    {
        values.push_back({type, RValue_ToReal(value)});
        return 0;
    }
    int Read(int type, RValue* out) override
    {
        // A type other than the one written fails like the end of the data does; neither moves the
        // read position or touches out.
        if (next >= values.size() || values[next].first != type) return -2;
        *out = RValue_Real(values[next++].second);
        return 0;
    }
    int WriteString(const char*) override { return -1; }
    char* ReadString() override { return nullptr; }
    std::vector<std::pair<int, double>> values;
    // The read position is separate from writing, so a block just saved can be read from its start
    // without a rewind.
    size_t next = 0;
};

TEST_F(InputStateTest, VirtualKeyBlockRoundTripsAndRefusesDamage)
{
    VirtualKey_State.slots[7].flags = 3;
    VirtualKey_State.slots[7].key = 'Z';
    ValueBuffer saved;
    VirtualKey_Save(&saved);
    // Empties the table, so the values checked below can only have come from the block.
    VirtualKey_ClearAll();
    ASSERT_TRUE(VirtualKey_Load(&saved));
    EXPECT_EQ(VirtualKey_State.slots[7].flags, 3);
    EXPECT_EQ(VirtualKey_State.slots[7].key, 'Z');

    struct Case
    {
        const char* what;
        size_t index;  // the value to change (0 mark, 1 count)
        double value;
        size_t keep;  // values kept (a shorter block ends early)
    };
    // Each row damages one value of a good block. In the last, 100 kept values less the mark and
    // the count leave 98, too few for the 128 keys announced.
    const Case cases[] = {
        {"another mark", 0, 853, SIZE_MAX},
        {"more keys than the table holds", 1, 129, SIZE_MAX},
        {"a negative count", 1, -1, SIZE_MAX},
        {"a block that ends early", 1, 128, 100},
    };
    for (const Case& c : cases) {
        // A new buffer for each case starts reading at 0, whereas saved has already been read.
        ValueBuffer b;
        b.values = saved.values;
        b.values[c.index].second = c.value;
        if (c.keep < b.values.size()) b.values.resize(c.keep);
        // Differs from the saved Z, so a load that filled slots before it noticed the damage could
        // not pass unseen.
        VirtualKey_State.slots[7].key = 'Q';
        EXPECT_FALSE(VirtualKey_Load(&b)) << c.what;
        EXPECT_EQ(VirtualKey_State.slots[7].key, 'Q') << c.what << ": nothing changed";
    }
}

TEST_F(InputStateTest, OptionsVirtualKeysReachTheGame)
{
    // As at start-up: the options file is read before the table exists.
    IO_Stop();
    OptionsIni ini;
    ini.Parse("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\nTEXTURE=pad.png\n"
              "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nKEY=VK_SPACE\n"
              "[IO_BUTTON_1]\nX=0\nY=0\nW=5\nH=5\nKEY=MB_LEFT\nBUTTON=MB_LEFT\n");
    VirtualKey_ReadOptions(ini);
    // The slots are looked at only after this call, so what was read from the options has to
    // survive the start of the module.
    IO_Init();
    const VirtualKeySlot& a = VirtualKey_State.slots[0];
    EXPECT_EQ(a.flags, 1);
    EXPECT_EQ(a.key, 32);
    // The options give a position and a size, the slot holds edges: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(a.right, 40);
    EXPECT_EQ(a.bottom, 60);
    const VirtualKeySlot& b = VirtualKey_State.slots[1];
    // MB_LEFT is a mouse button name, so as KEY it gives no key code; the BUTTON entry supplies
    // the 1.
    EXPECT_EQ(b.key, 0);
    EXPECT_EQ(b.button, 1);
    EXPECT_EQ(VirtualKey_State.texture, "pad.png");
}

TEST(FileDialog, FiltersAndArguments)
{
    struct Case
    {
        const char* filter;
        const char* extension;
    };
    // The extension comes from the first pattern of the first filter, so "*.png;*.jpg" gives png.
    // A pattern without a dot, or a filter without a bar, gives an empty one.
    const Case cases[] = {
        {"Text (*.txt)|*.txt", "txt"},
        {"Images|*.png;*.jpg|All|*.*", "png"},
        {"no bar at all", ""},
        {"Any|*", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dialog_DefaultExtension(c.filter), c.extension) << c.filter;

    host::FileDialogRequest r;
    r.save = true;
    r.filters = {{"Images", {"*.png", "*.jpg"}}};
    // The semicolon and spaces here, and the space in the folder, must come through unchanged
    // inside the one filename argument.
    r.defaultName = "shot; rm -rf ~.png";
    r.folder = "/tmp/a b";
    r.title = "Save as";
    // Every piece is one argument: nothing is read by a shell.
    const std::vector<std::string> expected = {"zenity",
                                               "--file-selection",
                                               "--save",
                                               "--confirm-overwrite",
                                               "--title=Save as",
                                               "--filename=/tmp/a b/shot; rm -rf ~.png",
                                               "--file-filter=Images | *.png *.jpg"};
    // Compares the whole list, so the order and number of arguments count too.
    EXPECT_EQ(host::Os_FileDialogArguments(r), expected);
    // Without a window to show it on, the dialog is cancelled.
    host::Window_Select(true);
    // A cancelled dialog gives no value at all, which callers can tell apart from an empty name.
    EXPECT_FALSE(Dialog_GetSaveFilename("GIF|*.gif", "capture", nullptr, nullptr).has_value());
    EXPECT_FALSE(Dialog_GetOpenFilename("", "", nullptr, nullptr).has_value());
}

}  // namespace
