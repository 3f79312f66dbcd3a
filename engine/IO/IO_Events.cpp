// The keyboard, legacy joystick and mouse phases of the frame: the frame copy
// of the input turned into events of the game's objects.
#include "IO/IO_Events.h"

#include "Code/Instance.h"
#include "Graphics/Graphics_Window.h"
#include "IO/IO_Gesture.h"
#include "IO/IO_Main.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Object/Object_Main.h"
#include "Option/Option_Main.h"
#include "Runner/Runner_CommandLine.h"

#include "host/gamepad/Joystick.h"

#include <unordered_map>

IOEventState IO_EventState;

namespace {

// Returns the counter's value before raising it. Instances whose m_stepStamp is greater than the
// stamp are passed over in the walk that uses it.
int64_t TakeStamp() { return Instance_State.stepStamp++; }

template <typename Act> void ForEachEligible(int type, int subtype, int64_t stamp, Act&& act)
{
    const ObjectEventList* list = ObjectLists_Get(type, subtype);
    if (list == nullptr) return;
    for (int k = 0; k < list->count; ++k) {
        CObject* o = Object_Get(list->objects[k]);
        if (o == nullptr) continue;
        ObjectInstanceNode* next = nullptr;
        for (ObjectInstanceNode* node = o->m_instances.first; node != nullptr; node = next) {
            // Read before act runs, because act may run event code of the game that changes this
            // list.
            next = node->next;
            CInstance* inst = node->instance;
            if (inst != nullptr && inst->IsActive() && inst->m_stepStamp <= stamp) act(inst);
        }
    }
}

void PerformOn(CInstance* inst, int type, int subtype) { PerformEventInstance(inst, inst, type, subtype); }

bool UnderMouse(CInstance* inst)
{
    return inst->CollisionPoint(static_cast<float>(IO_EventState.mouseRoomX),
                                static_cast<float>(IO_EventState.mouseRoomY), true);
}

// The subtypes IO_JoystickEvents can raise: base 16 or 31, plus 0 to 3 for the axes and 5 to 12
// for the buttons. Offset 4 is not raised, so 20 and 35 are absent. A subtype raised there but
// left out here would not count as use.
constexpr int kJoystickSubtypes[] = {16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28,
                                     31, 32, 33, 34, 36, 37, 38, 39, 40, 41, 42, 43};

}  // namespace

void Event_PerformKeyboardAll(int subtype) { Event_PerformAll(ev_keyboard, subtype); }
void Event_PerformKeyPressAll(int subtype) { Event_PerformAll(ev_keypress, subtype); }
void Event_PerformKeyReleaseAll(int subtype) { Event_PerformAll(ev_keyrelease, subtype); }
void Event_PerformMouseAll(int subtype) { Event_PerformAll(ev_mouse, subtype); }

void Event_PerformAll(int type, int subtype)
{
    const int64_t stamp = TakeStamp();
    ForEachEligible(type, subtype, stamp, [&](CInstance* inst) { PerformOn(inst, type, subtype); });
}

void Event_PerformMouseUnderMouse(int subtype)
{
    const int64_t stamp = TakeStamp();
    // The point test is made just before each instance's own event, so it sees what earlier
    // handlers in the walk have moved.
    ForEachEligible(ev_mouse, subtype, stamp, [&](CInstance* inst) {
        if (UnderMouse(inst)) PerformOn(inst, ev_mouse, subtype);
    });
}

void IO_KeyboardEvents()
{
    bool held = false, pressed = false, released = false;
    // Starts at 8, which keeps the keys apart from subtypes 0 and 1, used below for no key and any
    // key.
    for (int k = 8; k < kIOKeys; ++k) {
        // A key reported as pressed but no longer down still gets its held event.
        if (IO_KeyDown(k) || IO_KeyPressed(k)) {
            Event_PerformKeyboardAll(k);
            held = true;
        }
        if (IO_KeyPressed(k)) {
            Event_PerformKeyPressAll(k);
            pressed = true;
        }
        if (IO_KeyReleased(k)) {
            Event_PerformKeyReleaseAll(k);
            released = true;
        }
    }
    // Each of the three kinds ends with one summary event per frame: 1 when at least one key
    // raised it, otherwise 0.
    Event_PerformKeyboardAll(held ? 1 : 0);
    Event_PerformKeyPressAll(pressed ? 1 : 0);
    Event_PerformKeyReleaseAll(released ? 1 : 0);
}

