// The store glue: the start decided by the header's app id, the messages of
// each way the start can fail, and the fixed answers every store built-in
// gives while the store is off.
#include "Code/Code_Conversion.h"
#include "Debug/Console.h"
#include "Option/Option_Main.h"
#include "Steam/Steam_Main.h"
#include "host/store/Store.h"
#include "tests/Functions/FunctionsFixture.h"

#include "Function/Function_Data_Structures.h"
#include "Buffer/Buffer_Manager.h"
#include "Code/RefArray.h"
#include "IO/LoadSave.h"
#include "Runner/Main.h"
#include "Variable/Variable_Global.h"
#include "Networking/Http_Queue.h"
#include "Steam/Steam_Library.h"
#include "Support/Support_Data_Structures.h"
#include "support/TempFolder.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <sstream>
#include <stdlib.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the store glue against small libraries copied into a temporary folder, from a start that
// fails to a full session of statistics, leaderboards, cloud files and workshop items. A request
// made through a built-in shows up in the library's call log; its answer arrives at the next pump,
// becomes a queued asynchronous event and is collected by the fixture. Console text gathers in two
// strings through a tap. App id, folder, environment variable and library must be in place before
// the start, and reading the call log empties it, so the order of checks matters.
std::string g_debug;
std::string g_output;

// Splits console text into the two strings by the console it came from; text from other consoles
// is ignored.
void Tap(const tagIConsole* console, const char* text, void*)
{
    if (console == g_pDebugConsole) g_debug += text;
    if (console == g_pOutputConsole) g_output += text;
}

// Gives each test its own empty folder in which the store looks for its library and app id file.
// By default no library is there and the app id is left to the test, so the way the start goes is
// chosen by what the test installs.
struct StoreTest : FunctionsFixture
{
    std::string folder;
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        std::string patternText = TestTempPath("velocara_store_XXXXXX");
        // mkdtemp writes the final name over the X characters, so it needs a writable buffer that
        // outlives the call. The slash is added because file names are later appended directly to
        // the folder.
        char* pattern = patternText.data();
        folder = std::string(mkdtemp(pattern)) + "/";
        host::Store_SetFolder(folder);
        g_debug.clear();
        g_output.clear();
        Console_SetTap(Tap, nullptr);
        Steam_Reset();
    }
    // The store is reset before its folder is deleted. The app id and the environment variable
    // belong to the whole process, so they are put back here; otherwise the next test could start
    // a store it expects to be off.
    void TearDown() override
    {
        Console_SetTap(nullptr, nullptr);
        Steam_Reset();
        g_GameInfo.storeAppId = 0;
        host::Store_SetFolder("");
        unsetenv("VELOCARA_TEST_STORE_START");
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, so a folder that
        // cannot be removed does not end the test run.
        fs::remove_all(folder, ec);
        FunctionsFixture::TearDown();
    }
    // Copies the built library under the name the engine looks for, replacing an earlier copy. A
    // test must call it before the start, since the library is looked for at that moment.
    void InstallLibrary(const char* builtPath)
    {
        fs::copy_file(builtPath, folder + host::kStoreLibraryName, fs::copy_options::overwrite_existing);
    }
    std::string AppIdFile() const
    {
        std::ifstream in(folder + "steam_appid.txt");
        std::stringstream text;
        text << in.rdbuf();
        // The stream is in a failed state if the file could not be opened, which gives the marker
        // text. An existing but empty file gives an empty string, so the two cases stay apart.
        return in ? text.str() : "(none)";
    }
};

TEST_F(StoreTest, NoAppIdLeavesTheStoreOffSilently)
{
    g_GameInfo.storeAppId = 0;
    // The library is present and could be loaded, so the silence that follows is due to the app id
    // of 0 alone.
    InstallLibrary(VELOCARA_TEST_STORE);
    Steam_RegisterBuiltins();
    EXPECT_EQ(g_debug, "");
    EXPECT_EQ(AppIdFile(), "(none)");
    EXPECT_FALSE(g_bSteamInitialised);
    EXPECT_EQ(Real("steam_initialised", {}), 0);
    // Shutting down a store that did not start is allowed and does nothing but print this line, on
    // the output console rather than the debug console.
    Steam_Shutdown();
    EXPECT_EQ(g_output, "Not shutting down steam as it is not initialised\n");
}

TEST_F(StoreTest, AbsentLibraryFailsTheStartOnce)
{
    g_GameInfo.storeAppId = 1000;
    Steam_Init();
    // The id file is written even though the library then fails to load, so writing it does not
    // depend on a successful load.
    EXPECT_EQ(AppIdFile(), "1000");
    const std::string expected = "steamfile:" + folder + "steam_appid.txt\nSteam_Init\n";
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the text begins with these lines.
    EXPECT_EQ(g_debug.rfind(expected, 0), 0u) << g_debug;
    EXPECT_NE(g_debug.find("ERROR: Failed to load steam_api.dll error "), std::string::npos);
    EXPECT_NE(g_debug.find("Failed LoadSteamLib() call: Error loading steam_api.dll\n"), std::string::npos);
    EXPECT_NE(g_debug.find("SteamInit failed: Error loading steam_api.dll\n"), std::string::npos);
    EXPECT_FALSE(g_bSteamInitialised);
    g_debug.clear();
    // A failed start counts as an attempt: the second call reports that it already ran and loads
    // nothing, while the initialised flag stays false. Code that wants to know whether the store
    // works must ask the flag, not this message.
    Steam_Init();
    EXPECT_EQ(g_debug, "Steam already initialised\n");
}

