// Support services the runner shell needs before their own module exists.
#include "Support/Support_Pending.h"

#include <sys/stat.h>

#include <cstdlib>

#include "host/os/MessageBox.h"
#include "host/window/Window.h"

int Support_ShowMessageBox(const char* text)
{
    return host::Os_ShowMessageBox(host::Window_Host().GetCaption(), text ? text : "");
}

bool Support_FileExists(const char* path)
{
    struct stat st;
    return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

const std::string& Support_GetTempDirectory()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = (tmp && *tmp) ? tmp : "/tmp";
        if (d.back() != '/') d += '/';
        return d;
    }();
    return dir;
}
