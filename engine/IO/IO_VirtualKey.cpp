// On-screen virtual keys: rectangles in GUI coordinates that turn pointer
// presses into key or mouse-button presses.
#include "Buffer/IBuffer.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Conversion.h"
#include "Code/RValue.h"
#include "Debug/Console.h"
#include "Debug/DebugOverlay.h"
#include "Graphics/Graphics_Window.h"
#include "Graphics_API/Graphics_DisplayM.h"
#include "IO/IO_Main.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Runner/Main.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// An empty slot table is a valid state that the functions here allow for: the update returns at
// once, drawing finds nothing visible, the search for a free slot gives -1 and a save writes a
// count of 0.
VirtualKeyState VirtualKey_State;

namespace {

// Touches are kept as one bit per slot in a uint32_t, so this cannot go above 32 without widening
// the masks. Slots 32 to 127 can still be drawn and saved.
constexpr int kTouchSlots = 32;  // only the first 32 keys react to touches

// A missing entry and text that does not start with a number both give 0, so a section without "W"
// yields a key of zero width that no point can hit.
int IniInt(const OptionsIni& ini, const char* section, const char* key)
{
    const char* v = ini.Get(section, key);
    return v ? std::atoi(v) : 0;
}

// Returns the constant's value unmasked, or 0 for an unknown name. The cut to one byte is made by
// the caller, and only for keys.
int ConstantLowByte(const char* name)
{
    // The ini spells the constants in capitals.
    const RValue* value = Constant_FindNoCase(name);
    return value != nullptr ? static_cast<int>(RValue_ToReal(value)) : 0;
}

// True when the buffer reports success, which is 0. The value passes through a real number, which
// holds any 32-bit integer exactly.
bool WriteI32(IBuffer* b, int32_t v)
{
    RValue value = RValue_Real(v);
    return b->Write(eBuffer_S32, &value) == 0;
}
bool WriteI16(IBuffer* b, int16_t v)
{
    RValue value = RValue_Real(v);
    return b->Write(eBuffer_S16, &value) == 0;
}
// Leaves out untouched when the read fails, and frees the value only after it has been converted.
bool ReadInt(IBuffer* b, int type, int32_t& out)
{
    RValue value;
    if (b->Read(type, &value) != 0) return false;
    out = static_cast<int32_t>(RValue_ToReal(&value));
    RValue_Free(&value);
    return true;
}

}  // namespace

// Free means that all flag bits are zero, not only the in-use bit. The lowest free index is
// returned, so the earliest placed keys get the slots that react to touches.
int VirtualKey_FindFreeSlot()
{
    std::vector<VirtualKeySlot>& slots = VirtualKey_State.slots;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].flags == 0) return static_cast<int>(i);
    return -1;
}

// Only the flags are cleared; the table keeps its size and the old rectangles stay until a slot is
// reused.
void VirtualKey_ClearAll()
{
    for (VirtualKeySlot& s : VirtualKey_State.slots)
        s.flags = 0;
}

void VirtualKey_Delete(int index)
{
    std::vector<VirtualKeySlot>& slots = VirtualKey_State.slots;
    if (index >= 0 && index < static_cast<int>(slots.size())) slots[index].flags = 0;
}

// First builds a bit mask of the slots under any active pointer, then compares it with the mask of
// the previous update to tell new, held and ended touches apart. The results go straight into the
// frame copy, on top of what is already set there.
void VirtualKey_Update()
{
    VirtualKeyState& vk = VirtualKey_State;
    if (vk.slots.empty()) return;
    uint32_t touched = 0;
    for (PointerSlot& p : g_PointerFrame) {
        if ((p.flags & 0x80000000u) == 0) continue;
        float gx = 0.0f, gy = 0.0f;
        Window_MapPointToGUI(static_cast<float>(p.x), static_cast<float>(p.y), gx, gy);
        // floor rather than a plain cast: -0.5 becomes -1 and misses a key whose left edge is 0,
        // while truncation would turn it into 0 and hit.
        const int x = static_cast<int>(std::floor(gx));
        const int y = static_cast<int>(std::floor(gy));
        for (int i = 0; i < kTouchSlots && i < static_cast<int>(vk.slots.size()); ++i) {
            const VirtualKeySlot& s = vk.slots[i];
            // The right and bottom edges are exclusive: left 10 and right 20 accept 10 to 19, so
            // keys placed side by side do not share a pixel. Overlapping keys are all marked by
            // the same point.
            if ((s.flags & 1) && s.left <= x && x < s.right && s.top <= y && y < s.bottom) touched |= 1u << i;
        }
        // Consumes the entry, so it counts in one update only; a touch goes on being held only if
        // the entry is flagged again before the next one.
        p.flags = 0;
    }
    // With touched 011 and the previous mask 110, changed is 101: slot 0 is newly touched, slot 1
    // is still held and slot 2 was let go.
    const uint32_t changed = touched ^ vk.touched;
    IOFrameInput& f = IO_State.frame;
    for (int i = 0; i < kTouchSlots && i < static_cast<int>(vk.slots.size()); ++i) {
        const VirtualKeySlot& s = vk.slots[i];
        if ((s.flags & 1) == 0) continue;
        const bool inside = (touched >> i) & 1;
        const bool flip = (changed >> i) & 1;
        uint8_t *pressed = nullptr, *down = nullptr, *released = nullptr;
        // A key code wins over a button, and the button is used only when the key is exactly 0.
        // The range tests also protect the array indexing, since loaded slots can carry any
        // number.
        if (s.key > 0 && s.key < kIOKeys) {
            pressed = &f.keyPressed[s.key];
            down = &f.keyDown[s.key];
            released = &f.keyReleased[s.key];
        } else if (s.key == 0 && s.button >= 1 && s.button <= kIOButtons) {
            // Buttons are stored as device * 3 + button - 1, so button - 1 alone addresses device
            // 0, the mouse.
            pressed = &f.buttonPressed[s.button - 1];
            down = &f.buttonDown[s.button - 1];
            released = &f.buttonReleased[s.button - 1];
        } else {
            continue;
        }
        // A touch sets pressed in its first update, down in each later update while it lasts, and
        // released in the update where it ends.
        if (inside && flip) *pressed = 1;
        if (inside && !flip) *down = 1;
        if (!inside && flip) *released = 1;
    }
    // Stored only after the loop, because the comparison above needs the old mask.
    vk.touched = touched;
}

