// The two gamepad back-ends: controllers in slots 0..3 and joysticks in slots
// 4..11, both read through the host's gamepad stand-in.
#include "Debug/Console.h"
#include "Graphics/Graphics_Window.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Internal.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_CommandLine.h"

#include "host/gamepad/Gamepad.h"

#include <algorithm>

namespace {

// Feeds CGamepad slots from the host's controllers and joysticks, and turns gamepad constants into
// the raw indices each kind of slot uses. Gamepad_CreatePool makes the joystick slots,
// DInput_Start lists the joysticks, hands them slots and builds the slot table, and each
// Gamepad_Update then polls the devices. The two rescan functions deal with devices that come and
// go between polls. All of it shares Gamepad_State, whose pool and controllers own the CGamepad
// objects, while slots, freeSlots and the joystick records hold bare pointers to them. The pool
// must therefore exist before joysticks are started and outlive every use of those pointers.
constexpr int kPoolButtons = 128;
constexpr int kPoolAxes = 40;
constexpr int kControllerButtons = 16;
constexpr int kControllerAxes = 4;
constexpr int kMappedButtons = 17;
constexpr int kMappedAxes = 4;
// A mask, not a bit position: the value 4 tests bit 2 of featureMask.
constexpr uint64_t kControllerUsageBit = 4;

bool JoysticksEnabled() { return !g_Switches.noDirectInput; }

// Both conditions gate rescanning and polling: the host must offer controllers and the game must
// have the feature bit set.
bool ControllersUsed() { return Gamepad_State.controllersPresent && (g_GameInfo.featureMask & kControllerUsageBit); }

const char* ControllerDescription(int subtype)
{
    switch (subtype) {
    case 1:
        return "XInput STANDARD GAMEPAD";
    case 2:
        return "XInput WHEEL";
    case 3:
        return "XInput ARCADE STICK";
    case 4:
        return "XInput FLIGHT STICK";
    case 5:
        return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11:
        return "XInput GUITAR";
    case 8:
        return "XInput DRUM KIT";
    case 19:
        return "XInput ARCADE PAD";
    default:
        return "XInput device";
    }
}

// The object table of a joystick, sorted by state offset and numbered per kind.
bool SetUpRecord(JoystickRecord& record)
{
    // Offsets follow the layout that PollRecord decodes: axes from 0 in steps of 4, hats from 32
    // in steps of 4, buttons from 48 in steps of 1. The min calls keep a device that claims more
    // inputs than the host state holds from producing offsets past its arrays.
    const host::JoystickDevice& d = record.device;
    record.objects.clear();
    for (int a = 0; a < std::min(d.axes, host::kJoystickAxes); ++a)
        record.objects.push_back({static_cast<uint32_t>(4 * a), 1, 0});
    for (int p = 0; p < std::min(d.povs, host::kJoystickPovs); ++p)
        record.objects.push_back({static_cast<uint32_t>(32 + 4 * p), 2, 0});
    for (int b = 0; b < std::min(d.buttons, host::kJoystickButtons); ++b)
        record.objects.push_back({static_cast<uint32_t>(48 + b), 0, 0});
    std::stable_sort(record.objects.begin(), record.objects.end(),
                     [](const JoystickObject& l, const JoystickObject& r) { return l.offset < r.offset; });
    // Each kind counts from zero on its own. Two axes, one hat and two buttons sit at offsets 0,
    // 4, 32, 48 and 49 and get the indices 0, 1, 0, 0 and 1.
    int counts[3] = {0, 0, 0};
    for (JoystickObject& o : record.objects)
        o.index = static_cast<uint8_t>(counts[o.kind]++);
    record.buttonCount = counts[0];
    record.axisCount = counts[1];
    record.povCount = counts[2];
    return true;
}

// Takes from the back of the list, so the slot returned last is reused first. Null means that all
// joystick slots are taken.
CGamepad* PopFreeSlot()
{
    auto& free = Gamepad_State.freeSlots;
    if (free.empty()) return nullptr;
    CGamepad* slot = free.back();
    free.pop_back();
    return slot;
}

// A record may hold a null slot: the device stays listed and is still read, but its values go
// nowhere.
void GiveSlot(JoystickRecord& record, CGamepad* slot)
{
    record.slot = slot;
    if (slot == nullptr) return;
    // The GUID is set before Mapping() is read, because database entries are found by GUID. A
    // mapped joystick then shows the mapping's name instead of the product name.
    slot->SetGUID(record.device.productGuid);
    const GamepadMapping* mapping = slot->Mapping();
    slot->SetDescription(mapping != nullptr ? mapping->name.c_str() : record.device.productName.c_str());
}

// The records of the attached joysticks, newest first.
std::vector<std::unique_ptr<JoystickRecord>> ListRecords()
{
    std::vector<std::unique_ptr<JoystickRecord>> out;
    for (const host::JoystickDevice& device : host::Gamepad_Host().ListJoysticks()) {
        auto record = std::make_unique<JoystickRecord>();
        record->device = device;
        // Inserting at the front reverses the host's order: devices A, B, C become C, B, A, so on
        // a fresh pool C receives the first joystick slot.
        out.insert(out.begin(), std::move(record));
    }
    return out;
}

// Turns a hat angle in hundredths of a degree into direction bits: 1 up, 2 right, 4 down, 8 left,
// with diagonals combining two.
int32_t PovToHat(uint32_t pov)
{
    static const int32_t kHats[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // A low word of 0xFFFF means the hat is centred, which gives no direction bits.
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    // Adding half a sector (2250) centres each 4500-wide sector on its direction. 9000 gives 11250
    // / 4500 = 2, so right (2); 34000 wraps to 250, sector 0, so up (1).
    return kHats[((pov + 2250) % 36000) / 4500];
}

// The 17 buttons and 4 axes of the standard layout, then the raw values no role took.
void ApplyMapping(CGamepad& slot, const GamepadMapping& mapping, const std::vector<float>& buttons,
                  const std::vector<float>& axes, const std::vector<int32_t>& hats)
{
    // Tracks which raw inputs a role has claimed, so that the rest can be appended after the
    // standard layout.
    std::vector<bool> buttonUsed(buttons.size()), axisUsed(axes.size());
    auto raw = [](const std::vector<float>& v, int i) { return i >= 0 && i < int(v.size()) ? v[i] : 0.0f; };
    auto hat = [&hats](const GamepadMappingElement& e) {
        const bool valid = e.index >= 0 && e.index < int(hats.size());
        // A hat counts as pressed when it shares at least one bit with the mask, so up-right (3)
        // satisfies both the up mask 1 and the right mask 2.
        return valid && (hats[e.index] & e.hatMask) != 0 ? 1.0f : 0.0f;
    };
    auto mark = [](std::vector<bool>& used, int i) {
        if (i >= 0 && i < int(used.size())) used[i] = true;
    };
    std::vector<float> outButtons, outAxes;
    for (int i = 0; i < kMappedButtons; ++i) {
        // Elements 16 to 19 are the stick axes, so button 16 takes its element from 20, the "back"
        // role that Gamepad_TranslateButton relies on.
        const GamepadMappingElement& e = mapping.elements[i < 16 ? i : 20];
        float v = 0.0f;
        if (e.kind == 1) {
            // Rescales an axis from -1..1 to a button value of 0..1: -1 gives 0, rest at 0 gives
            // 0.5. The axis is not marked as used, so it also stays readable among the raw axes.
            v = e.index >= 0 && e.index < int(axes.size()) ? (axes[e.index] + 1.0f) * 0.5f : 0.0f;
        } else if (e.kind == 2) {
            v = raw(buttons, e.index);
            mark(buttonUsed, e.index);
        } else if (e.kind == 3) {
            v = hat(e);
        }
        outButtons.push_back(v);
    }
    for (int i = 0; i < kMappedAxes; ++i) {
        const GamepadMappingElement& e = mapping.elements[16 + i];
        float v = 0.0f;
        if (e.kind == 1) {
            v = raw(axes, e.index);
            mark(axisUsed, e.index);
        } else if (e.kind == 2) {
            // A button driving an axis gives only 0 or 1, and it is left unmarked, so it still
            // appears among the raw buttons.
            v = raw(buttons, e.index);
        } else if (e.kind == 3) {
            v = hat(e);
        }
        outAxes.push_back(v);
    }
    // Unclaimed inputs keep their relative order behind the standard ones. With 12 raw buttons of
    // which 10 are claimed, the slot ends up with 17 + 2 = 19 buttons.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!buttonUsed[i]) outButtons.push_back(buttons[i]);
    for (size_t i = 0; i < axes.size(); ++i)
        if (!axisUsed[i]) outAxes.push_back(axes[i]);
    // Store gets bare pointers without lengths, so the slot's counts must match the arrays before
    // it is called.
    slot.Resize(int(outButtons.size()), int(outAxes.size()));
    slot.Store(outButtons.data(), outAxes.data());
}

void PollRecord(JoystickRecord& record)
{
    host::JoystickState state;
    const host::JoystickRead read = host::Gamepad_Host().ReadJoystick(record.device.instance, state);
    // A denied read leaves the slot and the record as they were, still connected if they were so
    // before.
    if (read == host::JoystickRead::Denied) return;
    if (read == host::JoystickRead::Lost) {
        // The saved state is cleared along with the connection, so no held input lingers in the
        // record of a lost device.
        record.state = host::JoystickState{};
        if (record.slot != nullptr) record.slot->SetConnected(false);
        // Reported once: the device stays lost until it is listed again.
        if (!record.lost)
            g_pOutputConsole->Output("Lost device -> %s - %08x\n", record.device.instanceName.c_str(), 1u);
        record.lost = true;
        return;
    }
    record.lost = false;
    record.state = state;
    CGamepad* slot = record.slot;
    if (slot == nullptr) return;
    std::vector<float> buttons(record.buttonCount), axes(record.axisCount);
    std::vector<int32_t> hats(record.povCount);
    for (const JoystickObject& o : record.objects) {
        if (o.kind == 0) {
            // Undoes the offsets made by SetUpRecord: offset 50 is raw button 2. Any non-zero byte
            // counts as pressed.
            if (o.index < record.buttonCount) buttons[o.index] = state.buttons[o.offset - 48] != 0 ? 1.0f : 0.0f;
        } else if (o.kind == 1) {
            // Axis readings are scaled by a thousandth, so 500 becomes 0.5.
            if (o.offset <= 28) axes[o.index] = static_cast<float>(state.axes[o.offset / 4]) / 1000.0f;
        } else {
            hats[o.index] = PovToHat(state.povs[(o.offset - 32) / 4]);
        }
    }
    // The mapping is looked up on each poll, so a change of mapping takes effect at the next one.
    // Without a mapping the raw inputs go in unchanged, hats included.
    if (const GamepadMapping* mapping = slot->Mapping()) {
        ApplyMapping(*slot, *mapping, buttons, axes, hats);
    } else {
        slot->Resize(record.buttonCount, record.axisCount, record.povCount);
        slot->Store(buttons.data(), axes.data(), hats.data());
    }
    // A good read is enough to reconnect a joystick slot, unlike a controller slot, which waits
    // for XInput_Rescan.
    slot->SetConnected(true);
}

void StoreControllerState(CGamepad& slot, int pad, const host::ControllerState& state)
{
    float buttons[kControllerButtons];
    // One value per bit of the button word. Entries 10 and 11 are then overwritten with the
    // analogue triggers, so a trigger at 51 reads 0.2 there.
    for (int b = 0; b < kControllerButtons; ++b)
        buttons[b] = (state.buttons >> b) & 1 ? 1.0f : 0.0f;
    // A trigger held all the way reads 1.
    buttons[10] = state.leftTrigger / 255.0f;
    buttons[11] = state.rightTrigger / 255.0f;
    // Dividing by 32768 maps -32768 to exactly -1, while the largest positive reading, 32767,
    // stays just below 1.
    const float axes[kControllerAxes] = {state.leftX / 32768.0f, state.leftY / 32768.0f, state.rightX / 32768.0f,
                                         state.rightY / 32768.0f};
    slot.Resize(kControllerButtons, kControllerAxes);
    slot.Store(buttons, axes);
    // Vibration travels the other way: the strengths kept in the slot are sent to the pad on each
    // successful poll. A strength of 0.5 becomes 32767.
    host::Gamepad_Host().SetControllerVibration(pad, static_cast<uint16_t>(slot.VibrationLeft() * 65535.0f),
                                                static_cast<uint16_t>(slot.VibrationRight() * 65535.0f));
}

}  // namespace

void XInput_Load() { Gamepad_State.controllersPresent = host::Gamepad_Host().ControllersAvailable(); }

bool XInput_Present() { return Gamepad_State.controllersPresent; }

void XInput_WarnMissing()
{
    // The warned flag is shared by all callers, so a game that queries a pad every frame logs the
    // message once.
    if (Gamepad_State.controllersPresent || Gamepad_State.warned) return;
    Gamepad_State.warned = true;
    g_pStartupLog->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

void Gamepad_CreatePool()
{
    // The free list points into the pool, so both are rebuilt together. Until this has run,
    // PopFreeSlot has nothing to give and joysticks stay without a slot.
    GamepadState& s = Gamepad_State;
    s.pool.clear();
    s.freeSlots.clear();
    for (int i = 0; i < kGamepadJoystickSlots; ++i)
        s.pool.push_back(std::make_unique<CGamepad>(kPoolButtons, kPoolAxes));
    // The first slot made is handed out first.
    for (int i = kGamepadJoystickSlots - 1; i >= 0; --i)
        s.freeSlots.push_back(s.pool[i].get());
}

int DInput_Start()
{
    if (!JoysticksEnabled()) {
        // Even with joysticks switched off the table is built, holding just the four controller
        // slots.
        Gamepad_SetupSlots(0);
        return -1;
    }
    GamepadState& s = Gamepad_State;
    s.devices = ListRecords();
    std::erase_if(s.devices, [](const std::unique_ptr<JoystickRecord>& r) { return !SetUpRecord(*r); });
    s.joysticksStarted = true;
    Gamepad_SetupSlots(kGamepadJoystickSlots);
    return static_cast<int>(s.devices.size());
}

void Gamepad_SetupSlots(int joystickSlots)
{
    GamepadState& s = Gamepad_State;
    // The table is sized first, because the loops below write into it by index.
    Gamepad_SetCount(joystickSlots + kGamepadControllerSlots);
    for (int i = 0; i < kGamepadControllerSlots; ++i) {
        s.controllers[i] = std::make_unique<CGamepad>(kControllerButtons, kControllerAxes);
        s.slots[i] = s.controllers[i].get();
    }
    if (JoysticksEnabled()) {
        int given = 0;
        // Joysticks beyond the number of slots are kept in the device list but are not given one.
        for (auto& record : s.devices)
            if (given++ < joystickSlots) GiveSlot(*record, PopFreeSlot());
        // Pool slots enter the table whether or not a joystick holds them, so pool slot 0 is
        // device 4 for the game and later arrivals need no change to the table.
        for (int i = 0; i < joystickSlots && i < int(s.pool.size()); ++i)
            s.slots[kGamepadControllerSlots + i] = s.pool[i].get();
    }
    XInput_Rescan();
}

// Compares each controller with its slot and acts only on a change. Gamepad_Update skips
// disconnected controller slots, so this is where a newly plugged one comes in.
void XInput_Rescan()
{
    if (!ControllersUsed()) return;
    for (int pad = 0; pad < kGamepadControllerSlots; ++pad) {
        CGamepad* slot = Gamepad_State.controllers[pad].get();
        if (slot == nullptr) continue;
        host::ControllerState state;
        if (!host::Gamepad_Host().GetControllerState(pad, state)) {
            if (slot->IsConnected()) {
                slot->SetDescription("");
                slot->SetConnected(false);
            }
            continue;
        }
        if (slot->IsConnected()) continue;
        slot->SetConnected(true);
        host::ControllerCaps caps;
        if (host::Gamepad_Host().GetControllerCaps(pad, caps))
            slot->SetDescription(ControllerDescription(caps.subtype));
    }
}

void Gamepad_Update()
{
    GamepadState& s = Gamepad_State;
    // Joysticks are polled regardless of window focus; controllers are left alone while the window
    // lacks it and keep their last values.
    if (JoysticksEnabled())
        for (auto& record : s.devices)
            PollRecord(*record);
    if (!ControllersUsed() || !Window_HasFocus()) return;
    for (int pad = 0; pad < kGamepadControllerSlots; ++pad) {
        CGamepad* slot = s.controllers[pad].get();
        if (slot == nullptr || !slot->IsConnected()) continue;
        host::ControllerState state;
        if (!host::Gamepad_Host().GetControllerState(pad, state)) {
            slot->SetDescription("");
            slot->SetConnected(false);
            continue;
        }
        StoreControllerState(*slot, pad, state);
    }
}

void DInput_Rescan()
{
    GamepadState& s = Gamepad_State;
    if (!JoysticksEnabled() || !s.joysticksStarted) return;
    std::vector<std::unique_ptr<JoystickRecord>> fresh = ListRecords();
    std::vector<std::unique_ptr<JoystickRecord>> result;
    // Known devices are matched by instance and keep their record, and with it their slot number.
    // Only new ones are set up and given a free slot.
    for (auto& record : fresh) {
        auto same = std::find_if(s.devices.begin(), s.devices.end(), [&](const std::unique_ptr<JoystickRecord>& r) {
            // Records already moved to the result leave null entries behind, hence the null test
            // before the comparison.
            return r && r->device.instance == record->device.instance;
        });
        if (same != s.devices.end()) {
            result.push_back(std::move(*same));
            continue;
        }
        if (!SetUpRecord(*record)) continue;
        GiveSlot(*record, PopFreeSlot());
        result.push_back(std::move(record));
    }
    // What is still non-null here was not listed again. Its slot is marked disconnected and goes
    // back to the free list, while the table keeps pointing at it.
    for (auto& gone : s.devices) {
        if (!gone || gone->slot == nullptr) continue;
        gone->slot->SetConnected(false);
        gone->slot->SetDescription("");
        s.freeSlots.push_back(gone->slot);
    }
    s.devices = std::move(result);
}

void Gamepad_Shutdown()
{
    GamepadState& s = Gamepad_State;
    // The tables of bare pointers and the records go before the pool and controllers that own the
    // slots.
    s.slots.clear();
    s.devices.clear();
    s.freeSlots.clear();
    s.pool.clear();
    for (auto& c : s.controllers)
        c.reset();
    s.joysticksStarted = false;
}

void Gamepad_Reset()
{
    Gamepad_Shutdown();
    // Goes further than Gamepad_Shutdown: the mapping database, the controller availability and
    // the warned flag also return to their initial values.
    Gamepad_State = GamepadState{};
}

int Gamepad_TranslateAxis(int slot, int code)
{
    // Raw indices, with their flag bits, pass through unchanged. Game code cannot pass the invert
    // flag itself, as 0x8001 is already gp_face1; it only comes from the translations below.
    if (code < 0x8000) return code;
    if (slot < kGamepadControllerSlots) {
        switch (code) {
        case gp_axislh:
            return 0;
        case gp_axislv:
            // Vertical controller axes carry the invert flag, so gp_axislv becomes 0x8001: axis 1,
            // inverted.
            return kGamepadCodeInvert | 1;
        case gp_axisrh:
            return 2;
        case gp_axisrv:
            return kGamepadCodeInvert | 3;
        default:
            // On a controller a constant that is not an axis falls back to axis 0.
            return 0;
        }
    }
    // Joystick axes follow the order of the constants: gp_axisrv becomes 3, with no inversion.
    if (code >= gp_axislh && code <= gp_axisrv) return code - gp_axislh;
    return code;
}

int Gamepad_TranslateButton(int slot, int code)
{
    if (code < 0x8000) return code;
    if (slot < kGamepadControllerSlots) {
        // Indexed by distance from gp_face1 and giving the bit position used in
        // StoreControllerState: gp_face1 is 12, and gp_shoulderlb, at distance 6, is 10, the left
        // trigger. Constants outside the range give button 0.
        static const int kControllerButtonsOf[16] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
        return code >= gp_face1 && code <= gp_padr ? kControllerButtonsOf[code - gp_face1] : 0;
    }
    // A mapped joystick keeps "back" in button 16: select reads it, not the guide button.
    const CGamepad* pad = Gamepad_Get(slot);
    if (code == gp_select && pad != nullptr && pad->Mapping() != nullptr) return 16;
    // Other constants follow their own order, so gp_face1 is 0 and gp_padr is 15. Without a
    // mapping gp_select lands here too and reads button 8.
    if (code >= gp_face1 && code <= gp_padr) return code - gp_face1;
    return code;
}