TEST_F(StoreTest, LibraryLackingAnEntryPoint)
{
    g_GameInfo.storeAppId = 5;
    InstallLibrary(VELOCARA_TEST_STORE_PARTIAL);
    Steam_Init();
    EXPECT_NE(g_debug.find("ERROR: Failed to find function SteamAPI_RegisterCallResult error"), std::string::npos);
    // Only the missing one is reported.
    size_t lines = 0;
    // Counts the matches by searching again one character past each hit; the end marker stops the
    // loop.
    for (size_t at = g_debug.find("Failed to find function"); at != std::string::npos;
         at = g_debug.find("Failed to find function", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(Steam_FailureReason(), "Failed to find steam api functions");
    EXPECT_NE(g_debug.find("SteamInit failed: Failed to find steam api functions\n"), std::string::npos);
    EXPECT_FALSE(g_bSteamInitialised);
}

TEST_F(StoreTest, LibraryWhoseStartFails)
{
    g_GameInfo.storeAppId = 7;
    InstallLibrary(VELOCARA_TEST_STORE);
    // The environment variable that lets the test library start is not set here, so loading and
    // entry points succeed and the library's own start call is what fails.
    Steam_Init();
    EXPECT_NE(g_debug.find("Steam - SteamAPI_InitSafe\nSteamAPI_InitSafe() failed\n"), std::string::npos);
    EXPECT_EQ(Steam_FailureReason(), "Steam must be running to play this game (SteamAPI_InitSafe() failed)");
    EXPECT_FALSE(g_bSteamInitialised);
    Steam_Update();  // nothing to pump
}

// A started store: the stand-in library answers with canned values, logs the
// calls it gets and raises the events the test asks for at the next pump.
struct StartedStoreTest : StoreTest
{
    // The fixture's own handle to the library. It stays null if opening fails, which the teardown
    // checks before closing it.
    void* own = nullptr;
    // Returns the calls recorded since it was last asked, and so clears them. Each comparison
    // therefore covers only the calls made since the previous reading.
    const char* (*log)() = nullptr;
    int (*callbacks)() = nullptr;
    // Takes the event number, a record and its size in bytes. The event is delivered at the next
    // pump, not during this call.
    void (*raise)(int, const void*, int) = nullptr;
    void (*refuseFrom)(const char*) = nullptr;
    void (*nameKnown)(bool) = nullptr;
    void (*storeAccepted)(bool) = nullptr;
    void (*loggedOn)(bool) = nullptr;
    void (*entryCount)(int) = nullptr;
    // Counts the request handlers still waiting for an answer, which should fall to zero once the
    // requests are settled or were not made at all.
    int (*waitingResults)() = nullptr;
    void (*subscribed_)(unsigned) = nullptr;
    void (*itemFolder)(const char*) = nullptr;
    // One entry for each asynchronous event, in order of arrival: the event kind, and the event's
    // map with its values turned into text.
    std::vector<std::pair<int, std::map<std::string, std::string>>> events;

    void SetUp() override
    {
        StoreTest::SetUp();
        DS_Reset();
        Http_Reset();
        Async_SetEventObserver(OnAsync, this);
        g_GameInfo.storeAppId = 480;
        // Must be set before a test starts the store, because without it the library refuses to
        // start.
        setenv("VELOCARA_TEST_STORE_START", "1", 1);
        InstallLibrary(VELOCARA_TEST_STORE);
        // The test's own hold on the same copy the engine loads, for its controls.
        own = dlopen((folder + host::kStoreLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed check leaves the setup at once, so no entry point is looked up through a null
        // handle.
        ASSERT_NE(own, nullptr);
        Bind(log, "test_store_log");
        Bind(callbacks, "test_store_callbacks");
        Bind(raise, "test_store_raise");
        Bind(refuseFrom, "test_store_refuse_from");
        Bind(nameKnown, "test_store_set_name_known");
        Bind(storeAccepted, "test_store_set_store_accepted");
        Bind(loggedOn, "test_store_set_logged_on");
        Bind(entryCount, "test_store_set_entries");
        Bind(waitingResults, "test_store_waiting_results");
        Bind(subscribed_, "test_store_set_subscribed");
        Bind(itemFolder, "test_store_set_item_folder");
    }
    // The store is reset while the fixture still holds the library. The observer is removed before
    // the fixture goes away because it keeps a pointer to it, and the base teardown comes last
    // because it deletes the folder the library was loaded from.
    void TearDown() override
    {
        Steam_Reset();
        Buffer_Reset();
        Async_SetEventObserver(nullptr, nullptr);
        Http_Reset();
        DS_Reset();
        if (own != nullptr) dlclose(own);
        StoreTest::TearDown();
    }
    // Looks up one control function and stores it with the type of its slot; the lookup cannot
    // check the signature, so the declaration above must match the library. A missing name is a
    // fatal failure, but it returns only from here and the setup carries on.
    template <typename F> void Bind(F& slot, const char* name)
    {
        slot = reinterpret_cast<F>(dlsym(own, name));
        ASSERT_NE(slot, nullptr) << name;
    }
    // Turns the event's map into text while the event is being delivered, because the map is not
    // meant to be kept by id afterwards. It is static to fit the observer's signature, so the
    // fixture arrives through the user pointer.
    static void OnAsync(int kind, int mapId, void* user)
    {
        std::map<std::string, std::string> seen;
        CDS_Map* map = DS_MapGetById(mapId);
        for (CDS_MapEntry* e = map->FindFirst(); e != nullptr; e = map->FindNext(&e->m_key)) {
            const char* text = RValue_StringPtr(&e->m_value);
            std::string value = text != nullptr ? text : "";
            // The prefix keeps the kind of number visible: a 64-bit 42 becomes int64:42, while a
            // real 42 becomes plain 42. Other numbers lose their fraction, so 1.5 would read as 1.
            if (text == nullptr && e->m_value.Kind() == RValueKind::Int64)
                value = "int64:" + std::to_string(e->m_value.v64);
            else if (text == nullptr)
                value = std::to_string(int64_t(RValue_ToReal(&e->m_value)));
            // A list of maps lives only as long as its event: kept as the
            // maps' titles and key counts.
            if (std::string(RValue_StringPtr(&e->m_key)) == "results_list") {
                // Each map in the list adds its title and number of keys, as in "list [Item 40
                // 27]" for an item titled Item 40 with 27 keys. A missing map or title gives a
                // question mark, and a missing list just the word list.
                CDS_List* list = DS_FindList(int(RValue_ToReal(&e->m_value)));
                value = "list";
                for (int i = 0; list != nullptr && i < list->Size(); ++i) {
                    CDS_Map* item = DS_MapGetById(int(RValue_ToReal(list->GetElement(i))));
                    RValue title = RValue_Undefined();
                    RValue_SetString(&title, "title");
                    CDS_MapEntry* t = item != nullptr ? item->Find(&title) : nullptr;
                    RValue_Free(&title);
                    value += " [" + std::string(t != nullptr ? RValue_StringPtr(&t->m_value) : "?") + " " +
                             std::to_string(item != nullptr ? item->Size() : 0) + "]";
                }
            }
            seen[RValue_StringPtr(&e->m_key)] = value;
        }
        static_cast<StartedStoreTest*>(user)->events.emplace_back(kind, seen);
    }
    // Starts the store and forgets the start's calls.
    void Start()
    {
        // Registering the built-ins also starts the store, so no separate start call is needed.
        Steam_RegisterBuiltins();
        ASSERT_TRUE(g_bSteamInitialised) << g_debug;
        log();
    }
    // An array of the values (which it takes over).
    static RValue ArrayOf(std::initializer_list<RValue> values)
    {
        // Starts out undefined and becomes an array with the first element written.
        RValue array = RValue_Undefined();
        int32_t i = 0;
        for (const RValue& v : values) {
            RValue copy = v;
            *RValue_ArrayElementForWrite(&array, i++) = copy;
            RValue_Free(&copy);
        }
        // The elements of an initializer list are const, so the cast is needed to free them. The
        // caller must not use or free the values it passed in, only the array it gets back.
        for (const RValue& v : values) RValue_Free(const_cast<RValue*>(&v));
        return array;
    }
    // One frame: the library's pump, then the asynchronous events.
    void Frame()
    {
        // The pump comes first because answers arriving in it queue events, and draining
        // afterwards delivers them in the same frame. The other way round each event would be seen
        // one frame late.
        Steam_Update();
        Http_DrainQueue();
    }
    // Fills a new buffer with the bytes 1, 2, 3 and so on, so five bytes are 1 2 3 4 5. The value
    // wraps after 255: the 256th byte is 0.
    int BufferOf(int bytes)
    {
        const int id = Buffer_Create(512, 1, 1);
        std::vector<uint8_t> data(static_cast<size_t>(bytes));
        for (int i = 0; i < bytes; ++i) data[size_t(i)] = uint8_t(i + 1);
        Buffer_WriteBytesById(id, data.data(), bytes);
        return id;
    }
    // Raises the statistics event and pumps it. By default the record is a success for app 480,
    // the one the fixture starts; other arguments make a failed read or a record of another game.
    // Each call also leaves a pump line in the library's log.
    void StatsArrive(int32_t result = 1, uint64_t gameId = 480)
    {
        UserStatsReceived_t record{gameId, result, 1};
        raise(1101, &record, sizeof record);
        Steam_Update();
    }
};

TEST_F(StartedStoreTest, StartsPumpsAndShutsDown)
{
    Steam_RegisterBuiltins();
    ASSERT_TRUE(g_bSteamInitialised);
    EXPECT_EQ(Real("steam_initialised", {}), 1);
    const std::string started = log();
    // Every interface is asked for, in order, for the library's handles.
    size_t at = 0;
    // The search position moves forward with each match, so the names must appear in the order of
    // the table. Once one is not found the position is the end marker, and the names after it fail
    // as well.
    for (const char* version : kSteamInterfaceVersions) {
        at = started.find(std::string("interface ") + version + "\n", at);
        EXPECT_NE(at, std::string::npos) << version;
    }
    EXPECT_NE(started.find("RegisterCallback 1102\nRegisterCallback 1103\nRegisterCallback 1101\n"
                           "RequestCurrentStats\nRegisterCallback 2302\nHookScreenshots 1\nRegisterCallback 331\n"
                           "RegisterCallback 1321\nRegisterCallback 1322\nRegisterCallback 3405\n"),
              std::string::npos)
        << started;
    // The library's warning is printed as its text, not used as a format.
    EXPECT_NE(g_debug.find("Steam - SteamClient()->SetWarningMessageHook()\nstore warning 100%s %d\n"),
              std::string::npos);
    EXPECT_NE(g_debug.find("g_bSteamInitialised being set to trueSteam_Init\nLoadSteamLib and _steamInit both ok\n"),
              std::string::npos)
        << g_debug;
    // Matches the eight registrations in the log above; the screenshot hook between them is not a
    // callback.
    EXPECT_EQ(callbacks(), 8);

    Steam_Update();
    EXPECT_EQ(std::string(log()), "RunCallbacks\n");

    g_debug.clear();
    Steam_Init();
    EXPECT_EQ(g_debug, "Steam already initialised\n");

    Steam_Shutdown();
    EXPECT_EQ(g_output, "Steam_Shutdown1\nSteam_Shutdown2\nSteam_Shutdown3\nSteam_Shutdown4\nSteam_Shutdown5\n"
                        "Steam_Shutdown6\nSteam_Shutdown7\nSteam_Shutdown8\nSteam_Shutdown9\n");
    // All eight callbacks are taken back before the library itself is shut down, and the order
    // differs from that of registration. A callback still registered at shutdown would leave the
    // library holding a pointer into the engine.
    EXPECT_EQ(std::string(log()), "UnregisterCallback 1101\nUnregisterCallback 1103\nUnregisterCallback 1102\n"
                                  "UnregisterCallback 2302\nUnregisterCallback 331\nUnregisterCallback 3405\n"
                                  "UnregisterCallback 1322\n"
                                  "UnregisterCallback 1321\nShutdown\n");
    EXPECT_EQ(callbacks(), 0);
    EXPECT_FALSE(g_bSteamInitialised);
    EXPECT_EQ(Real("steam_initialised", {}), 0);
    // A new pass of the runner starts the store again.
    Steam_Init();
    // After a proper shutdown a start works again, unlike after a failed start, which is
    // remembered as already done.
    EXPECT_TRUE(g_bSteamInitialised);
}

TEST_F(StartedStoreTest, ARefusedInterfaceEndsTheAskingButNotTheStart)
{
    refuseFrom("STEAMUSERSTATS_INTERFACE_VERSION011");
    Steam_RegisterBuiltins();
    ASSERT_TRUE(g_bSteamInitialised);
    const std::string started = log();
    // The refused interface is asked for, but the one for apps that comes later in the order is
    // not, so asking stops at the first refusal.
    EXPECT_NE(started.find("interface STEAMUSERSTATS_INTERFACE_VERSION011\n"), std::string::npos);
    EXPECT_EQ(started.find("interface STEAMAPPS_INTERFACE_VERSION007\n"), std::string::npos);
    // Without the statistics and screenshot interfaces their built-ins answer
    // "nothing" instead of calling through a null interface.
    StatsArrive();
    // Readiness follows the arrival of the event alone, so it is 1 even though the interface
    // needed to use the statistics is null. The built-ins below must therefore check the interface
    // as well.
    EXPECT_EQ(Real("steam_stats_ready", {}), 1);
    EXPECT_EQ(Real("steam_set_achievement", {Str("ACH_WIN")}), 0);
    EXPECT_EQ(Text("steam_current_game_language", {Num(0)}), "");
    // The interface for names was obtained before the refusal and keeps working.
    EXPECT_EQ(Text("steam_get_persona_name", {}), "Tester");
}

TEST_F(StartedStoreTest, StatsWaitForTheirArrivalAndAreStoredOncePerChange)
{
    Start();
    // Before the stats arrived nothing is sent.
    EXPECT_EQ(Real("steam_stats_ready", {}), 0);
    EXPECT_EQ(Real("steam_set_achievement", {Str("ACH_WIN")}), 0);
    EXPECT_EQ(Real("steam_get_stat_int", {Str("wins")}), 0);
    // Records of another game, or a failed read, change nothing.
    StatsArrive(1, (uint64_t(1) << 32) | 480);
    StatsArrive(2);
    EXPECT_NE(g_debug.find("RequestStats - failed: 2\n"), std::string::npos);
    // Still not ready. The first record's game id has 480 in its low 32 bits but a 1 above them,
    // so comparing only the low half would have accepted it. The second record has the right id
    // but a failing result.
    EXPECT_EQ(Real("steam_stats_ready", {}), 0);
    EXPECT_EQ(std::string(log()), "RunCallbacks\nRunCallbacks\n");

    StatsArrive();
    log();
    EXPECT_NE(g_debug.find("Received stats and achievements from Steam\n"), std::string::npos);
    EXPECT_EQ(Real("steam_stats_ready", {}), 1);
    struct Case
    {
        const char* name;
        std::initializer_list<RValue> args;
        double answer;
    };
    // Known names give the library's fixed values and unknown names give 0, so a script cannot
    // tell an unknown name from a true 0. The average rate is read like a plain float, 1.5 in both
    // cases.
    const Case reads[] = {
        {"steam_get_achievement", {Str("ACH_WIN")}, 1},  {"steam_get_achievement", {Str("nope")}, 0},
        {"steam_get_stat_int", {Str("wins")}, 3},        {"steam_get_stat_int", {Str("nope")}, 0},
        {"steam_get_stat_float", {Str("speed")}, 1.5},   {"steam_get_stat_avg_rate", {Str("speed")}, 1.5},
        {"steam_get_stat_float", {Str("nope")}, 0},
    };
    for (const Case& c : reads) EXPECT_EQ(Real(c.name, c.args), c.answer) << c.name;
    EXPECT_EQ(std::string(log()), "");

    // A refused change is 0 and stores nothing.
    EXPECT_EQ(Real("steam_set_stat_int", {Str("nope"), Num(1)}), 0);
    Steam_Update();
    // The library was asked and refused, which is why the call is logged. No store line follows
    // the pump, so a refused change does not mark the statistics as changed.
    EXPECT_EQ(std::string(log()), "SetStat nope 1\nRunCallbacks\n");

    EXPECT_EQ(Real("steam_set_achievement", {Str("ACH_WIN")}), 1);
    EXPECT_EQ(Real("steam_set_stat_float", {Str("speed"), Num(2.25)}), 1);
    EXPECT_EQ(Real("steam_set_stat_avg_rate", {Str("speed"), Num(4), Num(0.5)}), 1);
    Steam_Update();
    Steam_Update();
    // Three accepted changes lead to one store call in the first frame and none in the second:
    // changes only set a mark, which the frame clears after a successful store.
    EXPECT_EQ(std::string(log()), "SetAchievement ACH_WIN\nSetStat speed 2.250000\n"
                                  "UpdateAvgRateStat speed 4.000000 0.500000\nRunCallbacks\nStoreStats\n"
                                  "RunCallbacks\n");
    // A store the library refuses is tried again next frame.
    storeAccepted(false);
    EXPECT_EQ(Call("steam_reset_all_stats_achievements", {}).Kind(), RValueKind::Undefined);
    Steam_Update();
    storeAccepted(true);
    Steam_Update();
    Steam_Update();
    // The first frame's store is refused and the mark stays, the second frame stores again and
    // succeeds, and the third only pumps. The reset is what set the mark here.
    EXPECT_EQ(std::string(log()), "ResetAllStats 1\nRunCallbacks\nStoreStats\nRunCallbacks\nStoreStats\n"
                                  "RunCallbacks\n");

    // The record holds the game id and a result; 8 leads to the message about values that failed
    // to validate, rather than a success or a general failure.
    UserStatsStored_t stored{480, 8};
    raise(1102, &stored, sizeof stored);
    UserAchievementStored_t achievement{};
    achievement.m_nGameID = 480;
    raise(1103, &achievement, sizeof achievement);
    Steam_Update();
    EXPECT_NE(g_debug.find("StoreStats - some failed to validate\nachievement store SUCCESS\n"), std::string::npos);
}

TEST_F(StartedStoreTest, OverlayScreenshotKeyAndIdentity)
{
    Start();
    EXPECT_EQ(Real("steam_is_overlay_enabled", {}), 1);
    EXPECT_EQ(Real("steam_activate_overlay", {Num(5)}), 1);
    // The valid overlay indexes end at 5. Both 6 and -1 answer 0, and the log below shows that
    // nothing reached the library for them.
    EXPECT_EQ(Real("steam_activate_overlay", {Num(6)}), 0);
    EXPECT_EQ(Real("steam_activate_overlay", {Num(-1)}), 0);
    EXPECT_EQ(Real("steam_activate_overlay_browser", {Str("https://example.org/")}), 1);
    EXPECT_EQ(Real("steam_activate_overlay_store", {Num(1234)}), 1);
    // The id must travel as a 64-bit integer. At this size doubles lie 16 apart, and the id is not
    // a multiple of 16, so a real would name a different user.
    RValue user = RValue_Int64(76561197960287930LL);
    EXPECT_EQ(Real("steam_activate_overlay_user", {Str("steamid"), user}), 1);
    EXPECT_EQ(std::string(log()), "ActivateGameOverlay Achievements\n"
                                  "ActivateGameOverlayToWebPage https://example.org/\n"
                                  "ActivateGameOverlayToStore 1234 0\n"
                                  "ActivateGameOverlayToUser steamid 76561197960287930\n");

    // The overlay's state and the screenshot key come as the library's events.
    EXPECT_EQ(Real("steam_is_overlay_activated", {}), 0);
    GameOverlayActivated_t active{1};
    raise(331, &active, sizeof active);
    ScreenshotRequested_t shot{};
    raise(2302, &shot, sizeof shot);
    // Two requests before one pump are not counted: the first reading below gives 1 and clears the
    // flag, the second gives 0.
    raise(2302, &shot, sizeof shot);
    Steam_Update();
    EXPECT_NE(g_debug.find("Steam overlay now active\n"), std::string::npos);
    EXPECT_EQ(Real("steam_is_overlay_activated", {}), 1);
    EXPECT_EQ(Real("steam_is_screenshot_requested", {}), 1);
    EXPECT_EQ(Real("steam_is_screenshot_requested", {}), 0);

    EXPECT_EQ(Real("steam_is_user_logged_on", {}), 1);
    RValue id = Call("steam_get_user_steam_id", {});
    EXPECT_EQ(id.Kind(), RValueKind::Int64);
    EXPECT_EQ(uint64_t(id.v64), 0x0110000100ABCDEFull);
    // The account id is the low 32 bits of the full user id: 0x0110000100ABCDEF gives 0x00ABCDEF,
    // or 11259375, the number seen in other tests' logs.
    EXPECT_EQ(Real("steam_get_user_account_id", {}), double(0x00ABCDEFu));
    EXPECT_EQ(Real("steam_get_app_id", {}), 480);
    EXPECT_EQ(Text("steam_get_persona_name", {}), "Tester");
    EXPECT_EQ(Text("steam_current_game_language", {Num(0)}), "english");
    EXPECT_EQ(Text("steam_available_languages", {Num(0)}), "english,dutch");
}

TEST_F(StartedStoreTest, PersonaNameOfAUserComesAsAnEvent)
{
    Start();
    // Looks at the next request id without taking it, so the first request must answer with
    // exactly this number.
    const int32_t first = Http_PeekRequestId();
    EXPECT_EQ(Real("steam_get_user_persona_name", {RValue_Int64(42)}), first);
    // A name still being fetched takes an id and gives no event.
    nameKnown(false);
    EXPECT_EQ(Real("steam_get_user_persona_name", {RValue_Int64(43)}), first + 1);
    EXPECT_EQ(Http_PeekRequestId(), first + 2);
    // Draining without a pump is enough, since the event for a known name is queued during the
    // call itself.
    Http_DrainQueue();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 69);
    // The quote and the backslash in the name arrive as they are. They are escaped only where
    // names are built into the text of leaderboard entries.
    const std::map<std::string, std::string> expected = {{"id", std::to_string(first)},
                                                         {"event_type", "user_persona_name"},
                                                         {"persona_name", "Other \"Q\" \\ One"},
                                                         {"steamid", "int64:42"}};
    EXPECT_EQ(events[0].second, expected);
}

TEST_F(StoreTest, EveryBuiltinAnswersNotPresent)
{
    g_GameInfo.storeAppId = 1000;
    Steam_RegisterBuiltins();  // the library is absent
    // The ways a built-in can say the store is off. They differ from one to the next, with 0, -1,
    // a 64-bit -1, a string without text or undefined, so each row of the table has to name its
    // own.
    enum Answer { MinusOne, Zero, EmptyText, Int64MinusOne, Undefined };
    struct Case
    {
        const char* name;
        int argc;
        Answer answer;
    };
    // clang-format off
    const Case cases[] = {
        {"steam_activate_overlay", 1, MinusOne}, {"steam_is_overlay_enabled", 0, MinusOne},
        {"steam_is_overlay_activated", 0, MinusOne}, {"steam_get_persona_name", 0, EmptyText},
        {"steam_initialised", 0, Zero}, {"steam_is_cloud_enabled_for_app", 0, MinusOne},
        {"steam_is_cloud_enabled_for_account", 0, MinusOne}, {"steam_file_persisted", 1, MinusOne},
        {"steam_get_quota_total", 0, MinusOne}, {"steam_get_quota_free", 0, MinusOne},
        {"steam_file_write", 3, MinusOne}, {"steam_file_write_file", 2, MinusOne},
        {"steam_file_read", 1, EmptyText}, {"steam_file_delete", 1, MinusOne},
        {"steam_file_exists", 1, MinusOne}, {"steam_file_size", 1, MinusOne},
        {"steam_file_share", 1, MinusOne}, {"steam_publish_workshop_file", 4, MinusOne},
        {"steam_is_screenshot_requested", 0, MinusOne}, {"steam_send_screenshot", 3, MinusOne},
        {"steam_is_user_logged_on", 0, MinusOne}, {"steam_get_user_steam_id", 0, Int64MinusOne},
        {"steam_current_game_language", 1, EmptyText}, {"steam_available_languages", 1, EmptyText},
        {"steam_activate_overlay_browser", 1, Zero}, {"steam_activate_overlay_user", 2, Zero},
        {"steam_activate_overlay_store", 1, Zero}, {"steam_get_user_persona_name", 1, Zero},
        {"steam_set_achievement", 1, MinusOne}, {"steam_get_achievement", 1, MinusOne},
        {"steam_clear_achievement", 1, MinusOne}, {"steam_set_stat_int", 2, MinusOne},
        {"steam_set_stat_float", 2, MinusOne}, {"steam_set_stat_avg_rate", 3, MinusOne},
        {"steam_get_stat_int", 1, MinusOne}, {"steam_get_stat_float", 1, MinusOne},
        {"steam_get_stat_avg_rate", 1, MinusOne}, {"steam_reset_all_stats", 0, Undefined},
        {"steam_reset_all_stats_achievements", 0, Undefined}, {"steam_stats_ready", 0, MinusOne},
        {"steam_create_leaderboard", 3, MinusOne}, {"steam_upload_score", 2, MinusOne},
        {"steam_download_scores_around_user", 3, MinusOne}, {"steam_download_scores", 3, MinusOne},
        {"steam_download_friends_scores", 1, MinusOne}, {"steam_upload_score_buffer", 3, MinusOne},
        {"steam_upload_score_ext", 3, MinusOne}, {"steam_upload_score_buffer_ext", 4, MinusOne},
        {"steam_get_app_id", 0, MinusOne}, {"steam_get_user_account_id", 0, MinusOne},
        {"steam_ugc_download", 2, MinusOne}, {"steam_ugc_create_item", 2, MinusOne},
        {"steam_ugc_start_item_update", 2, Undefined}, {"steam_ugc_set_item_title", 2, MinusOne},
        {"steam_ugc_set_item_description", 2, MinusOne}, {"steam_ugc_set_item_visibility", 2, MinusOne},
        {"steam_ugc_set_item_tags", 2, MinusOne}, {"steam_ugc_set_item_content", 2, MinusOne},
        {"steam_ugc_set_item_preview", 2, MinusOne}, {"steam_ugc_submit_item_update", 2, MinusOne},
        {"steam_ugc_get_item_update_progress", 2, MinusOne}, {"steam_ugc_subscribe_item", 1, MinusOne},
        {"steam_ugc_unsubscribe_item", 1, MinusOne}, {"steam_ugc_num_subscribed_items", 0, MinusOne},
        {"steam_ugc_get_subscribed_items", 1, MinusOne}, {"steam_ugc_get_item_install_info", 2, MinusOne},
        {"steam_ugc_get_item_update_info", 2, MinusOne}, {"steam_ugc_request_item_details", 2, MinusOne},
        {"steam_ugc_create_query_user", 4, Int64MinusOne}, {"steam_ugc_create_query_user_ex", 7, Int64MinusOne},
        {"steam_ugc_create_query_all", 3, Int64MinusOne}, {"steam_ugc_create_query_all_ex", 5, Int64MinusOne},
        {"steam_ugc_query_set_cloud_filename_filter", 2, MinusOne}, {"steam_ugc_query_set_match_any_tag", 2, MinusOne},
        {"steam_ugc_query_set_search_text", 2, MinusOne}, {"steam_ugc_query_set_ranked_by_trend_days", 2, MinusOne},
        {"steam_ugc_query_add_required_tag", 2, MinusOne}, {"steam_ugc_query_add_excluded_tag", 2, MinusOne},
        {"steam_ugc_query_set_return_long_description", 2, MinusOne},
        {"steam_ugc_query_set_return_total_only", 2, MinusOne},
        {"steam_ugc_query_set_allow_cached_response", 2, MinusOne}, {"steam_ugc_send_query", 1, MinusOne},
    };
    // clang-format on
    for (const Case& c : cases) {
        int id = -1;
        // A name that is not registered ends the test here, since the row lookup below needs a
        // valid id.
        ASSERT_TRUE(Function_Find(c.name, &id)) << c.name;
        // The number of declared arguments is part of the contract with game code, so it must
        // match the table exactly and not just be enough.
        EXPECT_EQ(Function_GetRow(id)->argc, c.argc) << c.name;
        ArgList list;
        // Each argument is the number 1, even where a text is normal. That no error follows shows
        // that these built-ins answer before looking at their arguments.
        for (int i = 0; i < c.argc; ++i) list.Add(Num(1));
        RValue r = CallList(c.name, list);
        switch (c.answer) {
        case MinusOne:
        case Zero:
            EXPECT_EQ(r.Kind(), RValueKind::Number) << c.name;
            EXPECT_EQ(r.val, c.answer == Zero ? 0.0 : -1.0) << c.name;
            break;
        case EmptyText:
            EXPECT_EQ(r.Kind(), RValueKind::String) << c.name;
            // The value is of string kind but its pointer is null, so code reading it must check
            // the pointer first.
            EXPECT_EQ(RValue_StringPtr(&r), nullptr) << c.name;
            break;
        case Int64MinusOne:
            EXPECT_EQ(r.Kind(), RValueKind::Int64) << c.name;
            EXPECT_EQ(r.v64, -1) << c.name;
            break;
        case Undefined: EXPECT_EQ(r.Kind(), RValueKind::Undefined) << c.name; break;
        }
        RValue_Free(&r);
        // Checked for each built-in, so an error is charged to the one that raised it and not to a
        // later row.
        EXPECT_EQ(TakeError(), "") << c.name;
    }
    // The overlay row reads its argument even with the store off.
    RValue r = Call("steam_activate_overlay", {Str("not a number")});
    RValue_Free(&r);
    // A text where a number is needed raises an error here, although a valid call would only have
    // answered -1.
    EXPECT_NE(TakeError(), "");
}

TEST_F(StartedStoreTest, UploadsWaitForTheirLeaderboardAndAreThenKeptAtBest)
{
    Start();
    // Five bytes go as two words, the second padded with zero bytes.
    const int buffer = BufferOf(5);
    // Returns post id 1 at once, although the score waits for the leaderboard to be found. The
    // buffer holds bytes 1 to 5: the first word is 1 + 2*256 + 3*65536 + 4*16777216 = 67305985,
    // and the second holds the remaining 5.
    EXPECT_EQ(Real("steam_upload_score_buffer_ext", {Str("Best"), Num(50), Num(buffer), RValue_Bool(true)}), 1);
    EXPECT_EQ(std::string(log()), "FindLeaderboard Best\n");
    Frame();
    EXPECT_NE(g_debug.find("found leaderboard: Best\nSending queued LB post: Best, 50 \n"), std::string::npos);
    // A queued score keeps the best even when the game asked to force it.
    EXPECT_EQ(std::string(log()), "RunCallbacks\nUploadLeaderboardScore 11 1 50 words: 67305985 5\n");
    // A second frame is needed: the first found the leaderboard and sent the score, and this one
    // brings the answer to the upload.
    Frame();
    ASSERT_EQ(events.size(), 1u);
    const std::map<std::string, std::string> kept = {{"event_type", "leaderboard_upload"},
                                                     {"lb_name", "Best"},
                                                     {"success", "1"},
                                                     {"updated", "0"},
                                                     {"post_id", "1"},
                                                     {"score", "50"}};
    EXPECT_EQ(events[0].second, kept);
    // The leaderboard is known now: a forced score goes at once.
    EXPECT_EQ(Real("steam_upload_score_ext", {Str("Best"), Num(60), RValue_Bool(true)}), 2);
    // The leading pump line belongs to the frame before. The upload has no pump ahead of it, which
    // shows it went out during the call, and the method is now 2 for a forced score instead of 1
    // for keeping the best.
    EXPECT_EQ(std::string(log()), "RunCallbacks\nUploadLeaderboardScore 11 2 60 words:\n");
    Frame();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].second.at("updated"), "1");
    EXPECT_EQ(events[1].second.at("post_id"), "2");
    EXPECT_NE(g_debug.find("uploaded score 60 to lb Best - score was updated\n"), std::string::npos);

    // 300 written bytes are cut to 256, that is 64 words; a missing buffer sends none.
    EXPECT_EQ(Real("steam_upload_score_buffer", {Str("Best"), Num(1), Num(BufferOf(300))}), 3);
    EXPECT_NE(g_debug.find("steam_upload_score_buffer: requested upload of 300 bytes was truncated to max of 256 "
                           "bytes\n"),
              std::string::npos);
    const std::string sent = log();
    // The words are counted by their spaces: four in the fixed part of the line and one before
    // each word. 256 bytes at four bytes a word give 64 words, so 68 spaces.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), ' '), 4 + 64) << sent;
    // A buffer that does not exist does not stop the upload: the post takes its id and the score
    // is sent without details.
    EXPECT_EQ(Real("steam_upload_score_buffer", {Str("Best"), Num(1), Num(999)}), 4);
    EXPECT_NE(g_debug.find("buffer index 999 does not exist - no data will be uploaded\n"), std::string::npos);
    EXPECT_EQ(std::string(log()), "UploadLeaderboardScore 11 1 1 words:\n");
}

TEST_F(StartedStoreTest, DownloadsReportTheirEntriesAsText)
{
    Start();
    const double first = Real("steam_download_scores", {Str("Best"), Num(1), Num(10)});
    const double second = Real("steam_download_scores_around_user", {Str("Best"), Num(-2), Num(2)});
    // Download requests take their ids one after another from the asynchronous queue, while
    // uploads number their posts separately from 1.
    EXPECT_EQ(second, first + 1);
    // One lookup for both; once found, the later request goes first.
    Frame();
    EXPECT_EQ(std::string(log()), "FindLeaderboard Best\nRunCallbacks\nDownloadLeaderboardEntries 11 1 -2 2\n"
                                  "DownloadLeaderboardEntries 11 0 1 10\n");
    // The first frame only finds the leaderboard and sends the two requests; their entries come
    // with the next frame.
    EXPECT_TRUE(events.empty());
    Frame();
    ASSERT_EQ(events.size(), 2u);
    // Sorted by request id, because the later request is sent first and the order of the events
    // should not matter here.
    std::map<int, std::map<std::string, std::string>> byId;
    for (const auto& e : events) {
        EXPECT_EQ(e.first, 69);
        byId[std::stoi(e.second.at("id"))] = e.second;
    }
    const auto& got = byId[int(first)];
    EXPECT_EQ(got.at("event_type"), "leaderboard_download");
    EXPECT_EQ(got.at("status"), "0");
    EXPECT_EQ(got.at("lb_name"), "Best");
    EXPECT_EQ(got.at("num_entries"), "2");
    // The user's quote and backslash are escaped; detail words go as Base64.
    EXPECT_EQ(got.at("entries"), "{\n\"entries\": [\n"
                                 "{ \"name\":\"Other \\\"Q\\\" \\\\ One\" , \"score\":100 , \"rank\":1 },\n"
                                 "{ \"name\":\"Other \\\"Q\\\" \\\\ One\" , \"score\":99 , \"rank\":2, "
                                 "\"data\":\"AQIDBAUAAAA=\" }\n"
                                 "]}");
    EXPECT_EQ(byId.count(int(second)), 1u);

    // 150 entries are cut to 100, and 80 detail words to 64; none gives the
    // opening text and the closing brackets.
    events.clear();
    entryCount(150);
    Real("steam_download_friends_scores", {Str("Best")});
    Frame();
    Frame();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.at("num_entries"), "100");
    const std::string& text = events[0].second.at("entries");
    // Finds the entry of rank 3 first and then the next data field after it, so the length is
    // measured on that single entry.
    const size_t data = text.find("\"data\":\"", text.find("\"rank\":3,"));
    ASSERT_NE(data, std::string::npos);
    // The 8 skips the opening of the field, up to and including the quote before its value. 64
    // words are 256 bytes, and Base64 turns each started group of three into four characters: 86
    // groups give 344.
    EXPECT_EQ(text.find('"', data + 8) - (data + 8), 344u) << "64 words in Base64";
    EXPECT_NE(std::string(log()).find("DownloadLeaderboardEntries 11 2 0 0\n"), std::string::npos);
    events.clear();
    // Without entries the text must still close its list, so a game that parses it gets an empty
    // list and not a broken text.
    entryCount(0);
    Real("steam_download_scores", {Str("Best"), Num(1), Num(1)});
    Frame();
    Frame();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.at("entries"), "{\n\"entries\": [\n]}");
}