void VirtualKey_Draw()
{
    const VirtualKeyState& vk = VirtualKey_State;
    // Both the in-use and the visible bit are required. Keys from the options get only the in-use
    // bit, so they react to touches without being drawn.
    const auto visible = [](const VirtualKeySlot& s) { return (s.flags & 3) == 3; };
    // Leaves before DebugOverlay_Begin2D, so that begin and end stay paired.
    if (std::none_of(vk.slots.begin(), vk.slots.end(), visible) || !Display_HasDevice()) return;
    DebugOverlay_Begin2D();
    int bw = 0, bh = 0;
    Window_GetBackBufferSize(bw, bh);
    // A negative GUI size means none is set, and the back buffer's size stands in for it.
    const float guiW = float(g_GUISizeState.guiWidth >= 0 ? g_GUISizeState.guiWidth : bw);
    const float guiH = float(g_GUISizeState.guiHeight >= 0 ? g_GUISizeState.guiHeight : bh);
    int left = 0, top = 0, right = 0, bottom = 0;
    Window_GetAppSurfaceRect(left, top, right, bottom);
    // GUI coordinates into the application surface's rectangle in the window.
    const float sx = guiW > 0 ? float(right - left) / guiW : 1.0f, sy = guiH > 0 ? float(bottom - top) / guiH : 1.0f;
    // With the surface spanning 100 to 740 and a GUI width of 320, sx is 2, so a key at left 50 is
    // drawn at 100 + 50 * 2 = 200. Widths are scaled without the offset.
    for (const VirtualKeySlot& s : vk.slots)
        if (visible(s))
            DebugOverlay_DrawRect(float(left) + float(s.left) * sx, float(top) + float(s.top) * sy,
                                  float(s.right - s.left) * sx, float(s.bottom - s.top) * sy, 0xFFFFFFFFu);
    DebugOverlay_End2D();
}

// Rebuilds fromOptions from scratch on each call, while the texture name is kept if the entry is
// missing. At most 128 keys are read, whatever count the options give.
void VirtualKey_ReadOptions(const OptionsIni& ini)
{
    VirtualKeyState& vk = VirtualKey_State;
    vk.fromOptions.clear();
    const int count = IniInt(ini, "IO_VIRTUAL_BUTTONS", "NUM_BUTTONS");
    if (const char* texture = ini.Get("IO_VIRTUAL_BUTTONS", "TEXTURE")) vk.texture = texture;
    for (int i = 0; i < count && i < kVirtualKeySlots; ++i) {
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        VirtualKeySlot s;
        s.left = IniInt(ini, section, "X");
        s.top = IniInt(ini, section, "Y");
        s.width = IniInt(ini, section, "W");
        s.height = IniInt(ini, section, "H");
        s.u = IniInt(ini, section, "U");
        s.v = IniInt(ini, section, "V");
        // The hit test uses only the four edges, so they are derived here: X 10 and W 50 give a
        // right edge of 60, the first column outside the key.
        s.right = s.left + s.width;
        s.bottom = s.top + s.height;
        // Three forms are accepted: a "VK_" name is looked up as a constant, an "MB_" name leaves
        // the key at 0 so that the button applies, and other text gives the code of its first
        // character, so "A" is 65. A leading space or tab means no key.
        if (const char* key = ini.Get(section, "KEY")) {
            if (std::strncmp(key, "VK_", 3) == 0 || std::strncmp(key, "vk_", 3) == 0)
                s.key = ConstantLowByte(key) & 0xFF;
            else if (std::strncmp(key, "MB_", 3) == 0 || std::strncmp(key, "mb_", 3) == 0)
                s.key = 0;
            else
                s.key = key[0] == ' ' || key[0] == '\t' ? 0 : static_cast<unsigned char>(key[0]);
        }
        if (const char* button = ini.Get(section, "BUTTON"))
            if (std::strncmp(button, "MB_", 3) == 0 || std::strncmp(button, "mb_", 3) == 0)
                s.button = ConstantLowByte(button);
        // Marks the slot as in use, which also keeps VirtualKey_FindFreeSlot from handing it out
        // again once it is copied into the table.
        s.flags = 1;
        vk.fromOptions.push_back(s);
    }
    IO_ReadPlatformOptions(ini);
    // Keys read while the table already exists take their slots at once.
    if (!vk.slots.empty()) {
        for (const VirtualKeySlot& key : vk.fromOptions) {
            const int slot = VirtualKey_FindFreeSlot();
            if (slot < 0) break;
            vk.slots[slot] = key;
            vk.slots[slot].index = static_cast<int16_t>(slot);
        }
        vk.fromOptions.clear();
    }
}

