// A small game of every asset kind the resource built-ins reach, run through
// the whole start-up in the in-process harness, so that the built-ins are
// called through the gateway on the registries the loaders filled, as the
// compiled game calls them.
//
//   ResourceGame g;              // starts the game (newer model), the harness running
//   g.Real("sprite_get_width", {Num(g.sprA)});
//   g.TakeError();               // the last runtime error's message, cleared
//   g.Debug();                   // the debug console's text since the last ClearDebug
#pragma once

#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Functions/FunctionsFixture.h"
#include "support/Harness.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// What the test script scr_args saw on its last run.
struct ScriptCall
{
    int argc = -1;
    std::vector<double> numbers;  // each argument as a number (strings count 0)
    std::string lastText;         // the last String argument
};
extern ScriptCall g_LastScriptCall;

class ResourceGame : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

public:
    using F = FunctionsFixture;
    static RValue Num(double d) { return RValue_Real(d); }
    static RValue Str(const char* text) { return F::Str(text); }
    static RValue Call(const char* name, std::initializer_list<RValue> args) { return F::Call(name, args); }
    static double Real(const char* name, std::initializer_list<RValue> args) { return F::Real(name, args); }
    static std::string Text(const char* name, std::initializer_list<RValue> args) { return F::Text(name, args); }
    static std::string TakeError() { return F::TakeError(); }
    std::string Debug() const { return m_harness.Output(g_pDebugConsole); }
    std::string Output() const { return m_harness.Output(g_pOutputConsole); }
    void ClearDebug() { m_harness.ClearCaptured(); }

    // Asset indexes of the game.
    static constexpr int kSprA = 0;       // "spr_a": 16 x 12, origin (8, 6), 2 frames
    static constexpr int kSprShared = 1;  // "shared": also an object's name
    static constexpr int kObjA = 0;       // "o_a"
    static constexpr int kObjShared = 1;  // "shared"
    static constexpr int kObjB = 2;       // "o_b"
    static constexpr int kRoomA = 0;      // "rm_a"
    static constexpr int kRoomBoth = 1;   // "both": also a script's name
    static constexpr int kScrArgs = 0;    // "scr_args"
    static constexpr int kScrBoth = 1;    // "both"
    static constexpr int kTileset = 0;    // "ts_wall"
    // The texture group "grp" holds the game's one texture page, both sprites
    // and the tile set.

    // Where a file the game writes under `name` lands (the save area).
    static std::string SavedFile(const char* name);

    Harness m_harness;
    std::string m_root;
    std::string m_oldXdg;
    bool m_hadXdg = false;
};
