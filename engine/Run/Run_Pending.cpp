#include "Run/Run_Pending.h"

#include "Code/Code_Error.h"
#include "Debug/Console.h"
#include "Run/Run_Command.h"

// The PNG writer and the screen read-back are not built yet: the name is
// checked and nothing is written.
bool Command_SaveScreenshot(const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0') {
        Error_ReportRuntime("Trying to save screen to empty image file name.", false);
        return false;
    }
    g_pDebugConsole->Output("screen_save: no PNG writer yet, %s not written\n", fileName);
    return false;
}
