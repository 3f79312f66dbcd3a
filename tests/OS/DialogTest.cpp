// The input, question, message and login dialogs through their built-ins,
// answered by the scripted dialog backend.
#include "Debug/Console.h"
#include "OSFixture.h"
#include "host/window/Window.h"

namespace {

using DialogTest = OSFixture;
using host::DialogAnswer;
using host::DialogKind;

// The answer of a player who pressed OK; dialogs without a text field leave both strings empty.
DialogAnswer Ok(const std::string& text = "", const std::string& password = "")
{
    DialogAnswer a;
    a.ok = true;
    a.text = text;
    a.password = password;
    return a;
}
// A default answer has ok unset, which is what cancelling or closing a dialog gives.
DialogAnswer Cancel() { return DialogAnswer{}; }

TEST_F(DialogTest, EachAsynchronousKindGetsItsAnswer)
{
    struct Case
    {
        const char* builtin;
        std::vector<std::string> args;
        DialogKind kind;
        DialogAnswer answer;
        // Compared as a whole map, so an extra key in the event fails as much as a missing one.
        std::map<std::string, std::string> expected;  // without "id"
    };
    // For text dialogs "value" is the text read as a number: "12.5" gives 12.5 and "abc" gives 0.
    // A cancelled dialog gives an empty result, not the default passed in. A login reports status
    // 4 on success; OK with an empty user name counts as cancelled, and the password typed is left
    // out.
    const Case cases[] = {
        {"get_string_async",
         {"Name?", "x"},
         DialogKind::Input,
         Ok("12.5"),
         {{"result", "12.5"}, {"value", "12.5"}, {"status", "1"}}},
        {"get_string_async",
         {"Name?", "x"},
         DialogKind::Input,
         Ok("abc"),
         {{"result", "abc"}, {"value", "0"}, {"status", "1"}}},
        {"get_integer_async",
         {"Count?", "3"},
         DialogKind::Input,
         Cancel(),
         {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"show_question_async",
         {"Sure?"},
         DialogKind::Question,
         Ok(),
         {{"result", "1"}, {"value", "1"}, {"status", "1"}}},
        {"show_question_async",
         {"Sure?"},
         DialogKind::Question,
         Cancel(),
         {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"show_message_async", {"Hello"}, DialogKind::Message, Ok(), {{"status", "1"}}},
        {"get_login_async",
         {"ann", "pw"},
         DialogKind::Login,
         Ok("bob", "s#cret"),
         {{"username", "bob"}, {"password", "s#cret"}, {"status", "4"}}},
        {"get_login_async",
         {"ann", "pw"},
         DialogKind::Login,
         Cancel(),
         {{"username", ""}, {"password", ""}, {"status", "0"}}},
        {"get_login_async",
         {"ann", "pw"},
         DialogKind::Login,
         Ok("", "pw"),
         {{"username", ""}, {"password", ""}, {"status", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " answered " + c.answer.text);
        // The record of asked dialogs is kept across cases, so it is cleared for the count of one
        // below.
        dialogs->asked.clear();
        ArgList args;
        for (const std::string& a : c.args)
            args.Add(Str(a));
        RValue r = CallList(c.builtin, args);
        // The built-in returns a request id at once; the answer comes later in an event with the
        // same id.
        const int id = int(r.val);
        // With no other dialog waiting, the built-in opens this one itself, before any frame has
        // run.
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].kind, c.kind);
        dialogs->Answer(c.answer);
        // A copy, because the cases are constant and the id is known only after the call.
        std::map<std::string, std::string> expected = c.expected;
        expected["id"] = std::to_string(id);
        EXPECT_EQ(Complete(id), expected);
        EXPECT_EQ(TakeError(), "");
    }
}

TEST_F(DialogTest, DialogsOpenOneAtATimeOldestFirst)
{
    const int first = int(Real("show_message_async", {Str("one#two")}));
    const int second = int(Real("show_message_async", {Str("three")}));
    EXPECT_NE(first, second);
    ASSERT_EQ(dialogs->asked.size(), 1u) << "the second waits until the first is answered";
    EXPECT_EQ(dialogs->asked[0].prompt, "one\ntwo") << "a # in the text is a line break";
    // Dialog requests are delivered through the same queue as HTTP requests, so draining it is
    // what moves them forward.
    Http_DrainQueue();
    EXPECT_EQ(dialogs->asked.size(), 1u) << "nothing moves while the player has not answered";
    dialogs->Answer(Ok());
    Http_DrainQueue();  // answers the first and, delivering it, opens the second
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].prompt, "three");
    dialogs->Answer(Ok());
    Http_DrainQueue();
    // Both lists must be empty at the end: the one of waiting dialogs and the shared request
    // queue.
    EXPECT_EQ(InputQuery_State.queue, nullptr);
    EXPECT_EQ(Http_QueueLength(), 0);
}

TEST_F(DialogTest, ADialogThatCannotOpenIsAnsweredAsCancelled)
{
    // Affects the next open only, so the second dialog can still be shown.
    dialogs->FailNextOpen();
    const int id = int(Real("get_string_async", {Str("Name?"), Str("")}));
    // Requested while the failed one is still waiting for delivery, so it has to queue behind it
    // even though no dialog is on screen.
    const int next = int(Real("show_question_async", {Str("Next?")}));
    EXPECT_EQ(Complete(id), (std::map<std::string, std::string>{
                                {"id", std::to_string(id)}, {"result", ""}, {"value", "0"}, {"status", "0"}}));
    // Its completion opened the next one, which the player can answer.
    ASSERT_EQ(dialogs->asked.size(), 2u);
    dialogs->Answer(Ok());
    EXPECT_EQ(Complete(next)["status"], "1");
}

TEST_F(DialogTest, HeadlessDesktopBackendCancelsEveryDialog)
{
    // Takes away the scripted backend, so the calls below reach the platform's own one, which in
    // headless mode has no display to ask on.
    host::Dialogs_Install(nullptr);
    host::Os_SetHeadless(true);
    RValue s = Call("get_string", {Str("Name?"), Str("def")});
    EXPECT_EQ(s.Kind(), RValueKind::String);
    // Empty and not "def": cancelling does not fall back to the default text.
    EXPECT_STREQ(RValue_StringPtr(&s), "");
    RValue_Free(&s);
    RValue n = Call("get_integer", {Str("Count?"), Num(3)});
    EXPECT_EQ(n.Kind(), RValueKind::Undefined) << "a cancelled number dialog gives nothing";
    EXPECT_EQ(Real("show_question", {Str("Sure?")}), 0);
    // The asynchronous form needs no special case: it is completed with the status of a cancelled
    // login.
    const int id = int(Real("get_login_async", {Str("a"), Str("b")}));
    EXPECT_EQ(Complete(id)["status"], "0");
}

TEST_F(DialogTest, ModalDialogsReturnTheAnswer)
{
    // A modal built-in returns only when it has its answer, so the answer is scripted before the
    // call. The asynchronous tests do it afterwards.
    dialogs->Answer(Ok("typed"));
    EXPECT_EQ(Text("get_string", {Str("Name?"), Str("def")}), "typed");
    EXPECT_EQ(dialogs->asked.back().text, "def");
    dialogs->Answer(Cancel());
    EXPECT_EQ(Text("get_string", {Str("Name?"), Str("def")}), "");
    dialogs->Answer(Ok("42.5"));
    // The typed number is returned as it is: get_integer does not round 42.5.
    EXPECT_EQ(Real("get_integer", {Str("Count?"), Num(3)}), 42.5);
    // The number 3 is handed to the dialog as the text "3".
    EXPECT_EQ(dialogs->asked.back().text, "3") << "the default may be any value";
    dialogs->Answer(Ok());
    EXPECT_EQ(Real("show_question", {Str("Sure?")}), 1);
    EXPECT_EQ(dialogs->asked.back().kind, DialogKind::Question);
}

TEST_F(DialogTest, TheLoginPasswordLeavesTheSharedBuffer)
{
    const int id = int(Real("get_login_async", {Str("ann"), Str("default-pw")}));
    dialogs->Answer(Ok("ann", "hunter2"));
    // The head of the waiting dialogs, which is the login just requested.
    DIALOG_REQ_CONTEXT* record = InputQuery_State.queue;
    ASSERT_NE(record, nullptr);
    // Running the hook by hand stops between taking the answer and delivering it, the moment at
    // which the shared buffer can be inspected.
    record->frameHook(record);  // the answer is posted
    EXPECT_EQ(record->state, eHttp_Done);
    // The buffer is shared between requests, so a password left in it would outlast its own
    // dialog. The event checked next still has to carry it.
    EXPECT_EQ(InputQuery_State.buffer.find("hunter2"), std::string::npos);
    EXPECT_EQ(Complete(id)["password"], "hunter2");
}

TEST_F(DialogTest, TextEntryArgumentsKeepThePromptOneArgument)
{
    host::DialogRequest r;
    r.kind = DialogKind::Input;
    r.caption = "Game";
    // Each text is joined to its option with "=", so a prompt that begins with dashes cannot be
    // read as an option of its own. The prompt is also escaped, because zenity reads it as markup:
    // <b> has to appear as typed.
    r.prompt = "--help <b>&";
    r.text = "-x";
    const std::vector<std::string> args = host::Os_InputDialogArguments(r);
    EXPECT_EQ(args, (std::vector<std::string>{"zenity", "--entry", "--title=Game", "--text=--help &lt;b&gt;&amp;",
                                              "--entry-text=-x"}));
}

}  // namespace

