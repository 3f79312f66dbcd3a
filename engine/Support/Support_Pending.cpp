// Support services the runner shell needs before their own module exists.
#include "Support/Support_Pending.h"

#include "host/fs/Fs.h"
#include "host/os/MessageBox.h"
#include "host/window/Window.h"

// Passes a few requests of the runner to the host layer, turning null texts into values the host
// can take; the temporary folder is worked out on the first call and kept for the rest of the run.
int Support_ShowMessageBox(const char* text)
{
    return host::Os_ShowMessageBox(host::Window_Host().GetCaption(), text ? text : "");
}

bool Support_FileExists(const char* path)
{
    return path != nullptr && host::Fs_Host().Stat(path).kind == host::FsKind::Regular;
}

const std::string& Support_GetTempDirectory()
{
    static const std::string dir = [] {
        std::string d = host::Fs_Host().Environment("TMPDIR");
        if (d.empty()) d = "/tmp";
        if (d.back() != '/') d += '/';
        return d;
    }();
    return dir;
}
