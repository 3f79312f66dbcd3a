// The sample game started headless in-process on the test clock, with a save
// area and a game folder of its own:
//
//   GameHarness g;                              // temporary folders, save area set
//   g.WriteSave("languageset.ini", "...");      // files the game will find
//   ASSERT_TRUE(g.Start());                     // data.win of the build, the compiled game
//   g.Frames(3);                                // three frames
//   g.Input(0).keysDown = {vk_right};           // keys held in the next frame
//   g.GlobalReal("difficulty"); g.Global("jhis");   // the game's globals
//   g.InstanceReal(obj::o_hevendor, "paused");
//   g.Pixels(&w, &h);                           // the last frame as drawn
#pragma once

#include "support/Harness.h"

#include "Code/RValue.h"

#include <initializer_list>

class CInstance;

#include <string>
#include <vector>

class GameHarness
{
public:
    GameHarness();
    ~GameHarness();
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    // Starts the build's sample game; false when the start-up failed (Output tells why).
    bool Start(const std::vector<std::string>& extraArgs = {});
    // Another data file for Start to read in place of the build's sample data.
    void SetDataFile(std::string path) { m_dataFile = std::move(path); }
    // Ends the game (its end events run); the folders stay until the harness goes.
    int Stop() { return m_harness.Stop(); }
    int Frames(int n) { return m_harness.RunFrames(n); }
    HarnessInput& Input(int ahead) { return m_harness.Input(ahead); }
    Harness& Engine() { return m_harness; }
    std::string Output() const { return m_harness.Output(); }

    // A global variable of the game (null when the game never named it).
    const RValue* Global(const char* name) const;
    double GlobalReal(const char* name) const;
    std::string GlobalText(const char* name) const;
    // Marks every story flag as raised, so no story dialogue or banner opens in
    // the rooms a test visits for something else.
    void RaiseStoryFlags() const;
    // A variable of the first instance of an object (0 when there is none).
    double InstanceReal(int object, const char* name) const;
    int InstanceCount(int object) const;
    int Room() const;
    std::string Caption() const;
    // The frame last drawn, RGBA8 with red in the low byte, rows top-down.
    std::vector<uint32_t> Pixels(int* width, int* height) const;
    // The last frame at the game's size when the window shows it scaled up by a
    // whole factor (the saved window scale once the start-up has applied it).
    std::vector<uint32_t> ScaledPixels(int* width, int* height) const;

    // Files of the save area and of the game's folder.
    const std::string& SaveFolder() const { return m_save; }
    std::string ReadSave(const std::string& name) const;
    void WriteSave(const std::string& name, const std::string& text) const;
    void WriteGameFile(const std::string& name, const std::string& text) const;

    // Element [row, col] of an array value as a number, and the row counts.
    static double Cell(const RValue* array, int row, int col);
    static int Rows(const RValue* array);
    static int RowLength(const RValue* array, int row);

private:
    Harness m_harness;
    std::string m_root, m_game, m_save, m_oldXdg;
    std::string m_dataFile = VELOCARA_BINARY_DIR "/data.win";
    bool m_hadXdg = false;
};

// A built-in called through the gateway by name, as game code calls it (the
// result is the caller's to free).
RValue GameBuiltin(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr);
double GameBuiltinReal(const char* name, std::initializer_list<RValue> args, CInstance* self = nullptr);
// The first instance of an object, null when there is none.
CInstance* GameInstance(int object);
// Room 2 rolls the credits; a test that uses it as a quiet room sets them aside
// (deactivated: they neither draw nor read the keys, and leave no wipe behind).
void SetAsideCredits();
// The keys held in each step of a shipped level's recording,
// game/data/levels/LEVEL.keys: lines of "STEPS KEYS" (L left, R right, J jump,
// C crouch, - none; "#" starts a comment). Empty when the level has none.
// With a difficulty (0 Radius to 3 Growth), the level's recording for that
// mode, LEVEL.radius.keys and so on, where the level has one of its own: a
// route that vanishing blocks or the checkpoints' absence change.
std::vector<std::vector<int>> LevelRecording(const std::string& level, int difficulty = -1);
// The file name part of a difficulty's own recording: "radius", "contact",
// "vanish", "growth"; empty for any other value.
std::string DifficultyFileName(int difficulty);