// The older dialogs and message settings this platform does not offer: each
// prints its line on the debug console and answers as a cancelled dialog
// would, with or without a display.
TEST_F(DialogTest, DialogsNotOfferedPrintTheirLineAndGiveTheCancelAnswer)
{
    host::Dialogs_Install(nullptr);
    host::Os_SetHeadless(true);
    std::string printed;
    // The tap receives the address of the local string as its user pointer and appends each
    // printed piece to it.
    Console_SetTap([](const tagIConsole*, const char* text, void* user) { *static_cast<std::string*>(user) += text; },
                   &printed);
    struct Case
    {
        const char* builtin;
        int argc;
        // Compared whole with what is printed, odd spellings included, so a corrected line in the
        // engine fails here.
        const char* line;
        RValueKind kind;
        // Checked for number results only. show_message_ext is the one row that expects 1, the
        // others of that kind give 0.
        double number;
    };
    const Case cases[] = {
        {"get_color", 1, "get_color(def) is not implemented\n", RValueKind::Number, 0},
        {"get_directory", 1, "get_directory(dname) not implemented.\n", RValueKind::String, 0},
        {"get_directory_alt", 2, "get_directory_alt(capt,root) not implemented.\n", RValueKind::String, 0},
        {"show_menu", 2, "show_menu(str,default) not implemented.\n", RValueKind::Number, 0},
        {"show_menu_pos", 4, "show_menu_pos(X,Y,str,default) not implemented.\n", RValueKind::Number, 0},
        {"show_message_ext", 4, "show_message_ext(str,but1,but2,but3) not impleneted\n", RValueKind::Number, 1},
        {"show_info", 0, "show_info(str) not supported\n", RValueKind::Undefined, 0},
        {"load_info", 1, "load_info(str) not supported\n", RValueKind::Number, 0},
        {"message_alpha", 1, "message_alpha(alpha) not impleneted\n", RValueKind::Undefined, 0},
        {"message_background", 1, "message_background(back) not impleneted\n", RValueKind::Undefined, 0},
        {"message_button", 1, "message_button(spr) not impleneted\n", RValueKind::Undefined, 0},
        {"message_button_font", 4, "message_button_font(name,size,color,style) not impleneted\n",
         RValueKind::Undefined, 0},
        {"message_caption", 2, "message_caption(show,str) not impleneted\n", RValueKind::Undefined, 0},
        {"message_input_color", 1, "message_input_color(col) not impleneted\n", RValueKind::Undefined, 0},
        {"message_input_font", 4, "message_input_font(name,size,color,style) not impleneted\n",
         RValueKind::Undefined, 0},
        {"message_mouse_color", 1, "message_mouse_color(col) not impleneted\n", RValueKind::Undefined, 0},
        {"message_position", 2, "message_position(x,y) not impleneted\n", RValueKind::Undefined, 0},
        {"message_size", 2, "message_size(w,h)not impleneted\n", RValueKind::Undefined, 0},
        {"message_text_font", 4, "message_text_font(name,size,color,style) not impleneted\n",
         RValueKind::Undefined, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        printed.clear();
        ArgList args;
        // The arguments are strings even where a number would be usual: the line and the answer
        // must not depend on them.
        for (int i = 0; i < c.argc; ++i)
            args.Add(Str("x"));
        RValue r = CallList(c.builtin, args);
        EXPECT_EQ(printed, c.line);
        EXPECT_EQ(r.Kind(), c.kind);
        if (c.kind == RValueKind::Number) {
            EXPECT_EQ(r.val, c.number);
        }
        if (c.kind == RValueKind::String) {
            EXPECT_STREQ(RValue_StringPtr(&r), "");
        }
        RValue_Free(&r);
    }
    // The tap points at a local string, so it must be removed before the test returns; later
    // console output would write to a dead object.
    Console_SetTap(nullptr, nullptr);
}

TEST_F(DialogTest, SplashAndHighScoreSettingsAreKept)
{
    Call("splash_set_caption", {Str("Intro")});
    Call("splash_set_size", {Num(320), Num(200)});
    Call("splash_set_scale", {Num(1.5)});
    Call("splash_set_stop_mouse", {Num(0)});
    EXPECT_EQ(Splash_Settings.caption, "Intro");
    EXPECT_EQ(Splash_Settings.width, 320);
    EXPECT_EQ(Splash_Settings.height, 200);
    EXPECT_EQ(Splash_Settings.scale, 1.5);
    EXPECT_FALSE(Splash_Settings.stopMouse);
    // show_text writes to the same settings as the splash calls: its second argument becomes
    // fullScreen and its third the colour.
    Call("show_text", {Str("readme.txt"), Num(1), Num(0x00FF00), Num(0)});
    EXPECT_TRUE(Splash_Settings.fullScreen);
    EXPECT_FALSE(Splash_Settings.main);
    EXPECT_EQ(Splash_Settings.colour, 0x00FF00u);

    Call("highscore_set_strings", {Str("Best"), Str("nobody"), Str("esc")});
    Call("highscore_set_colors", {Num(1), Num(2), Num(3)});
    Call("highscore_set_font", {Str("Serif"), Num(14), Num(0)});
    // The extended call overrides part of what was set before: colours 2 and 3 become 5 and 6, and
    // Serif 14 becomes Mono 9. The three strings and the back colour 1 stay from the earlier
    // calls.
    Call("highscore_show_ext", {Num(1), Num(4), Num(0), Num(5), Num(6), Str("Mono"), Num(9)});
    EXPECT_EQ(HighScore_Table.caption, "Best");
    EXPECT_EQ(HighScore_Table.defaultName, "nobody");
    EXPECT_EQ(HighScore_Table.escapeText, "esc");
    EXPECT_EQ(HighScore_Table.backColour, 1u);
    EXPECT_EQ(HighScore_Table.newColour, 5u);
    EXPECT_EQ(HighScore_Table.otherColour, 6u);
    EXPECT_EQ(HighScore_Table.background, 4);
    EXPECT_FALSE(HighScore_Table.border);
    EXPECT_EQ(HighScore_Table.fontName, "Mono");
    EXPECT_EQ(HighScore_Table.fontSize, 9);
}

TEST_F(DialogTest, ShowErrorReportsAndAbortsOnlyWhenAsked)
{
    ForgetErrors();
    RValue r = Call("show_error", {Str("broken level"), Num(0)});
    RValue_Free(&r);
    EXPECT_NE(TakeError().find("broken level"), std::string::npos);
    // -1 means that no room change is pending; a fatal error asks for its end through the same
    // variable.
    EXPECT_EQ(NewRoomCode, -1) << "not fatal";
    r = Call("show_error", {Str("fatal level"), Num(1)});
    RValue_Free(&r);
    EXPECT_EQ(NewRoomCode, -400) << "the game ends after a fatal report";
    // The fatal report was provoked on purpose and must not count against the fixture or a later
    // test.
    ForgetErrors();
}

// The error dialog's buttons: Copy puts the text on the clipboard and Clear
// blanks it, both leaving the dialog open; after Clear, Copy does nothing.
TEST_F(DialogTest, ErrorDialogCopyAndClearKeepItOpen)
{
    host::Window_Host().SetClipboardText("before");
    // The text has line breaks and a two-byte UTF-8 character, both of which must reach the
    // clipboard unchanged.
    host::ErrorDialogState state{"ERROR in\naction number 1\n\xC3\xA9", true};
    // No value means the dialog stays open; a number closes it and is its result.
    EXPECT_EQ(host::Os_ErrorDialogPress(state, host::kErrorDialogCopy), std::nullopt);
    EXPECT_EQ(host::Window_Host().GetClipboardText(), "ERROR in\naction number 1\n\xC3\xA9");
    EXPECT_EQ(host::Os_ErrorDialogPress(state, host::kErrorDialogClear), std::nullopt);
    // Clear leaves a single space and not an empty string, so Copy has to treat that as nothing to
    // copy.
    EXPECT_EQ(state.text, " ");
    host::Window_Host().SetClipboardText("kept");
    EXPECT_EQ(host::Os_ErrorDialogPress(state, host::kErrorDialogCopy), std::nullopt);
    EXPECT_EQ(host::Window_Host().GetClipboardText(), "kept");
    EXPECT_EQ(host::Os_ErrorDialogPress(state, host::kErrorDialogIgnore), std::optional<int>(0));
    EXPECT_EQ(host::Os_ErrorDialogPress(state, host::kErrorDialogAbort), std::optional<int>(1));
    // Closing the window counts as Abort, so an error is ignored only when the player chooses it.
    EXPECT_EQ(host::Os_ErrorDialogPress(state, -1), std::optional<int>(1));  // closed without a button
}
