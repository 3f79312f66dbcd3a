/*
 * Builds a zenity command line from a request, runs it and waits until the player closes the
 * dialog. Whatever prevents a choice, from a missing display to a cancelled dialog, gives the same
 * empty result.
 */
#include "host/os/FileDialog.h"

#include "host/os/MessageBox.h"
#include "host/os/Process.h"
#include "host/window/Window.h"

namespace host {

std::vector<std::string> Os_FileDialogArguments(const FileDialogRequest& request)
{
    std::vector<std::string> args = {"zenity", "--file-selection"};
    if (request.save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    // Folder "/tmp/a" and name "b.png" give "/tmp/a/b.png"; a folder alone keeps its final slash,
    // so zenity opens inside it instead of selecting it.
    std::string start = request.folder;
    if (!start.empty() && start.back() != '/') start += '/';
    start += request.defaultName;
    if (!start.empty()) args.push_back("--filename=" + start);
    for (const FileDialogFilter& f : request.filters) {
        // zenity expects "name | globs": "Images | *.png *.jpg". An empty filter becomes "* | *".
        std::string text = f.description.empty() ? std::string("*") : f.description;
        text += " |";
        for (const std::string& p : f.patterns)
            text += " " + p;
        if (f.patterns.empty()) text += " *";
        args.push_back("--file-filter=" + text);
    }
    return args;
}

std::optional<std::string> Os_FileDialog(const FileDialogRequest& request)
{
    if (Os_IsHeadless() || Window_Host().IsNull() || !Window_DisplayNamed() || !Os_OnPath("zenity"))
        return std::nullopt;
    ChildProcess child;
    if (!Os_StartCollecting(Os_FileDialogArguments(request), child)) return std::nullopt;
    Os_WaitCollecting(child);
    if (child.exitCode != 0) return std::nullopt;
    std::string output = child.output;
    // zenity ends the path with a newline that is not part of the name.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (output.empty()) return std::nullopt;
    return output;
}

}  // namespace host
