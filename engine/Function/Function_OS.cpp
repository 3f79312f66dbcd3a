// The read-only operating-system variables. Game code written for the
// original platform compares os_type with os_windows, so the values describe
// that platform; the version is the running kernel's.
#include "Code/RValue.h"
#include "IO/IO_Pending.h"
#include "Variable/Variable_BuiltIn.h"
#include "Variable/Variable_Common.h"

#include "host/os/System.h"
#include "host/window/Window.h"

double OS_GetType() { return 0.0; }

double OS_GetVersion()
{
    int major = 0;
    int minor = 0;
    if (!host::Os_KernelVersion(&major, &minor)) return -1.0;
    return double(major) * 65536.0 + double(minor);
}

namespace {

using VariableRows::Real;

// The back buffer has the window's client size until the renderer exists.
void BackBufferSize(int& width, int& height)
{
    width = 0;
    height = 0;
    host::Window_Host().GetClientSize(width, height);
}

bool Get_os_type(CInstance*, int, RValue* out) { return Real(out, OS_GetType()); }
bool Get_os_device(CInstance*, int, RValue* out) { return Real(out, -1.0); }
bool Get_os_version(CInstance*, int, RValue* out) { return Real(out, OS_GetVersion()); }
bool Get_os_browser(CInstance*, int, RValue* out) { return Real(out, -1.0); }
bool Get_browser_width(CInstance*, int, RValue* out)
{
    int w, h;
    BackBufferSize(w, h);
    return Real(out, w);
}
bool Get_browser_height(CInstance*, int, RValue* out)
{
    int w, h;
    BackBufferSize(w, h);
    return Real(out, h);
}

}  // namespace

void OS_RegisterVariables()
{
    Variable_BuiltIn_Add("os_type", Get_os_type, nullptr);
    Variable_BuiltIn_Add("os_device", Get_os_device, nullptr);
    Variable_BuiltIn_Add("os_version", Get_os_version, nullptr);
    Variable_BuiltIn_Add("os_browser", Get_os_browser, nullptr);
    Variable_BuiltIn_Add("browser_width", Get_browser_width, nullptr);
    Variable_BuiltIn_Add("browser_height", Get_browser_height, nullptr);
}
