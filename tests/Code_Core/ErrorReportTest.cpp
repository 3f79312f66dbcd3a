/*
 * Checks how runtime errors are reported: the text built from the current event and the trace
 * stack, where it is sent, and whether the game goes on. The fixture resets the global error
 * state, then routes console output into a string through a tap and captures stderr. Tests set
 * globals such as the event type or the headless switch, raise an error, and compare the stored
 * text, the console output and the quit flags. The globals must be set after the reset and before
 * the error is raised. The closing tests need no fixture: they cover an error before the game
 * runs, dialog text formatting and the growing stream console.
 */
#include "Base/Globals.h"
#include "Code/Code_Error.h"
#include "Code/TraceFrame.h"
#include "Debug/Console.h"
#include "Object/Object_Event.h"
#include "Run/Run.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// SetUp stores this in NewRoomCode, so finding it there afterwards proves that the error asked for
// no room change.
constexpr int32_t kNoRoomChange = -1;
constexpr int32_t kQuitAfterError = -400;

struct Captured
{
    std::string output;
};

// The tap is told which console wrote, and text for any console but the output one is dropped. The
// user pointer is the fixture's Captured, as given to Console_SetTap.
void Tap(const tagIConsole* console, const char* text, void* user)
{
    if (console == g_pOutputConsole) static_cast<Captured*>(user)->output += text;
}

// Both rules must match the report's own width exactly, since whole reports are compared.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

// A running game, headless (the report goes to stderr), output console captured.
struct ErrorReport : ::testing::Test
{
    Captured captured;
    void SetUp() override
    {
        Error_Reset();
        g_bGameRunning = true;
        g_bHeadless = true;
        g_ExitCode = 0;
        NewRoomCode = kNoRoomChange;
        Object_EventState.currentType = ev_step;
        Object_EventState.currentNumber = ev_step_normal;
        Object_EventState.currentObject = -1;
        Console_SetTap(Tap, &captured);
        ::testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        ::testing::internal::GetCapturedStderr();
        // The tap holds a pointer to a member of this fixture, so it has to go before the fixture
        // does.
        Console_SetTap(nullptr, nullptr);
        // Trace frames live on the stack of the test that pushed them, so the head must not
        // outlast it.
        g_pTraceHead = nullptr;
        Error_Reset();
    }
};

// Compiled functions nest scr_outer -> scr_middle -> a built-in -> scr_inner; the
// innermost raises the error.
void Inner()
{
    TraceFrame frame{g_pTraceHead, "tsl_Script_scr_inner", 10};
    g_pTraceHead = &frame;
    Error_Runtime("Division by %s in %d", "zero", 7);
    // Error_Runtime returns even after a fatal error, so every function here still pops its own
    // frame. The game's end is requested through NewRoomCode and the exit code.
    g_pTraceHead = frame.pPrev;
}
void Builtin()
{
    TraceFrame frame{g_pTraceHead, "array_length", -1};
    g_pTraceHead = &frame;
    Inner();
    g_pTraceHead = frame.pPrev;
}
void Middle()
{
    TraceFrame frame{g_pTraceHead, "tsl_Script_scr_middle", 0};
    g_pTraceHead = &frame;
    Builtin();
    g_pTraceHead = frame.pPrev;
}

TEST_F(ErrorReport, NestedCallsAreListedInnermostFirstAndTheGameEndsWithExitCode1)
{
    TraceFrame outer{nullptr, "tsl_Object_o_hero_Step_0", 3};
    g_pTraceHead = &outer;
    Middle();
    g_pTraceHead = nullptr;

    const std::string report = kHashes + "\n" +
                               "FATAL ERROR in\naction number 1\nof  Step Event0\nfor object <undefined>:\n\n\n"
                               "Division by zero in 7\n" +
                               kHashes + "\n" + kDashes + "\n" +
                               "called from - tsl_Script_scr_inner (line 10)\n"
                               "called from - array_length\n"
                               "called from - tsl_Script_scr_middle (line 0)\n"
                               "called from - tsl_Object_o_hero_Step_0 (line 3)\n";
    // The prefix and the final line end belong to the console output alone; the stored report has
    // neither.
    EXPECT_EQ(captured.output, "ERROR!!! :: " + report + "\n");
    EXPECT_EQ(std::string(Error_GetLast()), report);
    EXPECT_EQ(std::string(Error_GetLastMessage()), "Division by zero in 7");
    EXPECT_TRUE(g_bErrorOccurred);
    EXPECT_TRUE(g_bQuittingAfterError);
    EXPECT_EQ(NewRoomCode, kQuitAfterError);
    EXPECT_EQ(g_ExitCode, 1);

    // A second error before the frame ends is not reported.
    captured.output.clear();
    Error_Runtime("second");
    EXPECT_EQ(captured.output, "");
    EXPECT_EQ(std::string(Error_GetLast()), report);
}