TEST_F(StartedStoreTest, AMissingLeaderboardFailsItsQueuedRequests)
{
    Start();
    const double id = Real("steam_download_scores", {Str("Missing"), Num(1), Num(10)});
    EXPECT_EQ(Real("steam_upload_score", {Str("Missing"), Num(5)}), 1);
    // One frame settles both requests, since a failed lookup sends nothing that would have to be
    // waited for.
    Frame();
    ASSERT_EQ(events.size(), 1u) << "the upload vanishes";
    // A failed download still has all the keys of a successful one, with status -1 and zeros for
    // name, count and entries. Game code should look at the status before using the rest.
    const std::map<std::string, std::string> failed = {{"event_type", "leaderboard_download"},
                                                       {"id", std::to_string(int(id))},
                                                       {"status", "-1"},
                                                       {"lb_name", "0"},
                                                       {"num_entries", "0"},
                                                       {"entries", "0"}};
    EXPECT_EQ(events[0].second, failed);
    EXPECT_NE(g_debug.find("Failed to find leaderboard \"Missing\"\n"), std::string::npos);
    // The name is forgotten: its next use asks again.
    log();
    Real("steam_upload_score", {Str("Missing"), Num(5)});
    EXPECT_EQ(std::string(log()), "FindLeaderboard Missing\n");

    // An I/O failure retries the lookup; a request the library did not make
    // leaves no handler waiting.
    Real("steam_upload_score", {Str("Flaky"), Num(7)});
    // The first answer to the lookup is an I/O failure. Unlike a missing leaderboard it does not
    // drop the queued score; the lookup is sent again and succeeds in the next frame.
    Frame();
    EXPECT_NE(g_debug.find("IO Error finding leaderboard \"Flaky\" - retrying\n"), std::string::npos);
    Frame();
    EXPECT_NE(g_debug.find("found leaderboard: Flaky\n"), std::string::npos);
    Real("steam_upload_score", {Str("Nothing"), Num(7)});
    Frame();
    Frame();
    // Covers the whole test: the retried lookup, its upload and the request that was not made must
    // all have given up their handlers.
    EXPECT_EQ(waitingResults(), 0);
}

