// The interaction family's dialog, high-score and splash built-ins: modal and
// asynchronous message, question and input dialogs, the ten-entry high-score
// table, and splash screens (which show nothing on this platform).
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Debug/Debug_NetworkInterface.h"
#include "Debug/InputQuery.h"
#include "Function/Function_Interaction.h"
#include "Function/Function_Internal.h"
#include "Function/Function_String.h"
#include "Graphics/Graphics_Text.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Run/Run_Score.h"
#include "Support/Support_FileM.h"
#include "Support/Support_Various.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The text of a dialog: any value as text, then "#" as a line break ("\#" a "#").
std::string DialogText(const RValue* v)
{
    // The conversion to line breaks edits a C string in place, so it is given a terminated copy it
    // can write to.
    std::string text = Value_ToText(v);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Support_HashToNewline(buffer.data());
    // Built from the pointer and not from the vector's size, so the length is measured again after
    // the edit. Text after an embedded zero byte is dropped.
    return std::string(buffer.data());
}

// Points into the live caption string, so it is meant for immediate use and must not be kept
// across a caption change.
const char* Caption() { return Window_CaptionText.c_str(); }

// A null argument becomes an empty string, since building a std::string from null is undefined.
// The result is a copy, which the caller can hold while it reads further arguments.
std::string StringArg(const RValue* args, int index)
{
    const char* t = KTGetString(args, index);
    return t ? t : "";
}

// A modal dialog keeps the debugger link served while it waits; the message
// dialogs also tell the debugger they are up.
class DialogBracket
{
public:
    // Does nothing without a connected debugger. The announcement is queued before the dialog
    // thread starts, and m_started records that the destructor has something to stop.
    explicit DialogBracket(bool announce)
    {
        if (!Debug_IsConnected()) return;
        if (announce && Debug_QueuesMessages()) Debug_QueueMessage(1, "Show modal dialog");
        Debug_StartDialogThread();
        m_started = true;
    }
    ~DialogBracket()
    {
        // Tests the flag and not the connection, so a debugger that connects or drops out while
        // the dialog is up cannot unbalance the start and stop calls.
        if (m_started) Debug_StopDialogThread();
    }
    DialogBracket(const DialogBracket&) = delete;
    DialogBracket& operator=(const DialogBracket&) = delete;

private:
    bool m_started = false;
};

// The inner block ends the bracket as soon as the box closes, so the dialog thread is stopped
// before IO_Clear runs. The built-in stores no result of its own.
BUILTIN(F_ShowMessage)
{
    const std::string text = DialogText(&args[0]);
    {
        DialogBracket bracket(true);
        Support_ShowMessageBox(text.c_str());
    }
    IO_Clear();
}

BUILTIN(F_ShowQuestion)
{
    const std::string text = DialogText(&args[0]);
    // Declared outside the block because the answer must outlive the bracket, which is closed
    // before the result is stored.
    bool yes = false;
    {
        DialogBracket bracket(true);
        yes = InputQuery_ShowQuestion(Caption(), text.c_str());
    }
    Result_Real(result, yes ? 1.0 : 0.0);
    IO_Clear();
}

// The result is written only when the dialog is confirmed; a cancelled one leaves it as the caller
// set it up. The answer is parsed as a real and not cut to an integer: "12.5" gives 12.5, and text
// with no leading number gives 0.
BUILTIN(F_GetInteger)
{
    const std::string prompt = StringArg(args, 0);
    std::string answer;
    // Not announced to the debugger, unlike the message and question dialogs. With no inner block
    // the bracket lasts until the function returns, IO_Clear included.
    DialogBracket bracket(false);
    // The temporary default text lives until the whole condition has been evaluated, so its
    // pointer stays valid for the length of the dialog. Only the default has "#" turned into line
    // breaks here; the prompt is passed as given.
    if (InputQuery_Show(Caption(), prompt.c_str(), DialogText(&args[1]).c_str(), answer))
        Result_Real(result, std::strtod(answer.c_str(), nullptr));
    IO_Clear();
}