TEST_F(ErrorReport, HeaderNamesWhereTheErrorHappened)
{
    struct Case
    {
        int type;
        int number;
        // Counted from 0, while the header counts from 1: action 1 gives "action number 2".
        int action;
        const char* header;
    };
    const Case cases[] = {
        {ev_alarm, 3, 0,
         "FATAL ERROR in\naction number 1\nof Alarm Event for alarm 3\nfor object <undefined>:\n\n\nmsg\n"},
        {ev_keyboard, 37, 1,
         "FATAL ERROR in\naction number 2\nof Keyboard Event for <Left> Key\nfor object <undefined>:\n\n\nmsg\n"},
        {ev_other, 63, 0,
         "FATAL ERROR in\naction number 1\nof Async Event: Dialog\nfor object <undefined>:\n\n\nmsg\n"},
        {ev_other, 12, 0,
         "FATAL ERROR in\naction number 1\nof Other Event: User Defined 2\nfor object <undefined>:\n\n\nmsg\n"},
        {ev_mouse, 22, 0,
         "FATAL ERROR in\naction number 1\nof Mouse Event for Joystick 1 Button 2\nfor object <undefined>:\n\n\nmsg\n"},
        {ev_cleanup, 0, 0, "FATAL ERROR in\naction number 1\nof <Unknown Event>\nfor object <undefined>:\n\n\nmsg\n"},
        {kTimelineEventType, 30, 0,
         "FATAL ERROR in\naction number 1\nat time step30\nof time line <undefined>:\n\n\nmsg\n"},
        {-2, 0, 0, "FATAL FATAL ERROR in Room Creation Code for room <undefined>\n\n\nmsg\n\n"},
        {-1, 0, 0, "FATAL ERROR\n\n\nmsg\n\n"},
    };
    for (const Case& c : cases) {
        // A fatal error blocks later reports until a reset, so each case starts with one. The
        // flags and event fields follow it, as in SetUp.
        Error_Reset();
        g_bHeadless = true;
        g_bGameRunning = true;
        Object_EventState.currentType = c.type;
        Object_EventState.currentNumber = c.number;
        g_CurrentActionIndex = c.action;
        Error_ReportRuntime("msg", true);
        const std::string expected = kHashes + "\n" + c.header + kHashes + "\n" + kDashes + "\n";
        EXPECT_EQ(std::string(Error_GetLast()), expected) << c.type << " " << c.number;
    }

    Error_Reset();
    g_bHeadless = true;
    // Type -1 alone would give the bare "FATAL ERROR" header of the last case above; the shader
    // name replaces it with the compilation header.
    Object_EventState.currentType = -1;
    g_pCompilingShaderName = "sh_glow";
    g_bCompilingFragmentShader = true;
    Error_ReportRuntime("bad uniform", true);
    EXPECT_EQ(std::string(Error_GetLast()),
              kHashes + "\nFATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nbad uniform\n\n" +
                  kHashes + "\n" + kDashes + "\n");
}

TEST_F(ErrorReport, NonFatalErrorKeepsTheGameRunning)
{
    // Error_Show takes finished text, so no header or rules are added, and the last report and
    // last message are the same.
    Error_Show("just a warning", false);
    EXPECT_EQ(captured.output, "ERROR!!! :: just a warning\n");
    EXPECT_EQ(std::string(Error_GetLast()), "just a warning");
    EXPECT_EQ(std::string(Error_GetLastMessage()), "just a warning");
    EXPECT_TRUE(g_bErrorOccurred);
    EXPECT_FALSE(g_bQuittingAfterError);
    EXPECT_EQ(NewRoomCode, kNoRoomChange);
    EXPECT_EQ(g_ExitCode, 0);

    // The game option makes every error abort.
    g_bAbortOnAllErrors = true;
    // The warning before it does not block this error, unlike a fatal one, after which a second is
    // dropped.
    Error_Show("now fatal", false);
    EXPECT_TRUE(g_bQuittingAfterError);
    EXPECT_EQ(NewRoomCode, kQuitAfterError);
    EXPECT_EQ(g_ExitCode, 1);
}