TEST_F(StartedStoreTest, LeaderboardsNeedALoggedOnUser)
{
    Start();
    loggedOn(false);
    // Creating answers 0 when nobody is logged on, while uploading and downloading answer -1.
    EXPECT_EQ(Real("steam_create_leaderboard", {Str("New"), Num(1), Num(1)}), 0);
    EXPECT_EQ(Real("steam_upload_score", {Str("Best"), Num(1)}), -1);
    EXPECT_EQ(Real("steam_download_scores", {Str("Best"), Num(1), Num(2)}), -1);
    // Takes everything from the first message to the end, so the three lines must follow each
    // other with nothing after them.
    EXPECT_EQ(g_debug.substr(g_debug.find("Create leaderboard")),
              "Create leaderboard failed: must be logged on\nUpload score failed: must be logged on\n"
              "Download scores failed: must be logged on\n");
    EXPECT_EQ(std::string(log()), "");
    // The refused download must not leave a request in the queue, where it would wait for an
    // answer that cannot come.
    EXPECT_EQ(Http_QueueLength(), 0);

    // Created once, however often the game asks.
    loggedOn(true);
    EXPECT_EQ(Real("steam_create_leaderboard", {Str("New"), Num(1), Num(2)}), 1);
    // The second call answers 1 as well, although the first is still waiting for the library; the
    // log below holds a single create request.
    EXPECT_EQ(Real("steam_create_leaderboard", {Str("New"), Num(1), Num(2)}), 1);
    Frame();
    // The post id is 1, so the upload refused while logged off did not use one up. The leaderboard
    // is already known by name, and the score goes out without another lookup.
    EXPECT_EQ(Real("steam_upload_score", {Str("New"), Num(9)}), 1);
    EXPECT_EQ(std::string(log()), "FindOrCreateLeaderboard New 1 2\nRunCallbacks\nUploadLeaderboardScore 20 1 9 words:\n");
}