BUILTIN(F_GetString)
{
    const std::string prompt = StringArg(args, 0);
    std::string answer;
    DialogBracket bracket(false);
    // Cancelling gives an empty string, whatever the dialog may have left in answer. A script
    // therefore cannot tell a cancelled dialog from a confirmed empty one.
    if (!InputQuery_Show(Caption(), prompt.c_str(), DialogText(&args[1]).c_str(), answer)) answer.clear();
    RValue_MakeString(&result, answer.c_str());
    IO_Clear();
}

// Starts the dialog and returns the number InputQuery gives for it. There is no DialogBracket,
// since this call does not stay to wait for the answer.
BUILTIN(F_ShowMessageAsync)
{
    Result_Real(result, InputQuery_StartMessageAsync(Caption(), DialogText(&args[0]).c_str()));
    IO_Clear();
}

BUILTIN(F_ShowQuestionAsync)
{
    Result_Real(result, InputQuery_StartQuestionAsync(Caption(), DialogText(&args[0]).c_str()));
    IO_Clear();
}

// Registered for both get_string_async and get_integer_async, so the two names behave alike and
// nothing here turns the answer into a number. Unlike the message and question forms it does not
// call IO_Clear.
BUILTIN(F_GetStringAsync)
{
    const std::string prompt = StringArg(args, 0);
    Result_Real(result, InputQuery_StartAsync(Caption(), prompt.c_str(), DialogText(&args[1]).c_str()));
}

// Neither text goes through DialogText, so a "#" in a name or password is passed on unchanged.
BUILTIN(F_GetLoginAsync)
{
    const std::string user = StringArg(args, 0);
    std::string password = StringArg(args, 1);
    Result_Real(result, InputQuery_StartLoginAsync(user.c_str(), password.c_str()));
}

// ---- High scores ----------------------------------------------------------------------