TEST_F(ErrorReport, NoErrorsSwitchSkipsTheDialogButStillReportsAndAborts)
{
    g_bHeadless = false;
    g_bShowErrors = false;
    Error_Show("fatal text", true);
    EXPECT_EQ(captured.output, "ERROR!!! :: fatal text\n");
    EXPECT_EQ(NewRoomCode, kQuitAfterError);
    // Reading the capture also ends it. A new one is started below because TearDown reads it
    // again.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("fatal text"), std::string::npos);
    ::testing::internal::CaptureStderr();
}

TEST_F(ErrorReport, WithoutADisplayTheDialogGoesToStderrAndContinuesWhenAllowed)
{
    g_bHeadless = false;  // dialogs on, but no display in the test run
    Error_Show("line one\tx", false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The tab becomes a fixed run of spaces, not a jump to a tab stop: eight characters precede it
    // here and one in the ErrorDialogText test, yet the run is equal.
    EXPECT_NE(err.find("line one       x"), std::string::npos);
    EXPECT_FALSE(g_bQuittingAfterError);
    ::testing::internal::CaptureStderr();
}

TEST_F(ErrorReport, SuppressedErrorsOnlyMarkThePendingFlag)
{
    g_bErrorsSuppressed = true;
    Error_Runtime("hidden %d", 1);
    EXPECT_TRUE(g_bErrorPending);
    EXPECT_EQ(captured.output, "");
    EXPECT_FALSE(g_bErrorOccurred);
    EXPECT_EQ(g_ExitCode, 0);
}

TEST_F(ErrorReport, LongMessagesAreCut)
{
    const std::string longText(5000, 'a');
    Error_Runtime("%s", longText.c_str());
    const std::string last = Error_GetLast();
    // Two checks are needed: this one would also match a longer run ending in a line end, and the
    // next rules that out. Together they fix the cut at 1023 characters.
    EXPECT_NE(last.find(std::string(1023, 'a') + "\n"), std::string::npos);
    EXPECT_EQ(last.find(std::string(1024, 'a')), std::string::npos);
}

TEST(ErrorReportDeathTest, ErrorBeforeTheGameRunsEndsTheProcessWithCode1)
{
    // The statement runs in a child process, so its exit and its changes to the globals do not
    // reach the other tests.
    EXPECT_EXIT(
        {
            Error_Reset();
            g_bHeadless = true;
            Error_Runtime("too early");
        },
        ::testing::ExitedWithCode(1), "");
}

TEST(ErrorDialogText, TabsLineEndsAndEmptyLines)
{
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    // Line-end characters are taken in pairs: "\r\n", "\n\n" and "\n\r" each give one "\r\n", so
    // the empty line in "c\n\nd" disappears while "\r\n\r\n" keeps its own.
    EXPECT_EQ(Error_FormatDialogText("a\tb\r\nc\n\nd"), rule + "a       b\r\nc\r\nd");
    EXPECT_EQ(Error_FormatDialogText("x\r\n\r\ny\n\r"), rule + "x\r\n\r\ny\r\n");
    EXPECT_EQ(Error_FormatDialogText(""), rule);
}

TEST(TErrStreamConsole, CollectsAndGrowsPastItsCapacity)
{
    TErrStreamConsole console;
    const std::string piece(10000, 'z');
    for (int i = 0; i < 15; ++i)
        console.Output("%s%d", piece.c_str(), i % 10);
    // Each piece is 10000 letters and one digit, so the first digit sits at index 10000, and the
    // last piece, i = 14, ends in 4.
    EXPECT_EQ(console.Length(), 15 * 10001);
    EXPECT_EQ(std::string(console.Text()).substr(10000, 1), "0");
    EXPECT_EQ(std::string(console.Text()).back(), '4');
}

}  // namespace