TEST_F(StartedStoreTest, CloudFilesAreWrittenReadAndShared)
{
    Start();
    EXPECT_EQ(Real("steam_file_write", {Str("save.txt"), Str("hello"), Num(5)}), 1);
    // A size past the text's end sends the text only.
    EXPECT_EQ(Real("steam_file_write", {Str("long.txt"), Str("abc"), Num(100000)}), 1);
    // Each write takes three steps: the old file is forgotten, the new content is written and its
    // platforms are set. The second file asked for 100000 bytes but its text has 3, so 3 are
    // written and nothing past the text is read.
    EXPECT_EQ(std::string(log()), "FileForget save.txt\nFileWrite save.txt 5\nSetSyncPlatforms save.txt -1\n"
                                  "FileForget long.txt\nFileWrite long.txt 3\nSetSyncPlatforms long.txt -1\n");
    EXPECT_EQ(Text("steam_file_read", {Str("save.txt")}), "hello");
    EXPECT_EQ(Real("steam_file_exists", {Str("save.txt")}), 1);
    EXPECT_EQ(Real("steam_file_persisted", {Str("save.txt")}), 1);
    EXPECT_EQ(Real("steam_file_size", {Str("save.txt")}), 5);
    EXPECT_EQ(Real("steam_get_quota_total", {}), 1000);
    EXPECT_EQ(Real("steam_get_quota_free", {}), 600);
    // The account and app switches are separate, and here they differ, so an answer taken from the
    // wrong one would be noticed.
    EXPECT_EQ(Real("steam_is_cloud_enabled_for_account", {}), 1);
    EXPECT_EQ(Real("steam_is_cloud_enabled_for_app", {}), 0);
    // Empty and missing files read as no text.
    EXPECT_EQ(Real("steam_file_write", {Str("empty.txt"), Str(""), Num(0)}), 1);
    RValue none = Call("steam_file_read", {Str("empty.txt")});
    EXPECT_EQ(none.Kind(), RValueKind::String);
    EXPECT_EQ(RValue_StringPtr(&none), nullptr);
    RValue_Free(&none);
    // A missing file looks the same to the script as an empty one; only the debug line tells them
    // apart.
    EXPECT_EQ(Text("steam_file_read", {Str("gone.txt")}), "");
    EXPECT_NE(g_debug.find("File read failed: file does not exist\n"), std::string::npos);
    EXPECT_EQ(Real("steam_file_delete", {Str("save.txt")}), 1);
    // The second delete finds nothing and answers 0, which shows that the first one really removed
    // the file.
    EXPECT_EQ(Real("steam_file_delete", {Str("save.txt")}), 0);

    g_debug.clear();
    // A file that was not written is refused at once, without a request to the library. For a file
    // that exists, 1 means only that the request was made, and success is printed a frame later.
    EXPECT_EQ(Real("steam_file_share", {Str("never.txt")}), 0);
    EXPECT_EQ(Real("steam_file_share", {Str("long.txt")}), 1);
    Frame();
    EXPECT_EQ(g_debug, "File share failed: \"never.txt\" does not exist, must write first\n"
                       "Uploading long.txt to cloud...\nFile share success\n");
}