BUILTIN(F_HighscoreAdd)
{
    const std::string name = StringArg(args, 0);
    HighScore_Add(name.c_str(), KTGetInt32(args, 1));
}
// The entry is stored under the fixed name "DEFAULT", not under HighScore_Table.defaultName. The
// game's score is a real and loses its fraction on the way to int32.
BUILTIN(F_HighscoreAddCurrent)
{
    HighScore_Add("DEFAULT", Real_TruncInt32(g_GameState.score));
    IO_Clear();
}
BUILTIN(F_HighscoreClear) { HighScore_Clear(); }
BUILTIN(F_HighscoreValue) { Result_Real(result, HighScore_GetValue(KTGetInt32(args, 0))); }
// Places start at 1, as F_DrawHighscore uses them. A place for which the table returns a null name
// gives an empty string.
BUILTIN(F_HighscoreName)
{
    const char* name = HighScore_GetName(KTGetInt32(args, 0));
    RValue_MakeString(&result, name ? name : "");
}
// The three texts are copied into the shared table settings and stay there until they are set
// again.
BUILTIN(F_HighscoreSetStrings)
{
    HighScore_Table.caption = StringArg(args, 0);
    HighScore_Table.defaultName = StringArg(args, 1);
    HighScore_Table.escapeText = StringArg(args, 2);
}
BUILTIN(F_HighscoreSetBackground) { HighScore_Table.background = KTGetInt32(args, 0); }
BUILTIN(F_HighscoreSetBorder) { HighScore_Table.border = KTGetBool(args, 0); }
// The casts keep the bit pattern, so a negative script number such as -1 becomes 0xFFFFFFFF and is
// not rejected.
BUILTIN(F_HighscoreSetColors)
{
    HighScore_Table.backColour = uint32_t(KTGetInt32(args, 0));
    HighScore_Table.newColour = uint32_t(KTGetInt32(args, 1));
    HighScore_Table.otherColour = uint32_t(KTGetInt32(args, 2));
}
BUILTIN(F_HighscoreSetFont)
{
    // The style is not read.
    HighScore_Table.fontName = StringArg(args, 0);
    HighScore_Table.fontSize = KTGetInt32(args, 1);
}
BUILTIN(F_HighscoreShow)
{
    HighScore_Show();
    IO_Clear();
}
// Argument 0 is not read. The other six overwrite the same settings the separate setters use and
// are not restored, so a later highscore_show still uses them. The background colour is left as it
// was.
BUILTIN(F_HighscoreShowExt)
{
    HighScore_Table.background = KTGetInt32(args, 1);
    HighScore_Table.border = KTGetBool(args, 2);
    HighScore_Table.newColour = uint32_t(KTGetInt32(args, 3));
    HighScore_Table.otherColour = uint32_t(KTGetInt32(args, 4));
    HighScore_Table.fontName = StringArg(args, 5);
    HighScore_Table.fontSize = KTGetInt32(args, 6);
    HighScore_Show();
    IO_Clear();
}
// Draws the names from the left edge x1 and the scores against the right edge x2, one row per
// place. With ten entries, y1 = 100 and y2 = 300 the step is 20, so the rows start at 100, 120 and
// so on to 280; y2 itself is never a row. The division drops any remainder, and a y2 above y1
// makes the rows run upward.
BUILTIN(F_DrawHighscore)
{
    const int x1 = KTGetInt32(args, 0), y1 = KTGetInt32(args, 1);
    const int x2 = KTGetInt32(args, 2), y2 = KTGetInt32(args, 3);
    // 64-bit sums: corners at the far ends of the int range must not wrap.
    const int64_t step = (int64_t(y2) - y1) / kHighScoreEntries;
    for (int p = 1; p <= kHighScoreEntries; ++p) {
        const float y = float(y1 + (p - 1) * step);
        // The name is fetched anew for each row, and a null one is drawn as empty text so the row
        // keeps its place.
        const char* name = HighScore_GetName(p);
        Text_Draw(float(x1), y, name ? name : "", -1, -1);
        char score[256];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(p));
        // Subtracting the measured width makes the score end at x2. It is done in 64 bits because
        // x2 may lie near the low end of the int range.
        Text_Draw(float(int64_t(x2) - Text_Width(score, -1)), y, score, -1, -1);
    }
}

// ---- Splash screens -------------------------------------------------------------------

BUILTIN(F_SplashSetCaption) { Splash_Settings.caption = StringArg(args, 0); }
// The splash setters only store into Splash_Settings and display nothing. The values persist from
// one show call to the next, so a script sets them before calling a splash_show built-in.
BUILTIN(F_SplashSetFullscreen) { Splash_Settings.fullScreen = KTGetBool(args, 0); }
BUILTIN(F_SplashSetBorder) { Splash_Settings.border = KTGetBool(args, 0); }
BUILTIN(F_SplashSetSize)
{
    Splash_Settings.width = KTGetInt32(args, 0);
    Splash_Settings.height = KTGetInt32(args, 1);
}
BUILTIN(F_SplashSetAdapt) { Splash_Settings.adapt = KTGetBool(args, 0); }
BUILTIN(F_SplashSetTop) { Splash_Settings.top = KTGetBool(args, 0); }
BUILTIN(F_SplashSetColor) { Splash_Settings.colour = uint32_t(KTGetInt32(args, 0)); }
BUILTIN(F_SplashSetMain) { Splash_Settings.main = KTGetBool(args, 0); }
BUILTIN(F_SplashSetScale) { Splash_Settings.scale = KTGetReal(args, 0); }
BUILTIN(F_SplashSetCursor) { Splash_Settings.cursor = KTGetBool(args, 0); }
BUILTIN(F_SplashSetInterrupt) { Splash_Settings.interrupt = KTGetBool(args, 0); }
BUILTIN(F_SplashSetStopKey) { Splash_Settings.stopKey = KTGetBool(args, 0); }
BUILTIN(F_SplashSetStopMouse) { Splash_Settings.stopMouse = KTGetBool(args, 0); }

