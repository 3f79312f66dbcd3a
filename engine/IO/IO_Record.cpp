// The module's start and end, the once-a-frame update, and input recording and
// playback: a headerless sequence of 5,086-byte little-endian frame records.
#include "Debug/Console.h"
#include "IO/Gamepad_Class.h"
#include "IO/IO_Events.h"
#include "IO/IO_Main.h"
#include "Runner/Main.h"
#include "Runner/Runner_CommandLine.h"

#include <cstring>

namespace {

// ---- The record --------------------------------------------------------------

class RecordWriter
{
public:
    // Keeps only a moving pointer and no end of its own, so the caller must supply room for every
    // byte written; EncodeFrame's buffer is exactly kInputRecordSize bytes.
    explicit RecordWriter(uint8_t* out) : m_p(out) {}
    // Puts the lowest byte first by shifting, so the file is the same whatever the machine's byte
    // order: 0x01020304 is written as 04 03 02 01.
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            *m_p++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Bytes(const uint8_t* b, int n)
    {
        std::memcpy(m_p, b, static_cast<size_t>(n));
        m_p += n;
    }

private:
    uint8_t* m_p;
};

// Mirror of RecordWriter: each read moves the pointer by what it consumed, so the calls must
// follow EncodeFrame's order and widths exactly.
class RecordReader
{
public:
    explicit RecordReader(const uint8_t* in) : m_p(in) {}
    uint32_t U32()
    {
        uint32_t v = 0;
        // The cast to uint32_t comes before the shift because a byte would otherwise be promoted
        // to signed int, and shifting a high byte by 24 could reach the sign bit.
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(*m_p++) << (8 * i);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    // Byte flags must be 0 or 1.
    bool Flags(uint8_t* b, int n)
    {
        for (int i = 0; i < n; ++i) {
            // A refusal leaves the pointer where it was and part of b filled in, so the caller has
            // to give up the whole record, as DecodeFrame does.
            if (m_p[i] > 1) return false;
            b[i] = m_p[i];
        }
        m_p += n;
        return true;
    }

private:
    const uint8_t* m_p;
};

// The order of the writes is the file format. The sizes add up to 4 + 1025 * 4 + 2 * 4 + 3 * 256 +
// 2 * 10 * 4 + 3 * 30 + 2 * 10 + 4 * 4 = 5086, which is kInputRecordSize; adding or widening a
// field here means changing that constant and DecodeFrame together. Positions of devices 1 to 9
// are not part of the record.
void EncodeFrame(const IOFrameInput& f, uint8_t* out)
{
    RecordWriter w(out);
    w.U32(f.lastChar);
    for (uint32_t unit : f.keyboardString)
        w.U32(unit);
    w.I32(f.lastKey);
    w.I32(f.currentKey);
    w.Bytes(f.keyDown, kIOKeys);
    w.Bytes(f.keyReleased, kIOKeys);
    w.Bytes(f.keyPressed, kIOKeys);
    for (int32_t b : f.lastButton)
        w.I32(b);
    for (int32_t b : f.currentButton)
        w.I32(b);
    w.Bytes(f.buttonDown, kIODevices * kIOButtons);
    w.Bytes(f.buttonReleased, kIODevices * kIOButtons);
    w.Bytes(f.buttonPressed, kIODevices * kIOButtons);
    w.Bytes(f.wheelUp, kIODevices);
    w.Bytes(f.wheelDown, kIODevices);
    w.I32(f.cursorX);
    w.I32(f.cursorY);
    w.I32(f.mouseX);
    w.I32(f.mouseY);
}

// False when the record cannot come from a recording: a flag other than 0 or 1,
// a button outside 0..3, a character beyond Unicode or an unterminated text.
bool DecodeFrame(const uint8_t* in, IOFrameInput& f, int32_t& textLength)
{
    // Everything is decoded into a local frame and copied to f only at the end, so a refused
    // record leaves f as it was. textLength may already have been changed by then and counts only
    // when the result is true.
    IOFrameInput d;
    RecordReader r(in);
    d.lastChar = r.U32();
    textLength = -1;
    for (int i = 0; i <= kKeyboardStringMax; ++i) {
        d.keyboardString[i] = r.U32();
        if (d.keyboardString[i] > 0x10FFFF) return false;
        // The first zero unit fixes the length: 'H', 'i', 0 gives 2, and a full text of 1024 units
        // gives 1024. The loop still reads all 1025 elements, since the fields after them sit at
        // fixed offsets.
        if (d.keyboardString[i] == 0 && textLength < 0) textLength = i;
    }
    // The last element always ends the text.
    if (textLength < 0 || d.keyboardString[kKeyboardStringMax] != 0) return false;
    d.lastKey = r.I32();
    d.currentKey = r.I32();
    if (!r.Flags(d.keyDown, kIOKeys) || !r.Flags(d.keyReleased, kIOKeys) || !r.Flags(d.keyPressed, kIOKeys))
        return false;
    for (int32_t& b : d.lastButton)
        b = r.I32();
    for (int32_t& b : d.currentButton)
        b = r.I32();
    // 0 is accepted next to the buttons 1 to 3 because it is the value of a frame without a
    // button.
    for (int i = 0; i < kIODevices; ++i)
        if (d.lastButton[i] < 0 || d.lastButton[i] > kIOButtons || d.currentButton[i] < 0 ||
            d.currentButton[i] > kIOButtons)
            return false;
    if (!r.Flags(d.buttonDown, kIODevices * kIOButtons) || !r.Flags(d.buttonReleased, kIODevices * kIOButtons) ||
        !r.Flags(d.buttonPressed, kIODevices * kIOButtons) || !r.Flags(d.wheelUp, kIODevices) ||
        !r.Flags(d.wheelDown, kIODevices))
        return false;
    d.cursorX = r.I32();
    d.cursorY = r.I32();
    d.mouseX = r.I32();
    d.mouseY = r.I32();
    // Device 0 is stored once in the record, as mouseX and mouseY, and is copied back into the
    // device table here. The other devices keep the positions f already had.
    d.deviceX[0] = d.mouseX;
    d.deviceY[0] = d.mouseY;
    for (int i = 1; i < kIODevices; ++i) {
        d.deviceX[i] = f.deviceX[i];
        d.deviceY[i] = f.deviceY[i];
    }
    f = d;
    return true;
}

void StopPlayback() { IO_State.playbackFile.reset(); }

// Opens the playback file; a file that is not a whole number of records was
// cut short and is refused.
void OpenPlayback(const std::string& name)
{
    // On any failure playbackFile stays null, and PlayFrame then supplies empty input; the
    // playback switch itself is not turned off, so live input does not take over.
    host::FsOpenResult opened = host::Fs_Host().OpenForReading(name);
    if (opened.status != host::FsReadStatus::Ok) {
        g_pOutputConsole->Output("Unable to open input playback file \"%s\"\n", name.c_str());
        return;
    }
    // A file of 10,172 bytes holds two frames, while 10,000 bytes is refused. An empty file passes
    // with zero frames and plays as empty input from the start.
    if (opened.size % kInputRecordSize != 0) {
        g_pOutputConsole->Output("Input playback file \"%s\" is truncated (%llu bytes is not a whole number of "
                                 "%d-byte frames); playback refused\n",
                                 name.c_str(), static_cast<unsigned long long>(opened.size), kInputRecordSize);
        return;
    }
    IO_State.playbackFile = std::move(opened.file);
    IO_State.playbackFrames = int64_t(opened.size / kInputRecordSize);
    IO_State.playbackFrame = 0;
}

void OpenRecording(const std::string& name)
{
    // The name is kept in the state because RecordFrame and FinishRecording need it for their
    // messages long after this call.
    IO_State.recordName = name;
    IO_State.recordFile = host::Fs_Host().CreateAtomic(name);
    if (IO_State.recordFile == nullptr)
        g_pOutputConsole->Output("Unable to open input recording file \"%s\"\n", name.c_str());
}

// The finished recording takes its name only once it is complete.
void FinishRecording()
{
    // Null covers both a recording that was never opened and one that RecordFrame dropped after a
    // failed write, so a broken recording is never committed.
    if (IO_State.recordFile == nullptr) return;
    const bool ok = IO_State.recordFile->Commit();
    IO_State.recordFile.reset();
    if (!ok) g_pOutputConsole->Output("Unable to write input recording file \"%s\"\n", IO_State.recordName.c_str());
}

// Empty input: nothing held, nothing typed.
void EmptyFrame()
{
    IOFrameInput& f = IO_State.frame;
    // The positions of devices 1 to 9 are saved around the reset, in line with DecodeFrame, which
    // leaves them alone too. Device 0 is left out of the copy back and drops to 0, 0.
    int32_t deviceX[kIODevices], deviceY[kIODevices];
    std::memcpy(deviceX, f.deviceX, sizeof deviceX);
    std::memcpy(deviceY, f.deviceY, sizeof deviceY);
    f = IOFrameInput{};
    std::memcpy(f.deviceX + 1, deviceX + 1, sizeof deviceX - sizeof deviceX[0]);
    std::memcpy(f.deviceY + 1, deviceY + 1, sizeof deviceY - sizeof deviceY[0]);
    // The length lives outside the frame, so resetting the frame does not touch it; it has to be
    // zeroed along with the text.
    IO_State.keyboardStringLength = 0;
}

// One frame from the playback file; empty input once it has run out or
// turned out damaged.
void PlayFrame()
{
    // With N whole records the valid frames are 0 to N - 1, so playbackFrame equal to
    // playbackFrames means the end. This test also catches a playback stopped earlier, whose file
    // is null.
    if (IO_State.playbackFile == nullptr || IO_State.playbackFrame >= IO_State.playbackFrames) {
        EmptyFrame();
        return;
    }
    uint8_t record[kInputRecordSize];
    int32_t textLength = 0;
    if (!IO_State.playbackFile->Read(record, sizeof record)) {
        g_pOutputConsole->Output("Input playback file ended early at frame %lld; playback stopped\n",
                                 static_cast<long long>(IO_State.playbackFrame));
        // Closing the file makes later frames take the empty branch at the top, so the message is
        // printed once and not on each frame.
        StopPlayback();
        EmptyFrame();
        return;
    }
    if (!DecodeFrame(record, IO_State.frame, textLength)) {
        g_pOutputConsole->Output("Input playback frame %lld is damaged; playback stopped\n",
                                 static_cast<long long>(IO_State.playbackFrame));
        StopPlayback();
        EmptyFrame();
        return;
    }
    // Set only after a successful decode, so that the shared length matches the text now in the
    // frame.
    IO_State.keyboardStringLength = textLength;
    ++IO_State.playbackFrame;
}

// Writes the frame as it stands, so it must run after everything that changes the frame's input in
// that update.
void RecordFrame()
{
    if (IO_State.recordFile == nullptr) return;
    uint8_t record[kInputRecordSize];
    EncodeFrame(IO_State.frame, record);
    if (!IO_State.recordFile->Write(record, sizeof record)) {
        g_pOutputConsole->Output("Unable to write input recording file \"%s\"\n", IO_State.recordName.c_str());
        IO_State.recordFile.reset();  // the unfinished file goes with it
    }
}

// Presses, releases and wheel steps last for one update. Held keys and buttons are not edges and
// stay as they are.
void ClearFrameEdges()
{
    IOFrameInput& f = IO_State.frame;
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(f.buttonPressed, 0, sizeof f.buttonPressed);
    std::memset(f.buttonReleased, 0, sizeof f.buttonReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
}

}  // namespace

void IO_Reset()
{
    IO_State = IOInputState{};  // an open playback closes; an unfinished recording is removed
    // A fresh IOInputState has a key map of zeros, so the identity mapping must be restored after
    // the assignment.
    IO_ResetKeyMap();
    VirtualKey_State = VirtualKeyState{};
}

void IO_Init()
{
    std::memset(g_PointerFrame, 0, sizeof g_PointerFrame);
    // A file left open by an earlier pass is closed first.
    StopPlayback();
    // Must come before OpenRecording, which overwrites recordFile and recordName; the earlier
    // recording is committed under its own name first.
    FinishRecording();
    IO_Clear();
    IO_ResetKeyMap();
    IO_ResetEvents();
    IO_State.firstFrame = true;
    IO_State.captureCount = 0;
    if (g_Switches.playback || g_Switches.recording) {
        if (!g_Switches.recordFile.empty()) {
            // Playback wins when both switches are set: recording is switched off, so the file
            // being played is not also opened for writing.
            if (g_Switches.playback) {
                g_Switches.recording = false;
                OpenPlayback(g_Switches.recordFile);
            } else {
                OpenRecording(g_Switches.recordFile);
            }
        }
    }
    VirtualKeyState& vk = VirtualKey_State;
    // assign gives every slot default values, so a second IO_Init starts from an empty table
    // instead of adding to the old one.
    vk.slots.assign(kVirtualKeySlots, VirtualKeySlot{});
    for (int i = 0; i < kVirtualKeySlots; ++i)
        vk.slots[i].index = static_cast<int16_t>(i);
    vk.touched = 0;
    // The keys of "options.ini" were read before the table existed.
    for (const VirtualKeySlot& key : vk.fromOptions) {
        // A placed key has nonzero flags, so the next search moves on to the following slot. The
        // list itself is kept, and a further IO_Init places the same keys again.
        const int slot = VirtualKey_FindFreeSlot();
        if (slot < 0) break;
        vk.slots[slot] = key;
        vk.slots[slot].index = static_cast<int16_t>(slot);
    }
}

void IO_Update()
{
    ++IO_State.updates;
    // Must precede the input sources, because VirtualKey_Update only sets flags to 1 and relies on
    // last frame's edges being gone.
    ClearFrameEdges();
    if (g_Switches.playback) {
        PlayFrame();
    } else {
        IO_StartFrame();
        Gamepad_Update();
        VirtualKey_Update();
    }
    // Comes last so the record includes what the gamepads and virtual keys added to the frame.
    if (g_Switches.recording) RecordFrame();
}

// Commits a running recording. Emptying the slot table also makes VirtualKey_Update return at once
// until IO_Init builds it again.
void IO_Stop()
{
    StopPlayback();
    FinishRecording();
    VirtualKey_State.slots.clear();
    VirtualKey_State.fromOptions.clear();
}