TEST_F(StartedStoreTest, PublishingSharesThenPublishesOnce)
{
    Start();
    Real("steam_file_write", {Str("item.dat"), Str("data"), Num(4)});
    Real("steam_file_write", {Str("failpreview.png"), Str("png"), Num(3)});
    Real("steam_file_write", {Str("noshare.dat"), Str("x"), Num(1)});
    // Drops the calls of the three writes, so the comparisons below hold only sharing and
    // publishing.
    log();
    // Without a preview: one share, then the publish.
    EXPECT_EQ(Real("steam_publish_workshop_file", {Str("item.dat"), Str(""), Str("T"), Str("D")}), 1);
    // Just one publish can run at a time. The second is refused while the first waits for its
    // share.
    EXPECT_EQ(Real("steam_publish_workshop_file", {Str("item.dat"), Str(""), Str("T"), Str("D")}), 0);
    EXPECT_NE(g_debug.find("Workshop publish already in progress...\n"), std::string::npos);
    // The first frame brings the result of the share and sends the publish; the second brings the
    // result of the publish and makes room for the next.
    Frame();
    Frame();
    EXPECT_EQ(std::string(log()), "FileShare item.dat\nRunCallbacks\nPublishWorkshopFile item.dat [] 480 T D 0 0\n"
                                  "RunCallbacks\n");
    EXPECT_NE(g_debug.find("workshop publish success\n"), std::string::npos);

    // A failed preview share publishes nothing and frees the next publish.
    EXPECT_EQ(Real("steam_publish_workshop_file", {Str("item.dat"), Str("failpreview.png"), Str("T"), Str("D")}), 1);
    Frame();
    // Both files are asked for, but the log has no publish, because both shares must succeed
    // before the item can be published.
    EXPECT_EQ(std::string(log()), "FileShare item.dat\nFileShare failpreview.png\nRunCallbacks\n");
    EXPECT_NE(g_debug.find("File share failed with error: 15\n"), std::string::npos);
    // A share the library does not make ends the publish at once.
    EXPECT_EQ(Real("steam_publish_workshop_file", {Str("noshare.dat"), Str(""), Str("T"), Str("D")}), 1);
    // Accepted straight after the publish whose share was not made. No frame passed between them,
    // so that publish must have released its hold during its own call, even though it answered 1.
    EXPECT_EQ(Real("steam_publish_workshop_file", {Str("item.dat"), Str(""), Str("T"), Str("D")}), 1);

    g_debug.clear();
    EXPECT_EQ(Real("steam_publish_workshop_file", {Str("nofile"), Str(""), Str("T"), Str("D")}), 0);
    // The publish just accepted is still running, so the call is turned away for that reason and
    // the missing file is not mentioned: the check for a running publish comes first.
    EXPECT_EQ(g_debug, "Workshop publish already in progress...\n");
}