// Shared by splash_show_image and show_image. A failed show is reported with the flag false, the
// same flag that show_error takes from its script, and IO_Clear follows in either case.
void ShowImage()
{
    if (!Splash_ShowImage()) Error_ReportRuntime("Image file not found.", false);
    IO_Clear();
}
void ShowVideo()
{
    if (!Splash_ShowVideo()) Error_ReportRuntime("Video file not found (or name too long).", false);
    IO_Clear();
}
void ShowText()
{
    if (!Splash_ShowText()) Error_ReportRuntime("Text file not found.", false);
    IO_Clear();
}
// The older show forms choose full screen, and with it whether the game window stays.
void SetFull(const RValue* args)
{
    // Reads argument 1. The main setting is always the opposite: full screen on sets main to
    // false, which replaces anything splash_set_main stored earlier.
    Splash_Settings.fullScreen = KTGetBool(args, 1);
    Splash_Settings.main = !Splash_Settings.fullScreen;
}
// Uses the settings as they stand; none of the arguments is read in these three.
BUILTIN(F_SplashShowImage) { ShowImage(); }
BUILTIN(F_SplashShowVideo) { ShowVideo(); }
BUILTIN(F_SplashShowText) { ShowText(); }
BUILTIN(F_ShowImage)
{
    // Must run before the show, which works from Splash_Settings. The change stays in force
    // afterwards and affects later splash_show calls too.
    SetFull(args);
    ShowImage();
}
BUILTIN(F_ShowVideo)
{
    SetFull(args);
    ShowVideo();
}
BUILTIN(F_ShowText)
{
    SetFull(args);
    // The text form has one more argument, a colour, which goes into the same field as
    // splash_set_color.
    Splash_Settings.colour = uint32_t(KTGetInt32(args, 2));
    ShowText();
}

// ---- The error report and the older dialogs this platform does not offer --------------------

BUILTIN(F_ShowError)
{
    // The script's second argument is passed straight on as the report's flag. The debugger
    // message is queued only after the report call has returned.
    const std::string message = StringArg(args, 0);
    Error_ReportRuntime(message.c_str(), KTGetBool(args, 1));
    if (Debug_QueuesMessages()) Debug_QueueMessage(1, "Show error");
}

// Prints its text on the debug console; the result is given as a number, or
// left undefined when result < 0; clear asks for IO_Clear afterwards.
template <const char* const* text, int answer, bool clear>
void NotOffered(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The text is passed as data to a "%s" format, so a percent sign in it would not be read as a
    // conversion. It arrives as the address of a named constant because a string literal cannot be
    // a template argument.
    g_pDebugConsole->Output("%s", *text);
    if (answer >= 0) Result_Real(result, answer);
    if (clear) IO_Clear();
}
// The counterpart for built-ins whose result is a string: it gives an empty one and calls IO_Clear
// on every call, with no options for either.
template <const char* const* text>
void NotOfferedText(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    g_pDebugConsole->Output("%s", *text);
    RValue_MakeString(&result, "");
    IO_Clear();
}