// Writes the mark, the slot count and then every slot, free ones included, as two 16-bit and ten
// 32-bit values. VirtualKey_ReadSaved must read the same order and widths.
void VirtualKey_Save(IBuffer* buffer)
{
    if (buffer == nullptr) return;
    const std::vector<VirtualKeySlot>& slots = VirtualKey_State.slots;
    WriteI32(buffer, kVirtualKeySaveMark);
    WriteI32(buffer, static_cast<int32_t>(slots.size()));
    for (const VirtualKeySlot& s : slots) {
        WriteI16(buffer, s.flags);
        WriteI16(buffer, s.index);
        for (int32_t v : {s.left, s.top, s.right, s.bottom, s.width, s.height, s.u, s.v, s.key, s.button})
            WriteI32(buffer, v);
    }
}

// out must not be null and is assigned only on success. The buffer's read position may have moved
// even when the result is false.
bool VirtualKey_ReadSaved(IBuffer* buffer, std::vector<VirtualKeySlot>* out)
{
    if (buffer == nullptr) return false;
    int32_t mark = 0, count = 0;
    if (!ReadInt(buffer, eBuffer_S32, mark) || mark != kVirtualKeySaveMark) return false;
    if (!ReadInt(buffer, eBuffer_S32, count)) return false;
    // The table has 128 slots: a block claiming more, or a negative count, is damaged.
    if (count < 0 || count > kVirtualKeySlots) {
        g_pDebugConsole->Output("Virtual key block holds %d keys (at most %d); refused\n", count, kVirtualKeySlots);
        return false;
    }
    std::vector<VirtualKeySlot> loaded(static_cast<size_t>(count));
    for (VirtualKeySlot& s : loaded) {
        // ReadInt fills 32-bit integers, so the two 16-bit fields go through locals and are
        // narrowed afterwards.
        int32_t flags = 0, index = 0;
        if (!ReadInt(buffer, eBuffer_S16, flags) || !ReadInt(buffer, eBuffer_S16, index)) return false;
        s.flags = static_cast<int16_t>(flags);
        s.index = static_cast<int16_t>(index);
        for (int32_t* v : {&s.left, &s.top, &s.right, &s.bottom, &s.width, &s.height, &s.u, &s.v, &s.key, &s.button})
            if (!ReadInt(buffer, eBuffer_S32, *v)) return false;
    }
    *out = std::move(loaded);
    return true;
}

// Replaces the whole table, creating it if there was none. A list of 3 keys fills slots 0 to 2 and
// leaves the other 125 free; entries past 128 are ignored.
void VirtualKey_ApplySaved(const std::vector<VirtualKeySlot>& loaded)
{
    const int count = static_cast<int>(loaded.size());
    std::vector<VirtualKeySlot>& slots = VirtualKey_State.slots;
    slots.assign(kVirtualKeySlots, VirtualKeySlot{});
    for (int i = 0; i < kVirtualKeySlots; ++i)
        slots[i] = i < count ? loaded[i] : VirtualKeySlot{};
    // The saved index is overwritten, so that each slot's index matches its position whatever the
    // block contained.
    for (int i = 0; i < kVirtualKeySlots; ++i)
        slots[i].index = static_cast<int16_t>(i);
}

bool VirtualKey_Load(IBuffer* buffer)
{
    // The whole block is read first: a block that ends early changes nothing.
    std::vector<VirtualKeySlot> loaded;
    if (!VirtualKey_ReadSaved(buffer, &loaded)) return false;
    VirtualKey_ApplySaved(loaded);
    return true;
}
