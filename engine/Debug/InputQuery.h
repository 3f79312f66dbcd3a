// The engine's input and message dialogs. The modal forms ask and return the
// answer; the asynchronous forms queue a request and return its id, and the
// dialogs are shown one at a time, oldest first, beside the running game.
// Each answer reaches game code as an asynchronous dialog event (kind 63)
// whose async_load map holds "id", "status" and the answer.
//
// A dialog that cannot be opened is answered at once as cancelled, so its
// request never waits for ever; a login's password is wiped from the shared
// buffer as soon as it has been posted.
#pragma once

#include "Networking/Http_Queue.h"

#include <cstdint>
#include <string>

enum DialogRequestKind : int32_t
{
    eDialog_String = 0,  // string or number
    eDialog_Question = 1,
    eDialog_Message = 2,
    eDialog_Login = 3,
};

// One asynchronous dialog request of the request queue.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT
{
    // texts[0]: caption or user name, texts[1]: prompt or password, texts[2]: default text.
    DIALOG_REQ_CONTEXT(DialogRequestKind kind, const char* text0, const char* text1, const char* text2);
    ~DIALOG_REQ_CONTEXT() override;

    std::string texts[3];
    bool hasText[3] = {false, false, false};
    DialogRequestKind kind = eDialog_String;
    DIALOG_REQ_CONTEXT* nextDialog = nullptr;  // the dialog queue: newest first
    int hostHandle = -1;                       // the open dialog, -1 while queued
};

// The dialog state shared by every dialog (only one is open at a time).
struct InputQueryState
{
    std::string caption;
    std::string prompt;
    std::string buffer;  // the default text in, the answer out (at most 8193 bytes)
    std::string password;
    int32_t mode = 0;     // 3 while an asynchronous dialog is open
    int32_t openId = -1;  // its request id
    DIALOG_REQ_CONTEXT* queue = nullptr;
};
extern InputQueryState InputQuery_State;

// Modal input dialog: true on OK with result replaced by the answer; false on
// cancel with result untouched.
bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, std::string& result);
// Modal yes/no question: true for yes.
bool InputQuery_ShowQuestion(const char* caption, const char* message);

// Queue a dialog and return its request id.
int InputQuery_StartAsync(const char* caption, const char* prompt, const char* defaultText);
int InputQuery_StartQuestionAsync(const char* caption, const char* message);
int InputQuery_StartMessageAsync(const char* caption, const char* message);
int InputQuery_StartLoginAsync(const char* userName, const char* password);

// Opens the dialog of the oldest queued request.
void InputQuery_ShowNext();
// Completes the request of that id (nothing when it is gone).
void InputQuery_PostResult(int id, int status, const std::string& answer);
// A login answer: "user#password" with the user name's length (0: no user name).
void InputQuery_PostLogin(int id, int userNameLength, const std::string& joined);

// Closes what is open and forgets every queued dialog (game end and tests).
void InputQuery_Reset();