// Any negative answer would have the same effect, as NotOffered only tests for answer >= 0.
constexpr int kUndefined = -1;
// Each text carries its own newline, since the "%s" format adds none. These must remain named
// objects with static storage, because the rows below use their addresses as template arguments.
const char* const kGetColor = "get_color(def) is not implemented\n";
const char* const kGetDirectory = "get_directory(dname) not implemented.\n";
const char* const kGetDirectoryAlt = "get_directory_alt(capt,root) not implemented.\n";
const char* const kShowMenu = "show_menu(str,default) not implemented.\n";
const char* const kShowMenuPos = "show_menu_pos(X,Y,str,default) not implemented.\n";
const char* const kShowMessageExt = "show_message_ext(str,but1,but2,but3) not impleneted\n";
const char* const kShowInfo = "show_info(str) not supported\n";
const char* const kLoadInfo = "load_info(str) not supported\n";
const char* const kMessageAlpha = "message_alpha(alpha) not impleneted\n";
const char* const kMessageBackground = "message_background(back) not impleneted\n";
const char* const kMessageButton = "message_button(spr) not impleneted\n";
const char* const kMessageButtonFont = "message_button_font(name,size,color,style) not impleneted\n";
const char* const kMessageCaption = "message_caption(show,str) not impleneted\n";
const char* const kMessageInputColor = "message_input_color(col) not impleneted\n";
const char* const kMessageInputFont = "message_input_font(name,size,color,style) not impleneted\n";
const char* const kMessageMouseColor = "message_mouse_color(col) not impleneted\n";
const char* const kMessagePosition = "message_position(x,y) not impleneted\n";
const char* const kMessageSize = "message_size(w,h)not impleneted\n";
const char* const kMessageTextFont = "message_text_font(name,size,color,style) not impleneted\n";

}  // namespace

