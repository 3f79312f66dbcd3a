// The clipboard, the window title, the process priority and the handler that
// ends the process when memory runs out.
#include "Code/Code_Conversion.h"
#include "Function/Function_Internal.h"
#include "Function/Function_OS.h"
#include "Runner/Runner_CommandLine.h"

#include "host/os/MessageBox.h"
#include "host/os/System.h"
#include "host/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

BUILTIN(F_ClipboardHasText) { Result_Real(result, host::Window_Host().GetClipboardText().empty() ? 0.0 : 1.0); }
BUILTIN(F_ClipboardGetText)
{
    const std::string text = host::Window_Host().GetClipboardText();
    RValue_MakeString(&result, text.c_str());
}
BUILTIN(F_ClipboardSetText)
{
    const char* text = KTGetString(args, 0);
    host::Window_Host().SetClipboardText(text ? text : "");
}

// The window's title bar only: the caption the window module keeps (and
// window_get_caption returns) stays. The text is UTF-8 and shown as such.
BUILTIN(F_SetApplicationTitle)
{
    const char* text = KTGetString(args, 0);
    host::Window_Host().SetCaption(text ? text : "");
}

// Best effort: a priority the system refuses is left as it is, and no step
// asks for a real-time class (a spinning game would starve the desktop).
BUILTIN(F_SetProgramPriority) { host::Os_SetThreadPriority(KTGetInt32(args, 0)); }

void OnNewFailure()
{
    // The size asked for is not known here.
    Memory_OnOutOfMemory(0);
}

// Installed before the engine starts, as the allocator's failure handler.
struct OutOfMemoryHandlerInstaller
{
    OutOfMemoryHandlerInstaller() { std::set_new_handler(OnNewFailure); }
};
const OutOfMemoryHandlerInstaller s_installer;

}  // namespace

void OS_RegisterClipboardBuiltins()
{
    Function_Register(NameKey("clipboard_has_text"), F_ClipboardHasText, 0);
    FUNCTION_REGISTER("clipboard_set_text", F_ClipboardSetText, 1);
    Function_Register(NameKey("clipboard_get_text"), F_ClipboardGetText, 0);
}

void OS_RegisterTitleAndPriorityBuiltins()
{
    FUNCTION_REGISTER("set_program_priority", F_SetProgramPriority, 1);
    FUNCTION_REGISTER("set_application_title", F_SetApplicationTitle, 1);
}

void Memory_OnOutOfMemory(size_t requested)
{
    // Nothing below may come back here: a second failure just ends the process.
    std::set_new_handler(nullptr);
    if (!Runner_IsHeadless()) {
        try {
            host::Os_ShowMessageBox("Fatal Memory Error", "Out of Memory!");
        }
        catch (...) {
        }
    }
    std::printf("Out of Memory allocating %zu bytes\n", requested);
    std::fflush(stdout);
    std::_Exit(-1);
}
