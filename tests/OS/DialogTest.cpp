// The input, question, message and login dialogs through their built-ins,
// answered by the scripted dialog backend.
#include "OSFixture.h"

namespace {

using DialogTest = OSFixture;
using host::DialogAnswer;
using host::DialogKind;

DialogAnswer Ok(const std::string& text = "", const std::string& password = "")
{
    DialogAnswer a;
    a.ok = true;
    a.text = text;
    a.password = password;
    return a;
}
DialogAnswer Cancel() { return DialogAnswer{}; }

TEST_F(DialogTest, EachAsynchronousKindGetsItsAnswer)
{
    struct Case
    {
        const char* builtin;
        std::vector<std::string> args;
        DialogKind kind;
        DialogAnswer answer;
        std::map<std::string, std::string> expected;  // without "id"
    };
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
        dialogs->asked.clear();
        ArgList args;
        for (const std::string& a : c.args)
            args.Add(Str(a));
        RValue r = CallList(c.builtin, args);
        const int id = int(r.val);
        ASSERT_EQ(dialogs->asked.size(), 1u);
        EXPECT_EQ(dialogs->asked[0].kind, c.kind);
        dialogs->Answer(c.answer);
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
    Http_DrainQueue();
    EXPECT_EQ(dialogs->asked.size(), 1u) << "nothing moves while the player has not answered";
    dialogs->Answer(Ok());
    Http_DrainQueue();  // answers the first and, delivering it, opens the second
    ASSERT_EQ(dialogs->asked.size(), 2u);
    EXPECT_EQ(dialogs->asked[1].prompt, "three");
    dialogs->Answer(Ok());
    Http_DrainQueue();
    EXPECT_EQ(InputQuery_State.queue, nullptr);
    EXPECT_EQ(Http_QueueLength(), 0);
}

TEST_F(DialogTest, ADialogThatCannotOpenIsAnsweredAsCancelled)
{
    dialogs->FailNextOpen();
    const int id = int(Real("get_string_async", {Str("Name?"), Str("")}));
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
    host::Dialogs_Install(nullptr);
    host::Os_SetHeadless(true);
    RValue s = Call("get_string", {Str("Name?"), Str("def")});
    EXPECT_EQ(s.Kind(), RValueKind::String);
    EXPECT_STREQ(RValue_StringPtr(&s), "");
    RValue_Free(&s);
    RValue n = Call("get_integer", {Str("Count?"), Num(3)});
    EXPECT_EQ(n.Kind(), RValueKind::Undefined) << "a cancelled number dialog gives nothing";
    EXPECT_EQ(Real("show_question", {Str("Sure?")}), 0);
    const int id = int(Real("get_login_async", {Str("a"), Str("b")}));
    EXPECT_EQ(Complete(id)["status"], "0");
}

TEST_F(DialogTest, ModalDialogsReturnTheAnswer)
{
    dialogs->Answer(Ok("typed"));
    EXPECT_EQ(Text("get_string", {Str("Name?"), Str("def")}), "typed");
    EXPECT_EQ(dialogs->asked.back().text, "def");
    dialogs->Answer(Cancel());
    EXPECT_EQ(Text("get_string", {Str("Name?"), Str("def")}), "");
    dialogs->Answer(Ok("42.5"));
    EXPECT_EQ(Real("get_integer", {Str("Count?"), Num(3)}), 42.5);
    EXPECT_EQ(dialogs->asked.back().text, "3") << "the default may be any value";
    dialogs->Answer(Ok());
    EXPECT_EQ(Real("show_question", {Str("Sure?")}), 1);
    EXPECT_EQ(dialogs->asked.back().kind, DialogKind::Question);
}

TEST_F(DialogTest, TheLoginPasswordLeavesTheSharedBuffer)
{
    const int id = int(Real("get_login_async", {Str("ann"), Str("default-pw")}));
    dialogs->Answer(Ok("ann", "hunter2"));
    DIALOG_REQ_CONTEXT* record = InputQuery_State.queue;
    ASSERT_NE(record, nullptr);
    record->frameHook(record);  // the answer is posted
    EXPECT_EQ(record->state, eHttp_Done);
    EXPECT_EQ(InputQuery_State.buffer.find("hunter2"), std::string::npos);
    EXPECT_EQ(Complete(id)["password"], "hunter2");
}

TEST_F(DialogTest, TextEntryArgumentsKeepThePromptOneArgument)
{
    host::DialogRequest r;
    r.kind = DialogKind::Input;
    r.caption = "Game";
    r.prompt = "--help <b>&";
    r.text = "-x";
    const std::vector<std::string> args = host::Os_InputDialogArguments(r);
    EXPECT_EQ(args, (std::vector<std::string>{"zenity", "--entry", "--title=Game", "--text=--help &lt;b&gt;&amp;",
                                              "--entry-text=-x"}));
}

}  // namespace