// Each row ties a script name to its function and an argument count. The count includes arguments
// the function does not read, such as the single one of highscore_show.
void Dialog_RegisterBuiltins()
{
    FUNCTION_REGISTER("splash_set_caption", F_SplashSetCaption, 1);
    FUNCTION_REGISTER("splash_set_fullscreen", F_SplashSetFullscreen, 1);
    FUNCTION_REGISTER("splash_set_border", F_SplashSetBorder, 1);
    FUNCTION_REGISTER("splash_set_size", F_SplashSetSize, 2);
    FUNCTION_REGISTER("splash_set_adapt", F_SplashSetAdapt, 1);
    FUNCTION_REGISTER("splash_set_top", F_SplashSetTop, 1);
    FUNCTION_REGISTER("splash_set_color", F_SplashSetColor, 1);
    FUNCTION_REGISTER("splash_set_main", F_SplashSetMain, 1);
    FUNCTION_REGISTER("splash_set_scale", F_SplashSetScale, 1);
    FUNCTION_REGISTER("splash_set_cursor", F_SplashSetCursor, 1);
    FUNCTION_REGISTER("splash_set_interrupt", F_SplashSetInterrupt, 1);
    FUNCTION_REGISTER("splash_set_stop_key", F_SplashSetStopKey, 1);
    FUNCTION_REGISTER("splash_set_stop_mouse", F_SplashSetStopMouse, 1);
    FUNCTION_REGISTER("splash_show_video", F_SplashShowVideo, 2);
    FUNCTION_REGISTER("splash_show_image", F_SplashShowImage, 2);
    FUNCTION_REGISTER("splash_show_text", F_SplashShowText, 2);
    FUNCTION_REGISTER("show_image", F_ShowImage, 3);
    FUNCTION_REGISTER("show_video", F_ShowVideo, 3);
    FUNCTION_REGISTER("show_text", F_ShowText, 4);
    FUNCTION_REGISTER("show_message", F_ShowMessage, 1);
    FUNCTION_REGISTER("show_question", F_ShowQuestion, 1);
    FUNCTION_REGISTER("show_message_async", F_ShowMessageAsync, 1);
    FUNCTION_REGISTER("show_question_async", F_ShowQuestionAsync, 1);
    FUNCTION_REGISTER("show_error", F_ShowError, 2);
    // Registered by a direct call and not through the macro, because the commas between the
    // template arguments would be taken as separators of macro arguments. This one leaves the
    // result alone and clears input; load_info in the next row does the opposite, returning 0
    // without clearing.
    Function_Register(NameKey("show_info"), NotOffered<&kShowInfo, kUndefined, true>, 0);
    Function_Register(NameKey("load_info"), NotOffered<&kLoadInfo, 0, false>, 1);
    FUNCTION_REGISTER("highscore_show", F_HighscoreShow, 1);
    FUNCTION_REGISTER("highscore_set_background", F_HighscoreSetBackground, 1);
    FUNCTION_REGISTER("highscore_set_border", F_HighscoreSetBorder, 1);
    FUNCTION_REGISTER("highscore_set_font", F_HighscoreSetFont, 3);
    FUNCTION_REGISTER("highscore_set_strings", F_HighscoreSetStrings, 3);
    FUNCTION_REGISTER("highscore_set_colors", F_HighscoreSetColors, 3);
    FUNCTION_REGISTER("highscore_show_ext", F_HighscoreShowExt, 7);
    FUNCTION_REGISTER("highscore_clear", F_HighscoreClear, 0);
    FUNCTION_REGISTER("highscore_add", F_HighscoreAdd, 2);
    FUNCTION_REGISTER("highscore_add_current", F_HighscoreAddCurrent, 0);
    FUNCTION_REGISTER("highscore_value", F_HighscoreValue, 1);
    FUNCTION_REGISTER("highscore_name", F_HighscoreName, 1);
    FUNCTION_REGISTER("draw_highscore", F_DrawHighscore, 4);
    // The script gets 1 here, while the two show_menu names give 0. All three also call IO_Clear,
    // which the message_ setters between them do not.
    Function_Register(NameKey("show_message_ext"), NotOffered<&kShowMessageExt, 1, true>, 4);
    Function_Register(NameKey("message_background"), NotOffered<&kMessageBackground, kUndefined, false>, 1);
    Function_Register(NameKey("message_button"), NotOffered<&kMessageButton, kUndefined, false>, 1);
    Function_Register(NameKey("message_alpha"), NotOffered<&kMessageAlpha, kUndefined, false>, 1);
    Function_Register(NameKey("message_text_font"), NotOffered<&kMessageTextFont, kUndefined, false>, 4);
    Function_Register(NameKey("message_button_font"), NotOffered<&kMessageButtonFont, kUndefined, false>, 4);
    Function_Register(NameKey("message_input_font"), NotOffered<&kMessageInputFont, kUndefined, false>, 4);
    Function_Register(NameKey("message_mouse_color"), NotOffered<&kMessageMouseColor, kUndefined, false>, 1);
    Function_Register(NameKey("message_input_color"), NotOffered<&kMessageInputColor, kUndefined, false>, 1);
    Function_Register(NameKey("message_position"), NotOffered<&kMessagePosition, kUndefined, false>, 2);
    Function_Register(NameKey("message_size"), NotOffered<&kMessageSize, kUndefined, false>, 2);
    Function_Register(NameKey("message_caption"), NotOffered<&kMessageCaption, kUndefined, false>, 2);
    Function_Register(NameKey("show_menu"), NotOffered<&kShowMenu, 0, true>, 2);
    Function_Register(NameKey("show_menu_pos"), NotOffered<&kShowMenuPos, 0, true>, 4);
    FUNCTION_REGISTER("get_integer", F_GetInteger, 2);
    // Shares the string version's function, so the default goes through DialogText and the result
    // is the number InputQuery_StartAsync returns, not the integer typed.
    FUNCTION_REGISTER("get_integer_async", F_GetStringAsync, 2);
    FUNCTION_REGISTER("get_string", F_GetString, 2);
    FUNCTION_REGISTER("get_string_async", F_GetStringAsync, 2);
    FUNCTION_REGISTER("get_login_async", F_GetLoginAsync, 2);
    Function_Register(NameKey("get_color"), NotOffered<&kGetColor, 0, true>, 1);
}

// These two names are not part of Dialog_RegisterBuiltins, so both functions have to be called for
// the whole set to exist. The texts name the arguments, one and two, matching the counts given
// here.
void Dialog_RegisterDirectoryBuiltins()
{
    Function_Register(NameKey("get_directory"), NotOfferedText<&kGetDirectory>, 1);
    Function_Register(NameKey("get_directory_alt"), NotOfferedText<&kGetDirectoryAlt>, 2);
}