TEST_F(StartedStoreTest, LocalFilesComeFromTheSaveAreaFirst)
{
    Start();
    const std::string bundle = folder + "game", save = folder + "save";
    fs::create_directories(bundle);
    fs::create_directories(save);
    std::ofstream(bundle + "/both.txt") << "from the game";
    std::ofstream(save + "/both.txt") << "from the save";
    std::ofstream(bundle + "/shot.png") << "png";
    // The bundle folder is derived from this path and remembered, so the remembered value is
    // dropped after the path changes. Otherwise the lookups would use the old folder.
    g_GameFile = bundle + "/data.win";
    Runner_ForgetBundleDirectory();
    Variable_SetWorkingDirectoryFromPath(g_GameFile.c_str());
    Runner_SetSaveDirectoryCache(save + "/");
    LoadSave_Reset();

    EXPECT_EQ(Real("steam_file_write_file", {Str("cloud.txt"), Str("both.txt")}), 1);
    // The same name exists in both places with different content, so the text shows which one was
    // read.
    EXPECT_EQ(Text("steam_file_read", {Str("cloud.txt")}), "from the save");
    EXPECT_EQ(Real("steam_file_write_file", {Str("cloud.txt"), Str("absent.txt")}), 0);
    EXPECT_NE(g_debug.find("Failed to find local file absent.txt\n"), std::string::npos);
    log();
    // The image exists only beside the game, so the lookup falls through the save area. The answer
    // is the library's handle, and the library gets the full path instead of the name the game
    // used.
    EXPECT_EQ(Real("steam_send_screenshot", {Str("shot.png"), Num(320), Num(180)}), 77);
    EXPECT_EQ(std::string(log()), "AddScreenshotToLibrary " + bundle + "/shot.png 320x180\n");
    EXPECT_EQ(Real("steam_send_screenshot", {Str("absent.png"), Num(320), Num(180)}), -1);
    EXPECT_NE(g_debug.find("steam_send_screenshot: failed to find file absent.png\n"), std::string::npos);

    // These settings belong to the whole process and the store fixtures do not restore them. The
    // checks above do not end the test when they fail, so these lines are still reached.
    LoadSave_Reset();
    Runner_SetSaveDirectoryCache("");
    g_GameFile.clear();
    Runner_ForgetBundleDirectory();
    Variable_SetWorkingDirectoryFromPath("");
}

TEST_F(StartedStoreTest, WorkshopItemsAreCreatedUpdatedAndSubscribed)
{
    Start();
    EXPECT_NE(g_debug.find("Logged in steam user id 11259375\nFound 1 subscribed items\n"), std::string::npos);
    const double created = Real("steam_ugc_create_item", {Num(480), Num(0)});
    RValue update = Call("steam_ugc_start_item_update", {Num(480), RValue_Int64(0x100000007LL)});
    ASSERT_EQ(update.Kind(), RValueKind::Int64);
    // Both the item id 0x100000007 and this handle need more than 32 bits. In the log they read
    // 4294967303 and 8589934601, so a value cut to 32 bits would come out as 7 or 9.
    EXPECT_EQ(update.v64, 0x200000009LL);
    EXPECT_EQ(Real("steam_ugc_set_item_title", {update, Str("Level")}), 1);
    EXPECT_EQ(Real("steam_ugc_set_item_description", {update, Str("")}), 0);
    // The empty description and the visibility 3 are refused before the library is called, as
    // their absence from the log below shows.
    EXPECT_EQ(Real("steam_ugc_set_item_visibility", {update, Num(3)}), 0);
    // Only the text elements of the array are tags; none at all sends nothing.
    RValue tags = ArrayOf({Num(7), Str("hard"), Str("short")});
    EXPECT_EQ(Real("steam_ugc_set_item_tags", {update, tags}), 1);
    RValue numbers = ArrayOf({Num(1), Num(2)});
    EXPECT_EQ(Real("steam_ugc_set_item_tags", {update, numbers}), 0);
    // A value that is not an array is answered with 0, just like an array without texts.
    EXPECT_EQ(Real("steam_ugc_set_item_tags", {update, Num(4)}), 0);
    RValue_Free(&tags);
    RValue_Free(&numbers);
    const double submitted = Real("steam_ugc_submit_item_update", {update, Str("first")});
    // Starting an item update takes no request id, because it answers directly. Creating and
    // submitting do, so their ids are neighbours.
    EXPECT_EQ(submitted, created + 1);
    EXPECT_EQ(std::string(log()), "CreateItem 480 0\nStartItemUpdate 480 4294967303\nSetItemTitle 8589934601 Level\n"
                                  "SetItemTags hard short\nSubmitItemUpdate 8589934601 first\n");

    const int map = DS_MapCreate();
    // Reads a key from the map as text. The key is freed after the lookup, but the entry belongs
    // to the map and stays valid. Numbers are printed with six decimals, so 40 reads 40.000000.
    auto value = [&](const char* key) {
        RValue k = Str(key);
        CDS_MapEntry* e = DS_MapGetById(map)->Find(&k);
        RValue_Free(&k);
        if (e == nullptr) return std::string("<none>");
        const char* text = RValue_StringPtr(&e->m_value);
        return text != nullptr ? std::string(text) : std::to_string(RValue_ToReal(&e->m_value));
    };
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {update, Num(map)}), 1);
    EXPECT_EQ(value("status_string"), "unknown");
    EXPECT_EQ(value("bytes_total"), "40.000000");
    EXPECT_EQ(Real("steam_ugc_get_item_update_progress", {RValue_Int64(3), Num(map)}), 1);
    EXPECT_EQ(value("status_string"), "UploadingContent");

    const double subscribed = Real("steam_ugc_subscribe_item", {RValue_Int64(12)});
    const double failed = Real("steam_ugc_subscribe_item", {RValue_Int64(13)});
    Frame();
    // One frame answers all four requests: the creation, the submission and the two subscriptions.
    ASSERT_EQ(events.size(), 4u);
    // Type and id together make the key, so the two subscriptions do not overwrite each other and
    // the order of arrival does not matter.
    std::map<std::string, std::map<std::string, std::string>> byType;
    for (const auto& e : events) byType[e.second.at("event_type") + e.second.at("id")] = e.second;
    const std::map<std::string, std::string> create = {{"id", std::to_string(int(created))},
                                                       {"event_type", "ugc_create_item"},
                                                       {"result", "1"},
                                                       {"legal_agreement_required", "1"},
                                                       {"published_file_id", "int64:4294967303"}};
    EXPECT_EQ(byType["ugc_create_item" + std::to_string(int(created))], create);
    EXPECT_EQ(byType["ugc_update_item" + std::to_string(int(submitted))].at("result"), "2");
    EXPECT_EQ(byType["ugc_subscribe_item" + std::to_string(int(subscribed))].at("published_file_id"), "int64:12");
    EXPECT_EQ(byType["ugc_subscribe_item" + std::to_string(int(failed))].at("result"), "0") << "an I/O failure";

    // The library's own subscription events, for this app only.
    events.clear();
    // Each record is an item id followed by an app id. The second belongs to app 481, not to the
    // running 480, and must give no event.
    RemoteStoragePublishedFileSubscribed_t mine{21, 480}, other{22, 481};
    raise(1321, &mine, sizeof mine);
    raise(1321, &other, sizeof other);
    Frame();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.at("event_type"), "ugc_item_subscribed");
    EXPECT_EQ(events[0].second.at("published_file_id"), "int64:21");

    const int list = DS_ListCreate();
    EXPECT_EQ(Real("steam_ugc_num_subscribed_items", {}), 1);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {Num(list)}), 1);
    ASSERT_EQ(DS_FindList(list)->Size(), 1);
    EXPECT_EQ(DS_FindList(list)->GetElement(0)->Kind(), RValueKind::Int64);
    EXPECT_EQ(DS_FindList(list)->GetElement(0)->v64, 5);
    subscribed_(0);
    EXPECT_EQ(Real("steam_ugc_get_subscribed_items", {Num(list)}), 0);
    // The list is emptied before it is filled, so the item from the previous call does not stay
    // behind when there are no subscriptions.
    EXPECT_EQ(DS_FindList(list)->Size(), 0);
}

