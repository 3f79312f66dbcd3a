// The media control stand-in: the text-command interface that the legacy
// music player, the CD audio built-ins and MCI_command talk to.
//
// A command is one line of text ("open cdaudio", "status cdaudio mode", ...);
// the answer is a code (0 when the command was carried out) and, for queries,
// a reply text written into the caller's buffer (always terminated, cut to
// the buffer). On this platform there is no media-control service: the CD
// device opens but never holds a disc ("status cdaudio media present" answers
// "false"), and media files cannot be opened because no decoder here plays
// them (the open answers kMciUnsupported). Tests install a scripted
// responder of their own:
//
//   struct Script : host::IMci { uint32_t Send(...) override { ... } };
//   Script script;
//   host::Mci_Install(&script);   // every command now reaches the script
//   ...
//   host::Mci_Install(nullptr);   // the platform's answers again
#pragma once

#include <cstdint>

namespace host {

// Answer codes of the stand-in (0 is success).
constexpr uint32_t kMciUnsupported = 1;     // no decoder plays this kind of media file
constexpr uint32_t kMciUnknownAlias = 2;    // no device or file is open under that name
constexpr uint32_t kMciNoMedia = 3;         // the CD device holds no disc
constexpr uint32_t kMciUnknownCommand = 4;  // the command is not understood

class IMci
{
public:
    virtual ~IMci() = default;
    // Carries out one command. reply (replyLength bytes, may be null when 0)
    // receives the answer of a query.
    virtual uint32_t Send(const char* command, char* reply, int replyLength) = 0;
};

// Sends through the installed responder, else the platform's own.
uint32_t Mci_SendString(const char* command, char* reply, int replyLength);
// The text of an answer code, cut to the buffer; false for an unknown code
// (the buffer then holds an empty text).
bool Mci_GetErrorString(uint32_t code, char* text, int length);
// A responder for tests; null puts back the platform's own.
void Mci_Install(IMci* mci);

}  // namespace host
