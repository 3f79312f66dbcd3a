/*
 * Builds a small game image in memory, runs a headless game on it for a test and takes everything
 * down afterwards. The image's script entries point by index into the link table from Game(), and
 * GameLink hands that same table to the game, so a script called by name or index reaches a
 * routine here. What scr_args received is left in g_LastScriptCall for the test to read.
 */
#include "ResourceGame.h"

#include "Code/CompiledGameLink.h"
#include "Code/RValue.h"
#include "IO/LoadSave.h"
#include "game/kit/Kit.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Assets.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Texture.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

// Describes only the latest run of scr_args. A fresh ScriptCall has argc -1, which tells "nothing
// ran" apart from a run with 0 arguments.
ScriptCall g_LastScriptCall;

namespace {

// Records what it was given and answers the argument count times 1000. Given
// the text "fail quietly" it raises an error while errors are suppressed.
RValue& tsl_Script_scr_args(CInstance*, CInstance*, RValue& result, int argc, RValue** args)
{
    kit::TraceGuard trace("tsl_Script_scr_args");
    if (argc > 0 && args[0]->Kind() == RValueKind::String &&
        std::strcmp(RValue_StringPtr(args[0]), "fail quietly") == 0) {
        // Raised only around the one error, so the script runs on to its normal result and the
        // error stays pending for script_execute to report.
        g_bErrorsSuppressed = true;
        Error_Runtime("a quiet failure %d", 7);
        g_bErrorsSuppressed = false;
    }
    g_LastScriptCall = ScriptCall{};
    g_LastScriptCall.argc = argc;
    for (int i = 0; i < argc; ++i) {
        const RValue& a = *args[i];
        if (a.Kind() == RValueKind::String) {
            // Text takes a 0 so that positions in numbers still match the arguments: (1, 2,
            // "three") gives {1, 2, 0} with lastText "three".
            g_LastScriptCall.numbers.push_back(0);
            g_LastScriptCall.lastText = RValue_StringPtr(&a);
        } else {
            g_LastScriptCall.numbers.push_back(a.val);
        }
    }
    RValue_Free(&result);
    result = RValue_Real(argc * 1000.0);
    return result;
}

RValue& tsl_Script_both(CInstance*, CInstance*, RValue& result, int, RValue**)
{
    kit::TraceGuard trace("tsl_Script_both");
    RValue_Free(&result);
    RValue_MakeString(&result, "from both");
    return result;
}

// The table is built on the first call and shared from then on, so the indexes written by Image()
// match the rows the game is given.
kit::LinkTables& Game()
{
    static kit::LinkTables tables({
        kit::ScriptRow("tsl_Script_scr_args", tsl_Script_scr_args),
        kit::ScriptRow("tsl_Script_both", tsl_Script_both),
    });
    return tables;
}

CompiledGameLink* GameLink(CompiledGameLink* link) { return Game().Fill(link); }

std::vector<uint8_t> Image()
{
    using namespace datawin;
    // Two names are repeated across kinds for the lookup tests: "shared" is a sprite and an
    // object, "both" a room and a script. List order matters, as the texture group refers to
    // sprites by position.
    AssetSet set;
    SpriteAsset a;
    a.name = "spr_a";
    a.width = 16;
    a.height = 12;
    a.originX = 8;
    a.originY = 6;
    a.frames = {Shape{}, Shape{"disc", 0xFF00FF00u, 0}};
    SpriteAsset shared;
    shared.name = "shared";
    set.sprites = {a, shared};
    TilesetAsset tiles;
    tiles.name = "ts_wall";
    tiles.tiles = {Shape{}};
    set.tilesets = {tiles};
    ObjectAsset oa;
    oa.name = "o_a";
    oa.sprite = "spr_a";
    ObjectAsset os;
    os.name = "shared";
    ObjectAsset ob;
    ob.name = "o_b";
    set.objects = {oa, os, ob};
    RoomAsset ra;
    ra.name = "rm_a";
    ra.width = 320;
    ra.height = 200;
    RoomAsset rb;
    rb.name = "both";
    set.rooms = {ra, rb};

    DataWin w;
    Header h;
    h.gameName = "ResourceTest";
    h.roomOrder = {0, 1};
    AddHeader(w, h);
    AddOptions(w, Options());
    AddAssets(w, set);
    for (const std::string& tag : KnownTags()) {
        // These two chunks were already written above; a tag in neither group nor AssetTags() gets
        // an empty chunk unless it needs content below.
        if (tag == "GEN8" || tag == "OPTN") continue;
        bool written = false;
        for (const std::string& t : AssetTags())
            written = written || t == tag;
        if (written) continue;
        if (tag == "SCPT")
            AddScripts(
                w, {{"scr_args", Game().IndexOf("tsl_Script_scr_args")}, {"both", Game().IndexOf("tsl_Script_both")}});
        else if (tag == "TGIN")
            AddTextureGroups(w, {{"grp", {0}, {0, 1}, {}, {}, {0}}});  // the one page, both sprites, the tile set
        else
            AddEmpty(w, tag);
    }
    return w.Build();
}

}  // namespace

void ResourceGame::SetUp()
{
    // Reports of a headless game go to stderr.
    ::testing::internal::CaptureStderr();
    // The game's data file and its save area in a folder of the test's own.
    std::string patternText = TestTempPath("velocara-resources-XXXXXX");
    // mkdtemp replaces the X's in place, so it needs a writable buffer.
    char* pattern = patternText.data();
    m_root = mkdtemp(pattern);
    const char* old = std::getenv("XDG_DATA_HOME");
    // Kept apart from the value, so TearDown can unset a variable that was absent rather than set
    // it to empty text.
    m_hadXdg = old != nullptr;
    if (m_hadXdg) m_oldXdg = old;
    setenv("XDG_DATA_HOME", (m_root + "/share").c_str(), 1);
    m_harness.SetDataFolder(m_root);
    CompiledGameLink_SetSource(GameLink);
    g_LastScriptCall = ScriptCall{};
    // Without the sound device, whose messages would come at any time.
    ASSERT_TRUE(m_harness.StartGame(Image(), {"-noaudio"})) << m_harness.Output();
    // Startup messages are dropped so that a test's first TakeError() sees only its own errors.
    F::ForgetErrors();
    m_harness.ClearCaptured();
}

void ResourceGame::TearDown()
{
    F::ForgetErrors();
    // The game stops before its link source and folder go away.
    m_harness.Stop();
    CompiledGameLink_SetSource(nullptr);
    if (m_hadXdg)
        setenv("XDG_DATA_HOME", m_oldXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(m_root);
    ::testing::internal::GetCapturedStderr();
}

std::string ResourceGame::SavedFile(const char* name)
{
    std::string path;
    LoadSave_ResolveWritePath(path, name);
    return path;
}
