#include "Runner/Runner_Reset.h"

#include "Code/Code_Error.h"
#include "Code/Code_GC.h"
#include "Code/Instance.h"
#include "Collision/Collision_Tree.h"
#include "Function/Function_3D.h"
#include "Function/Function_Misc.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Path/Path_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run.h"
#include "Run/Run_Command.h"

void Engine_Reset()
{
    // Owners go before what they own: the rooms and carried instances hold
    // instances, the instances hold script objects.
    Run_Reset();
    Room_Reset();
    Instance_Reset();
    Collision_Reset();
    Command_Reset();
    Motion_Reset();
    Path_FreeAll();
    Object_Reset();
    GC_Reset();
    Error_Reset();
    Misc_Reset();
    Light_Reset();
    IO_Reset();
    IO_ResetEvents();
    Window_ResetState();
    // The option defaults depend on the game's model.
    g_GameInfo = GameInfo();
    Options_Reset();
}
