// The interaction family's dialog, high-score and splash built-ins: modal and
// asynchronous message, question and input dialogs, the ten-entry high-score
// table, and splash screens (which show nothing on this platform).
#include "Code/Code_Conversion.h"
#include "Code/Code_Error.h"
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
    std::string text = Value_ToText(v);
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    Support_HashToNewline(buffer.data());
    return std::string(buffer.data());
}

const char* Caption() { return Window_CaptionText.c_str(); }

std::string StringArg(const RValue* args, int index)
{
    const char* t = KTGetString(args, index);
    return t ? t : "";
}

BUILTIN(F_ShowMessage)
{
    Support_ShowMessageBox(DialogText(&args[0]).c_str());
    IO_Clear();
}

BUILTIN(F_ShowQuestion)
{
    Result_Real(result, InputQuery_ShowQuestion(Caption(), DialogText(&args[0]).c_str()) ? 1.0 : 0.0);
    IO_Clear();
}

BUILTIN(F_GetInteger)
{
    const std::string prompt = StringArg(args, 0);
    std::string answer;
    if (InputQuery_Show(Caption(), prompt.c_str(), DialogText(&args[1]).c_str(), answer))
        Result_Real(result, std::strtod(answer.c_str(), nullptr));
    IO_Clear();
}

BUILTIN(F_GetString)
{
    const std::string prompt = StringArg(args, 0);
    std::string answer;
    if (!InputQuery_Show(Caption(), prompt.c_str(), DialogText(&args[1]).c_str(), answer)) answer.clear();
    RValue_MakeString(&result, answer.c_str());
    IO_Clear();
}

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

BUILTIN(F_GetStringAsync)
{
    const std::string prompt = StringArg(args, 0);
    Result_Real(result, InputQuery_StartAsync(Caption(), prompt.c_str(), DialogText(&args[1]).c_str()));
}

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
BUILTIN(F_HighscoreAddCurrent)
{
    HighScore_Add("DEFAULT", Real_TruncInt32(g_GameState.score));
    IO_Clear();
}
BUILTIN(F_HighscoreClear) { HighScore_Clear(); }
BUILTIN(F_HighscoreValue) { Result_Real(result, HighScore_GetValue(KTGetInt32(args, 0))); }
BUILTIN(F_HighscoreName)
{
    const char* name = HighScore_GetName(KTGetInt32(args, 0));
    RValue_MakeString(&result, name ? name : "");
}
BUILTIN(F_HighscoreSetStrings)
{
    (void)KTGetString(args, 0);
    const char* nobody = KTGetString(args, 1);
    (void)KTGetString(args, 2);
    HighScore_Table.defaultName = nobody ? nobody : "";
}
BUILTIN(F_HighscoreShow)
{
    HighScore_Show();
    IO_Clear();
}
BUILTIN(F_DrawHighscore)
{
    const int x1 = KTGetInt32(args, 0), y1 = KTGetInt32(args, 1);
    const int x2 = KTGetInt32(args, 2), y2 = KTGetInt32(args, 3);
    // 64-bit sums: corners at the far ends of the int range must not wrap.
    const int64_t step = (int64_t(y2) - y1) / kHighScoreEntries;
    for (int p = 1; p <= kHighScoreEntries; ++p) {
        const float y = float(y1 + (p - 1) * step);
        const char* name = HighScore_GetName(p);
        Text_Draw(float(x1), y, name ? name : "", -1, -1);
        char score[256];
        std::snprintf(score, sizeof score, "%d", HighScore_GetValue(p));
        Text_Draw(float(int64_t(x2) - Text_Width(score, -1)), y, score, -1, -1);
    }
}

// ---- Splash screens -------------------------------------------------------------------

BUILTIN(F_ShowImage)
{
    if (!Splash_ShowImage()) Error_ReportRuntime("Image file not found.", false);
    IO_Clear();
}
BUILTIN(F_ShowVideo)
{
    if (!Splash_ShowVideo()) Error_ReportRuntime("Video file not found (or name too long).", false);
    IO_Clear();
}
BUILTIN(F_ShowText)
{
    if (!Splash_ShowText()) Error_ReportRuntime("Text file not found.", false);
    IO_Clear();
}

}  // namespace

void Dialog_RegisterBuiltins()
{
    Function_Register("splash_show_video", Function_PaddedThunk<F_ShowVideo, 2>, 2);
    Function_Register("splash_show_image", Function_PaddedThunk<F_ShowImage, 2>, 2);
    Function_Register("splash_show_text", Function_PaddedThunk<F_ShowText, 2>, 2);
    Function_Register("show_image", Function_PaddedThunk<F_ShowImage, 3>, 3);
    Function_Register("show_video", Function_PaddedThunk<F_ShowVideo, 3>, 3);
    Function_Register("show_text", Function_PaddedThunk<F_ShowText, 4>, 4);
    FUNCTION_REGISTER("show_message", F_ShowMessage, 1);
    FUNCTION_REGISTER("show_question", F_ShowQuestion, 1);
    FUNCTION_REGISTER("show_message_async", F_ShowMessageAsync, 1);
    FUNCTION_REGISTER("show_question_async", F_ShowQuestionAsync, 1);
    Function_Register("highscore_show", Function_PaddedThunk<F_HighscoreShow, 1>, 1);
    FUNCTION_REGISTER("highscore_set_strings", F_HighscoreSetStrings, 3);
    Function_Register("highscore_show_ext", Function_PaddedThunk<F_HighscoreShow, 7>, 7);
    FUNCTION_REGISTER("highscore_clear", F_HighscoreClear, 0);
    FUNCTION_REGISTER("highscore_add", F_HighscoreAdd, 2);
    FUNCTION_REGISTER("highscore_add_current", F_HighscoreAddCurrent, 0);
    FUNCTION_REGISTER("highscore_value", F_HighscoreValue, 1);
    FUNCTION_REGISTER("highscore_name", F_HighscoreName, 1);
    FUNCTION_REGISTER("draw_highscore", F_DrawHighscore, 4);
    FUNCTION_REGISTER("get_integer", F_GetInteger, 2);
    FUNCTION_REGISTER("get_integer_async", F_GetStringAsync, 2);
    FUNCTION_REGISTER("get_string", F_GetString, 2);
    FUNCTION_REGISTER("get_string_async", F_GetStringAsync, 2);
    FUNCTION_REGISTER("get_login_async", F_GetLoginAsync, 2);
}
