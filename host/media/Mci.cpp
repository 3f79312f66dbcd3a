/*
 * Answers media text commands. Mci_SendString hands each command to the installed responder when
 * there is one and otherwise to PlatformSend, which picks a code from the command's first two
 * words. Mci_GetErrorString turns such a code back into text.
 */
#include "host/media/Mci.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace host {

namespace {

// Not owned: whoever installs a responder keeps it alive until another one or null replaces it.
IMci* s_Installed = nullptr;

void Answer(char* reply, int replyLength, const char* text)
{
    // A caller that wants no reply may pass null or 0. snprintf cuts and still terminates: "false"
    // in 4 bytes becomes "fal".
    if (reply == nullptr || replyLength <= 0) return;
    std::snprintf(reply, size_t(replyLength), "%s", text);
}

// Words of a command, separated by blanks.
std::string Word(const char* command, int index)
{
    // A run of blanks separates once, so index 1 of "open  cdaudio" is "cdaudio"; past the last
    // word the result is empty.
    const char* p = command;
    for (int i = 0;; ++i) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '\0') return std::string();
        const char* start = p;
        while (*p != '\0' && *p != ' ' && *p != '\t')
            ++p;
        if (i == index) return std::string(start, size_t(p - start));
    }
}

// The platform's own: a CD drive with no disc and no media-file decoder.
uint32_t PlatformSend(const char* command, char* reply, int replyLength)
{
    Answer(reply, replyLength, "");
    const std::string verb = Word(command, 0);
    const std::string device = Word(command, 1);
    if (verb.empty()) return kMciUnknownCommand;
    // Must precede the alias test, which would otherwise answer an unsupported open with
    // kMciUnknownAlias.
    if (verb == "open" && device != "cdaudio") return kMciUnsupported;
    if (device != "cdaudio") return kMciUnknownAlias;
    if (verb == "open" || verb == "close" || verb == "set") return 0;
    if (verb == "status") {
        if (std::strstr(command, "media present") != nullptr) {
            Answer(reply, replyLength, "false");
            return 0;
        }
        return kMciNoMedia;
    }
    if (verb == "play" || verb == "seek" || verb == "stop" || verb == "pause") return kMciNoMedia;
    return kMciUnknownCommand;
}

}  // namespace

uint32_t Mci_SendString(const char* command, char* reply, int replyLength)
{
    if (command == nullptr) command = "";
    if (s_Installed != nullptr) {
        // Cleared first so that a responder that writes nothing leaves an empty reply; the last
        // byte is set afterwards in case it filled the buffer.
        if (reply != nullptr && replyLength > 0) reply[0] = '\0';
        uint32_t code = s_Installed->Send(command, reply, replyLength);
        if (reply != nullptr && replyLength > 0) reply[replyLength - 1] = '\0';
        return code;
    }
    return PlatformSend(command, reply, replyLength);
}

bool Mci_GetErrorString(uint32_t code, char* text, int length)
{
    const char* message = nullptr;
    switch (code) {
    case 0:
        message = "The specified command was carried out.";
        break;
    case kMciUnsupported:
        message = "unsupported: no decoder on this system plays this media file";
        break;
    case kMciUnknownAlias:
        message = "The specified device is not open or is not recognized.";
        break;
    case kMciNoMedia:
        message = "There is no disc in the CD drive.";
        break;
    case kMciUnknownCommand:
        message = "Unknown command.";
        break;
    default:
        break;
    }
    Answer(text, length, message != nullptr ? message : "");
    return message != nullptr;
}

void Mci_Install(IMci* mci) { s_Installed = mci; }

}  // namespace host