void IO_MouseEnterLeave()
{
    const int64_t v = TakeStamp();
    std::unordered_map<int32_t, uint16_t> evaluated;
    auto evaluate = [&](CInstance* inst) {
        if (evaluated.count(inst->m_id)) return;
        auto old = IO_EventState.mouseOver.find(inst->m_id);
        const uint16_t oldBits = old == IO_EventState.mouseOver.end() ? 2 : old->second;
        const uint16_t now = UnderMouse(inst) ? 1 : 2;
        // Moving in from outside gives ((2 ^ 1) << 2) | 1 = 13, which passes the enter test (13 &
        // 5 = 5); moving out gives ((1 ^ 2) << 2) | 2 = 14, which passes the leave test (14 & 10 =
        // 10). Without a change the upper bits are 0 and neither passes.
        evaluated[inst->m_id] = static_cast<uint16_t>((((oldBits & 3) ^ now) << 2) | now);
    };
    ForEachEligible(ev_mouse, 10, v, evaluate);
    ForEachEligible(ev_mouse, 11, v, evaluate);
    // Instances that were not evaluated are gone or no longer listen.
    IO_EventState.mouseOver.swap(evaluated);
    // An instance that became a listener after the evaluation has no entry and reads as outside
    // and unchanged.
    auto bits = [](CInstance* inst) {
        auto it = IO_EventState.mouseOver.find(inst->m_id);
        return it == IO_EventState.mouseOver.end() ? uint16_t(2) : it->second;
    };
    const int64_t enterStamp = TakeStamp();
    ForEachEligible(ev_mouse, 10, enterStamp, [&](CInstance* inst) {
        if ((bits(inst) & 5) == 5) PerformOn(inst, ev_mouse, 10);
    });
    const int64_t leaveStamp = TakeStamp();
    ForEachEligible(ev_mouse, 11, leaveStamp, [&](CInstance* inst) {
        if ((bits(inst) & 10) == 10) PerformOn(inst, ev_mouse, 11);
    });
}

void IO_MouseEvents()
{
    if (g_GameInfo.newerModel) Gesture_ProcessFrame();
    IOEventState& s = IO_EventState;
    s.previousRoomX = s.mouseRoomX;
    s.previousRoomY = s.mouseRoomY;
    s.mouseRoomX = static_cast<int>(Window_GetMouseRoomX(0));
    s.mouseRoomY = static_cast<int>(Window_GetMouseRoomY(0));

    auto heldButtons = [] {
        bool any = false;
        for (int b = 1; b <= kIOButtons; ++b) {
            if (IO_ButtonDown(b, 0) || IO_ButtonPressed(b, 0)) {
                Event_PerformMouseUnderMouse(b - 1);
                Event_PerformMouseAll(49 + b);
                any = true;
            }
        }
        if (!any) Event_PerformMouseUnderMouse(3);
    };
    // The newer model raises the held events after the presses.
    const bool heldAfter = g_GameInfo.newerModel;
    if (!heldAfter) heldButtons();
    for (int b = 1; b <= kIOButtons; ++b) {
        if (!IO_ButtonPressed(b, 0)) continue;
        // Button 1 raises 4 under the mouse, then 12 and 53 without a position test; its release
        // below raises 7, 13 and 56.
        Event_PerformMouseUnderMouse(3 + b);
        Event_PerformMouseAll(12);
        Event_PerformMouseAll(52 + b);
    }
    if (heldAfter) heldButtons();
    for (int b = 1; b <= kIOButtons; ++b) {
        if (!IO_ButtonReleased(b, 0)) continue;
        Event_PerformMouseUnderMouse(6 + b);
        Event_PerformMouseAll(13);
        Event_PerformMouseAll(55 + b);
    }
    IO_MouseEnterLeave();
    if (IO_WheelUp(0)) Event_PerformMouseAll(60);
    if (IO_WheelDown(0)) Event_PerformMouseAll(61);
}

void IO_JoystickRescan()
{
    IOEventState& s = IO_EventState;
    if (!s.joystickEventsUsed) return;
    // Clears the two presence bits only; the rescan request in the same word is left alone.
    s.joystickFlags &= ~3u;
    for (int id = 0; id < 2; ++id) {
        host::JoystickPosition pos;
        if (host::Joystick_GetPosition(id, pos)) s.joystickFlags |= 1u << id;
    }
}

void IO_JoystickEvents()
{
    IOEventState& s = IO_EventState;
    if (g_Switches.noDirectInput) return;
    // Counted once and kept until IO_ResetEvents, so the devices are not queried when no object
    // has a joystick event.
    if (!s.joystickUseKnown) {
        int sum = 0;
        for (int subtype : kJoystickSubtypes)
            if (const ObjectEventList* list = ObjectLists_Get(ev_mouse, subtype)) sum += list->count;
        s.joystickEventsUsed = sum > 0;
        s.joystickUseKnown = true;
    }
    if (!s.joystickEventsUsed) return;
    if (s.joystickFlags & kJoystickRescan) {
        s.joystickFlags &= ~kJoystickRescan;
        IO_JoystickRescan();
    }
    for (int j = 0; j < 2; ++j) {
        if ((s.joystickFlags & (1u << j)) == 0) continue;
        host::JoystickPosition pos;
        // A failed read skips this joystick for the frame but leaves its presence bit set, so it
        // is tried again next frame.
        if (!host::Joystick_GetPosition(j, pos)) continue;
        const int base = j == 0 ? 16 : 31;
        // Positions from 20000 to 44000 raise nothing. On the second joystick x = 10000 raises 31
        // and button 1 raises 31 + 4 + 1 = 36.
        if (pos.x < 20000) Event_PerformMouseAll(base);
        if (pos.x > 44000) Event_PerformMouseAll(base + 1);
        if (pos.y < 20000) Event_PerformMouseAll(base + 2);
        if (pos.y > 44000) Event_PerformMouseAll(base + 3);
        for (int k = 1; k <= 8; ++k)
            if (pos.buttons & (1u << (k - 1))) Event_PerformMouseAll(base + 4 + k);
    }
}

// The defaults bring back the rescan request and clear joystickUseKnown, so the next joystick
// phase counts the events afresh.
void IO_ResetEvents() { IO_EventState = IOEventState{}; }