TEST_F(StartedStoreTest, WorkshopQueriesDetailsAndDownloads)
{
    Start();
    RValue user = Call("steam_ugc_create_query_user", {Num(1), Num(2), Num(3), Num(4)});
    RValue all = Call("steam_ugc_create_query_all", {Num(5), Num(6), Num(7)});
    RValue full = Call("steam_ugc_create_query_user_ex", {Num(1), Num(2), Num(3), Num(4), Num(88), Num(9), Num(10)});
    EXPECT_EQ(full.Kind(), RValueKind::Int64);
    // The short forms fill in what the script leaves out: the logged-on account 11259375, 0 and
    // the running app 480. The long form takes 88, 9 and 10 in those places. The script's fourth
    // argument goes last in both.
    EXPECT_EQ(std::string(log()), "CreateQueryUser 11259375 1 2 3 0 480 4\nCreateQueryAll 5 6 0 480 7\n"
                                  "CreateQueryUser 88 1 2 3 9 10 4\n");
    EXPECT_EQ(Real("steam_ugc_query_add_required_tag", {user, Str("hard")}), 1);
    EXPECT_EQ(Real("steam_ugc_query_add_excluded_tag", {user, Str("")}), 0);
    EXPECT_EQ(Real("steam_ugc_query_set_match_any_tag", {user, Num(2)}), 1) << "any non-zero is true";
    EXPECT_EQ(Real("steam_ugc_query_set_return_total_only", {user, Num(0)}), 0);
    const double good = Real("steam_ugc_send_query", {user});
    const double bad = Real("steam_ugc_send_query", {all});
    const double details = Real("steam_ugc_request_item_details", {RValue_Int64(50), Num(60)});
    const double download = Real("steam_ugc_download", {RValue_Int64(77), Str("maps/one.dat")});
    Frame();
    // A query is released once its answer was handled, whether it succeeded or failed. The third
    // query was not sent, so no release appears for it.
    EXPECT_EQ(std::string(log()), "UGCDownloadToLocation 77 maps/one.dat 0\nRunCallbacks\nReleaseQuery 12884901889\n"
                                  "ReleaseQuery 12884901890\n");
    std::map<int, std::map<std::string, std::string>> byId;
    for (const auto& e : events) byId[std::stoi(e.second.at("id"))] = e.second;
    ASSERT_EQ(byId.size(), 4u);
    const auto& found = byId[int(good)];
    EXPECT_EQ(found.at("event_type"), "ugc_query");
    EXPECT_EQ(found.at("num_results"), "2");
    // The total counts all matching items, while the number of results is what this answer holds:
    // 2 out of 7.
    EXPECT_EQ(found.at("total_matching"), "7");
    EXPECT_EQ(found.at("cached_data"), "1");
    EXPECT_EQ(found.at("ugc_query_handle"), "int64:12884901889");
    // A title without an end in its field is read no further than the field.
    EXPECT_EQ(found.at("results_list"), "list [Item 40 27] [" + std::string(129, 'x') + " 27]");
    // A failed query carries its counts and no results.
    const auto& failed = byId[int(bad)];
    EXPECT_EQ(failed.at("result"), "16");
    EXPECT_EQ(failed.at("num_results"), "0");
    EXPECT_EQ(failed.count("results_list"), 0u);
    // A refused details request gives an event with just these four keys, so game code must check
    // the result before reading item fields.
    const std::map<std::string, std::string> refused = {{"id", std::to_string(int(details))},
                                                        {"event_type", "ugc_item_details"},
                                                        {"result", "9"},
                                                        {"cached_data", "0"}};
    EXPECT_EQ(byId[int(details)], refused);
    // The download lands in the save area under the game's name.
    EXPECT_EQ(byId[int(download)].at("dest_filename"), "maps/one.dat");
    EXPECT_EQ(byId[int(download)].at("original_filename"), "orig.dat");
    EXPECT_EQ(byId[int(download)].at("ugc_handle"), "int64:77");
    RValue_Free(&user);
    RValue_Free(&all);
}

TEST_F(StartedStoreTest, InstalledItemsAreOpenedToTheFileFunctions)
{
    const std::string items = folder + "items";
    fs::create_directories(items);
    // The folder has to exist and be known to the library before the start, because the start
    // itself opens the folders of subscribed items.
    itemFolder(items.c_str());
    LoadSave_Reset();
    // The subscribed item is opened at start-up.
    Start();
    EXPECT_NE(g_debug.find("Adding Workshop Item to whitelist: " + items + "\n"), std::string::npos);
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave_ListHead(LoadSaveList::Write), items + "/level.txt"));
    // A folder already open prints nothing; a legacy item opens its file's folder.
    g_debug.clear();
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {RValue_Int64(5), Num(-1)}), 1);
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {RValue_Int64(6), Num(-1)}), 1);
    // Item 6 leads to a folder that is already open, so it prints nothing either. Both calls
    // answer 1 although no valid map was given.
    EXPECT_EQ(g_debug, "");
    EXPECT_EQ(Real("steam_ugc_get_item_install_info", {RValue_Int64(9), Num(-1)}), 0);

    const int map = DS_MapCreate();
    EXPECT_EQ(Real("steam_ugc_get_item_update_info", {RValue_Int64(5), Num(map)}), 1);
    std::map<std::string, std::string> seen;
    CDS_Map* m = DS_MapGetById(map);
    // Steps through the map by key and shortens each number to an integer, which is enough for
    // flags and byte counts.
    for (CDS_MapEntry* e = m->FindFirst(); e != nullptr; e = m->FindNext(&e->m_key))
        seen[RValue_StringPtr(&e->m_key)] = std::to_string(int(RValue_ToReal(&e->m_value)));
    const std::map<std::string, std::string> expected = {
        {"needs_update", "1"}, {"is_downloading", "0"},      {"bytes_downloaded", "3"}, {"bytes_total", "9"},
        {"is_legacy", "0"},    {"is_download_pending", "0"}, {"is_installed", "1"}};
    EXPECT_EQ(seen, expected);

    // The library's installed event opens the folder and tells game code.
    LoadSave_Reset();
    // The record is the app id followed by the item id. The open folders were reset just before,
    // so the message below comes from this event and not from the start.
    ItemInstalled_t installed{480, 5};
    raise(3405, &installed, sizeof installed);
    Frame();
    EXPECT_NE(g_debug.find("SteamUGC - an item was installed (5)\nAdding Workshop Item to whitelist: "),
              std::string::npos);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.at("event_type"), "ugc_item_installed");

    // Content and preview are looked for in the save area and the game's files.
    g_debug.clear();
    EXPECT_EQ(Real("steam_ugc_set_item_content", {RValue_Int64(1), Str("nofolder")}), 0);
    EXPECT_EQ(Real("steam_ugc_set_item_preview", {RValue_Int64(1), Str("nofile.png")}), 0);
    EXPECT_NE(g_debug.find("ERROR:failed to find content directory nofolder\n"), std::string::npos);
    EXPECT_NE(g_debug.find("ERROR:failed to find preview file nofile.png\n"), std::string::npos);
    // Closes the folders opened here, because the temporary folder is deleted afterwards and the
    // fixtures do not reset this list.
    LoadSave_Reset();
}

}  // namespace
