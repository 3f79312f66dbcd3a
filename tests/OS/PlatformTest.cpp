// The platform family: language and region from the environment, the
// install id, the pause event, the GUI size, virtual keys, the relaunch
// built-in, the service stubs and the achievement cache; and the misc
// family's clipboard, title, priority and out-of-memory handler.
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Main.h"
#include "OSFixture.h"
#include "Room/Room_Main.h"
#include "Runner/Runner_CommandLine.h"
#include "Support/Support_Digest.h"

#include "host/os/System.h"
#include "host/window/Window.h"
#include "host/window/WindowBackends.h"

namespace {

using PlatformTest = OSFixture;

// Checks the platform built-ins mainly by calling them by name through the fixture, then reading
// the result, the pending script error or the state behind them. TakeError also clears the error,
// so each check sees only what came since the last one. Tests that change process-wide state, such
// as the environment, the GUI size or the headless switch, save it first and put it back at the
// end. The tests of the locale table, the null window and the out-of-memory handler need no
// fixture.
TEST(LanguageTable, LocalesMapOntoTheTable)
{
    // What follows "_", "." or "@" plays no part in the language, and case is ignored. Some
    // languages share another's code: "nb" gives "no" and "sr" gives "hr". Locales without a row
    // give "--".
    const std::pair<const char*, const char*> cases[] = {
        {"da_DK.UTF-8", "da"}, {"en_US", "en"},   {"de", "de"},
        {"pt_BR.utf8", "pt"},  {"fil_PH", "fil"}, {"nb_NO.UTF-8", "no"},
        {"sr_RS@latin", "hr"}, {"ZH_cn", "zh"},   {"C", "--"},
        {"POSIX", "--"},       {"", "--"},        {"fa_IR", "--"},
        {"xx_YY", "--"},
    };
    for (const auto& [locale, code] : cases)
        EXPECT_EQ(OS_LanguageOfLocale(locale), code) << locale;
    EXPECT_EQ(OS_RegionOfLocale("da_DK.UTF-8"), "DK");
    EXPECT_EQ(OS_RegionOfLocale("sr_RS@latin"), "RS");
    // Without an underscore there is no region, even when an encoding follows.
    EXPECT_EQ(OS_RegionOfLocale("C.UTF-8"), "");
}

TEST_F(PlatformTest, LanguageComesFromLcAllThenLang)
{
    const char* oldAll = std::getenv("LC_ALL");
    const char* oldLang = std::getenv("LANG");
    // The values are copied because setenv and unsetenv may invalidate what getenv returned. Later
    // the old pointers are only compared with null, to tell an unset variable from an empty one.
    const std::string savedAll = oldAll ? oldAll : "", savedLang = oldLang ? oldLang : "";
    setenv("LANG", "nl_NL.UTF-8", 1);
    // LC_ALL takes precedence, so it has to be absent for LANG to be seen.
    unsetenv("LC_ALL");
    EXPECT_EQ(Text("os_get_language", {}), "nl");
    EXPECT_EQ(Text("os_get_region", {}), "NL");
    setenv("LC_ALL", "da_DK.UTF-8", 1);
    EXPECT_EQ(Text("os_get_language", {}), "da");
    oldAll ? setenv("LC_ALL", savedAll.c_str(), 1) : unsetenv("LC_ALL");
    oldLang ? setenv("LANG", savedLang.c_str(), 1) : unsetenv("LANG");
}

TEST_F(PlatformTest, InfoGivesAnInstallIdNotTheMachineId)
{
    const std::string machine = host::Os_GetMachineId();
    // Searching for an empty string succeeds at position 0, so the check below that the id does
    // not contain the machine id would fail for no reason.
    if (machine.empty()) GTEST_SKIP() << "this machine has no identity to hide";
    auto udid = [&] {
        // The call hands over a new map, which the caller has to destroy.
        const double map = Real("os_get_info", {});
        const std::string id = Text("ds_map_find_value", {Num(map), Str("udid")});
        Do("ds_map_destroy", {Num(map)});
        return id;
    };
    const std::string first = udid();
    EXPECT_EQ(first.size(), 40u);
    EXPECT_EQ(first.find(machine), std::string::npos);
    EXPECT_EQ(udid(), first) << "stable within an install";
    // Another install (a fresh save area) gets another id.
    OS_Reset();
    // The machine stays the same, so a different id can only come from a new salt.
    fs::remove(save + "/install.salt");
    EXPECT_NE(udid(), first);
}

TEST_F(PlatformTest, PauseEventLastsOneFrame)
{
    // Steps once before the request, so that the test starts from a frame without a pause.
    Kito_FrameStep();
    EXPECT_EQ(Real("os_is_paused", {}), 0);
    Kito_RequestPauseEvent();
    EXPECT_EQ(Real("os_is_paused", {}), 0) << "seen from the next frame";
    Kito_FrameStep();
    EXPECT_EQ(Real("os_is_paused", {}), 1);
    EXPECT_EQ(Real("Kito_OSPauseEvent", {}), 1);
    // The second step ends the event without any call to withdraw it.
    Kito_FrameStep();
    EXPECT_EQ(Real("os_is_paused", {}), 0);
}

TEST_F(PlatformTest, GuiSize)
{
    int bw = 0, bh = 0;
    Window_GetBackBufferSize(bw, bh);
    const GUI_SizeState saved = g_GUISizeState;
    // With no GUI size set, the width falls back to that of the back buffer.
    g_GUISizeState = GUI_SizeState{};
    EXPECT_EQ(Real("display_get_gui_width", {}), bw);
    EXPECT_EQ(Real("display_set_gui_size", {Num(320), Num(200)}), 0);
    EXPECT_EQ(Real("display_get_gui_width", {}), 320);
    EXPECT_EQ(Real("display_get_gui_height", {}), 200);
    // Maximising drops the 320 by 200 set above: the height is the back buffer's again, and the
    // two arguments become the scales.
    Do("display_set_gui_maximise", {Num(2), Num(3)});
    EXPECT_EQ(Real("display_get_gui_height", {}), bh);
    EXPECT_EQ(g_GUISizeState.guiScaleX, 2.0f);
    EXPECT_EQ(g_GUISizeState.guiScaleY, 3.0f);
    EXPECT_EQ(g_GUISizeState.guiLimitX, 2147483648.0) << "offsets not given stay unset";
    // The other spelling works too, and leaving out the arguments brings the scale back to 1.
    Do("display_set_gui_maximize", {});
    EXPECT_EQ(g_GUISizeState.guiScaleX, 1.0f);
    g_GUISizeState = saved;
}

TEST_F(PlatformTest, VirtualKeys)
{
    VirtualKey_State.slots.assign(kVirtualKeySlots, VirtualKeySlot{});
    const double h = Real("virtual_key_add", {Num(10), Num(20), Num(30), Num(40), Num(65)});
    ASSERT_GE(h, 1);
    // Handles count from 1, so handle h is slot h - 1. The reference points into the vector, which
    // must not be resized while k is in use.
    const VirtualKeySlot& k = VirtualKey_State.slots[size_t(h) - 1];
    EXPECT_EQ(k.flags, 1) << "a new key is hidden";
    // The edges are position plus size: 10 + 30 = 40 and 20 + 40 = 60.
    EXPECT_EQ(k.right, 40);
    EXPECT_EQ(k.bottom, 60);
    Do("virtual_key_show", {Num(h)});
    // Bit 1 marks the slot as taken and bit 2 the key as shown, so showing gives 3 and hiding
    // returns to 1.
    EXPECT_EQ(k.flags, 3);
    for (double bad : {0.0, 129.0}) {
        Do("virtual_key_show", {Num(bad)});
        EXPECT_EQ(TakeError(), "Illegal virtual key handle");
    }
    Do("virtual_key_hide", {Num(h)});
    EXPECT_EQ(k.flags, 1);
    // Marks each slot as taken, so that the next add finds none free.
    for (VirtualKeySlot& s : VirtualKey_State.slots)
        s.flags = 1;
    EXPECT_EQ(Real("virtual_key_add", {Num(0), Num(0), Num(1), Num(1), Num(1)}), -1) << "all slots in use";
    VirtualKey_State.slots.clear();
}

TEST_F(PlatformTest, RelaunchRunsOnlyTheGamesOwnDataFiles)
{
    WriteFile(bundle + "/other.win", "FORM");
    WriteFile(save + "/downloaded.win", "FORM");
    Do("ktg_player_run", {Str("downloaded.win"), Str("work"), Num(0), Num(0)});
    EXPECT_NE(TakeError(), "");
    EXPECT_FALSE(Runner_LaunchPending()) << "a data file from the save area is never run";
    // The same file again, this time reached by climbing out of the folder with "..".
    Do("ktg_player_run", {Str("../save/downloaded.win"), Str("work"), Num(0), Num(0)});
    EXPECT_NE(TakeError(), "");
    EXPECT_FALSE(Runner_LaunchPending());
    Do("ktg_player_run", {Str("other.win"), Str("work"), Num(0), Num(0)});
    EXPECT_EQ(TakeError(), "");
    // The built-in only records the launch; the fixture's TearDown clears it, so it does not reach
    // the next test.
    EXPECT_TRUE(Runner_LaunchPending());
}

TEST_F(PlatformTest, ServiceStubs)
{
    EXPECT_EQ(Real("achievement_available", {}), 0);
    EXPECT_EQ(Real("achievement_post", {Str("a"), Num(1)}), 0);
    EXPECT_EQ(TakeError(), "");
    // The service is absent, yet the stub still checks its arguments: a string, then a number.
    EXPECT_EQ(Real("achievement_post", {Num(1), Str("a")}), 0);
    EXPECT_EQ(TakeError(), "Illegal argument type");
    EXPECT_EQ(Real("achievement_post_score", {Str("a")}), 0);
    EXPECT_EQ(TakeError(), "Illegal argument count");
    for (double slot : {5.0, -1.0}) {
        EXPECT_EQ(Real("ads_get_display_width", {Num(slot)}), 0);
        EXPECT_EQ(TakeError(), "Illegal advertising slot number");
    }
    // The arguments after the event name are read as string and number pairs. A lone "x" at the
    // end is accepted, while the swapped pair below is an error.
    Do("analytics_event_ext", {Str("e"), Str("k"), Num(2), Str("x")});
    EXPECT_EQ(TakeError(), "");
    Do("analytics_event_ext", {Str("e"), Num(2), Str("k")});
    EXPECT_EQ(TakeError(), "malformed analytics parameter must be string, number pair");
    EXPECT_EQ(Real("winphone_tile_title", {Num(1)}), 0);
    EXPECT_NE(TakeConsole().find("incorrect arguments to winphone_tile_title( title )"), std::string::npos);
    for (const char* name : {"video_open", "uwp_check_privilege", "ps4_touchpad_mouse_enable",
                             "push_get_first_local_notification", "Kito_GetDevice"})
        EXPECT_EQ(Real(name, {Num(1)}), -1) << name;
    // Peeking does not use up an id. The stub returns the id that the next request would get, and
    // that id must still be unused afterwards.
    const double before = Http_PeekRequestId();
    EXPECT_EQ(Real("cloud_synchronise", {}), before);
    EXPECT_EQ(Http_PeekRequestId(), before) << "the cloud stubs make no request";
}

TEST_F(PlatformTest, AchievementCacheFileCutShort)
{
    std::string file;
    // An entry is the kind in 4 bytes, low byte first, the name with its closing zero, then the
    // value in 4 bytes.
    auto entry = [&file](int kind, const std::string& name, int value) {
        for (int i = 0; i < 4; ++i)
            file.push_back(char(uint32_t(kind) >> (8 * i)));
        file += name;
        file.push_back('\0');
        for (int i = 0; i < 4; ++i)
            file.push_back(char(uint32_t(value) >> (8 * i)));
    };
    entry(1, "board", 1234);
    entry(2, "ach", -1);
    const std::string whole = file;
    entry(3, "cut", 7);
    // The third entry keeps its kind and name but only 2 of the 4 bytes of its value.
    file.resize(file.size() - 2);
    WriteFile(save + "/playerachievementcache.dat", file);
    AchievementCache_Reset();
    AchievementCache_Load();
    // Stops the test here on a wrong count, since the entries are dereferenced below.
    ASSERT_EQ(AchievementCache_Count(), 2);
    EXPECT_EQ(AchievementCache_Entry(0)->name, "board");
    EXPECT_EQ(AchievementCache_Entry(0)->value, 1234);
    EXPECT_EQ(AchievementCache_Entry(1)->value, -1);
    EXPECT_EQ(ReadFile(save + "/playerachievementcache.dat"), whole) << "rewritten with the sound entries";
    // With no file and no entries nothing is written.
    fs::remove(save + "/playerachievementcache.dat");
    AchievementCache_Reset();
    AchievementCache_Load();
    AchievementCache_Save();
    EXPECT_FALSE(Exists(save + "/playerachievementcache.dat"));
}

TEST_F(PlatformTest, ClipboardTitleAndPriority)
{
    // Holds a two-byte and a four-byte UTF-8 character, so a conversion that handles only ASCII
    // would show.
    const std::string text = "na\xC3\xAFve \xF0\x9F\x98\x80";
    Do("clipboard_set_text", {Str(text)});
    EXPECT_EQ(Real("clipboard_has_text", {}), 1);
    EXPECT_EQ(Text("clipboard_get_text", {}), text);
    Do("clipboard_set_text", {Str("")});
    EXPECT_EQ(Real("clipboard_has_text", {}), 0);
    EXPECT_EQ(Text("clipboard_get_text", {}), "");

    Window_SetCaption("kept caption", true);
    // Changes the caption of the host window only; the one kept by Window_SetCaption stays as it
    // was.
    Do("set_application_title", {Str(text)});
    EXPECT_EQ(host::Window_Host().GetCaption(), text) << "UTF-8 shown as UTF-8";
    EXPECT_STREQ(Window_GetCaption(), "kept caption");

    for (double p : {7.0, 3.0, 0.0})
        Do("set_program_priority", {Num(p)});
    EXPECT_EQ(TakeError(), "");
}

// The window without a display puts the cursor at its place plus the offset,
// held at the ends of int rather than overflowing (window_mouse_set(2^31-1, ...)).
TEST(NullWindow, CursorPlacesStayWithinInt)
{
    const std::unique_ptr<host::IHostWindow> window = host::MakeNullWindow();
    // The cursor place is this offset plus the warp position: 100 + 5 = 105 and -100 + 6 = -94.
    window->SetClientPosition(100, -100);
    window->WarpMouse(5, 6);
    int x = 0, y = 0;
    window->GetCursorScreenPos(x, y);
    EXPECT_EQ(x, 105);
    EXPECT_EQ(y, -94);
    // Both sums, INT32_MAX + 100 and INT32_MIN - 100, would leave the range of int.
    window->WarpMouse(INT32_MAX, INT32_MIN);
    window->GetCursorScreenPos(x, y);
    EXPECT_EQ(x, INT32_MAX);
    EXPECT_EQ(y, INT32_MIN);
}

TEST(OutOfMemory, EndsTheProcessWithMinusOne)
{
    const bool headless = g_Switches.headless;
    g_Switches.headless = true;
    // The call runs in a child process, so the test itself survives. An exit status keeps only the
    // low 8 bits, which turns -1 into 255.
    EXPECT_EXIT(Memory_OnOutOfMemory(1234), testing::ExitedWithCode(255), "");
    g_Switches.headless = headless;
}

}  // namespace
