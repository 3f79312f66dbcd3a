// Gamepad slots and the controller mapping database.
#include "IO/Gamepad_Class.h"

#include "Debug/Console.h"
#include "Function/Function_Data_Structures.h"
#include "IO/Gamepad_Internal.h"
#include "IO/LoadSave.h"
#include "Networking/Http_Queue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Shared by the slot table and the mapping functions: the pads by index, the parsed mappings, and
// the built-in mapping text until it is first needed.
GamepadState Gamepad_State;

namespace {

constexpr int kSystemEvent = 75;
// os_type of this platform (the original's, 0): the platform of mapping rows
// that name none, and the only platform whose rows are looked up.
constexpr int32_t kRunningPlatform = 0;

// The position in this list is the role number that indexes GamepadMapping::elements. Reading and
// writing mapping text both rely on it, so reordering the keys would attach values to other roles.
const char* const kRoleKeys[kMappingRoles] = {
    "a",     "b",     "x",         "y",          "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide", "start", "leftstick", "rightstick", "dpup",         "dpdown",        "dpleft",      "dpright",
    "leftx", "lefty", "rightx",    "righty",     "back"};

// Gives -1 for a pad that sits in no slot; SetConnected would then post its event with that index.
int SlotIndexOf(const CGamepad* pad)
{
    const auto& slots = Gamepad_State.slots;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == pad) return static_cast<int>(i);
    return -1;
}

void PostPadEvent(const char* type, int index)
{
    const int map = DS_MapCreateFromPairs(2, "event_type", 0.0, type, "pad_index", static_cast<double>(index), nullptr);
    Async_PostEvent(map, kSystemEvent);
}

// ---- Mapping text --------------------------------------------------------------------

// Reads a decimal number at p; false when there are no digits.
bool ReadNumber(const char*& p, int32_t& out)
{
    if (*p < '0' || *p > '9') return false;
    int64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Checked after every digit, so the 64-bit value never grows far enough to overflow,
        // however long the digit string is.
        if (v > INT32_MAX) return false;
        ++p;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// One value ("b3", "a2~", "-a1", "h0.4", "h10.4"); false leaves the element as it was.
bool ParseElement(const std::string& value, GamepadMappingElement& element)
{
    // Filled in a local copy and assigned only at the end, so a value that fails halfway changes
    // nothing. "-a1" gives flags 2, kind 1, index 1; "a2~" gives flags 4, kind 1, index 2; "h0.4"
    // gives kind 3, index 0, mask 4.
    GamepadMappingElement e;
    e.flags = 0;
    const char* p = value.c_str();
    if (*p == '+') {
        e.flags |= 1;
        ++p;
    } else if (*p == '-') {
        e.flags |= 2;
        ++p;
    }
    // For an empty value or a lone sign this takes the terminator and steps past it. That is
    // harmless only because the final else returns before p is read again.
    const char kind = *p++;
    if (kind == 'a') {
        e.kind = 1;
        if (!ReadNumber(p, e.index)) return false;
        if (*p == '~') {
            e.flags |= 4;
            ++p;
        }
    } else if (kind == 'b') {
        e.kind = 2;
        if (!ReadNumber(p, e.index)) return false;
    } else if (kind == 'h') {
        // The hat number may have any number of digits: the mask follows the dot.
        e.kind = 3;
        // The order of the conditions matters: each one moves p on to where the next starts
        // reading.
        if (!ReadNumber(p, e.index) || *p++ != '.' || !ReadNumber(p, e.hatMask)) return false;
    } else {
        return false;
    }
    // Anything left over rejects the value, so "b3x" does not pass as button 3.
    if (*p != '\0') return false;
    element = e;
    return true;
}

// Case is ignored, and a name not listed here counts as platform 0, the same as Windows.
int PlatformOf(const std::string& value)
{
    if (strcasecmp(value.c_str(), "windows") == 0) return 0;
    if (strcasecmp(value.c_str(), "mac os x") == 0) return 1;
    if (strcasecmp(value.c_str(), "linux") == 0) return 6;
    if (strcasecmp(value.c_str(), "android") == 0) return 4;
    return 0;
}

// The counterpart of PlatformOf. The capitals differ from the names compared there, but that
// comparison ignores case, so the text reads back to the same number.
const char* PlatformName(int platform)
{
    switch (platform) {
    case 1:
        return "Mac OS X";
    case 4:
        return "android";
    case 6:
        return "linux";
    default:
        return "Windows";
    }
}

// One line; null when it has fewer than two commas.
std::unique_ptr<GamepadMapping> ParseLine(const std::string& line)
{
    // The text before the first comma is the guid, up to the second the name, and the rest is
    // key:value fields. In "03ab,Pad,a:b0," the commas at 4 and 8 give "03ab" and "Pad", the field
    // at 9 is "a:b0", and pos then reaches 14, the length, so the trailing comma yields no empty
    // field.
    const size_t guidEnd = line.find(',');
    if (guidEnd == std::string::npos) return nullptr;
    const size_t nameEnd = line.find(',', guidEnd + 1);
    if (nameEnd == std::string::npos) return nullptr;
    auto mapping = std::make_unique<GamepadMapping>();
    mapping->guid = line.substr(0, guidEnd);
    mapping->name = line.substr(guidEnd + 1, nameEnd - guidEnd - 1);
    mapping->platform = kRunningPlatform;
    size_t pos = nameEnd + 1;
    while (pos < line.size()) {
        size_t end = line.find(',', pos);
        if (end == std::string::npos) end = line.size();
        const std::string field = line.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = field.find(':');
        // A field without a colon ends the line, but the mapping keeps what was read before it.
        if (colon == std::string::npos) break;
        const std::string key = field.substr(0, colon);
        const std::string value = field.substr(colon + 1);
        if (strcasecmp(key.c_str(), "platform") == 0) {
            mapping->platform = PlatformOf(value);
            continue;
        }
        // A role with an empty value stays unmapped, without a message.
        if (value.empty()) continue;
        for (int role = 0; role < kMappingRoles; ++role) {
            if (strcasecmp(key.c_str(), kRoleKeys[role]) != 0) continue;
            // A bad value costs only its own role; the rest of the line still counts. Keys that
            // match no role are ignored, and when a role is repeated the last value that parses
            // wins.
            if (!ParseElement(value, mapping->elements[role]))
                g_pOutputConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
            break;
        }
    }
    return mapping;
}

}  // namespace

const char* GamepadMapping_RoleKey(int role) { return role >= 0 && role < kMappingRoles ? kRoleKeys[role] : ""; }

namespace {

// Every mapping line of the text, each put at the head of `into`; the number added.
int AddLines(std::vector<std::shared_ptr<GamepadMapping>>& into, const char* text, size_t length)
{
    // Inserting at the head reverses the order: lines A then B added to a list holding C give B,
    // A, C. GamepadMapping_Find takes the first match, so a later line overrides an earlier one
    // with the same guid.
    if (text == nullptr) return 0;
    int added = 0;
    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        // The length bounds the scan, so the text needs no terminator. A zero byte inside it
        // merely ends a line.
        while (end < length && text[end] != '\r' && text[end] != '\n' && text[end] != '\0')
            ++end;
        const std::string line(text + pos, end - pos);
        pos = end;
        // Skips a whole run of line ends, so "\r\n" counts as one and blank lines vanish.
        while (pos < length && (text[pos] == '\r' || text[pos] == '\n' || text[pos] == '\0'))
            ++pos;
        if (line.empty() || line[0] == '#') continue;
        std::unique_ptr<GamepadMapping> mapping = ParseLine(line);
        if (!mapping) {
            g_pStartupLog->Output("Unable to parse mapping string - %s\n", line.c_str());
            continue;
        }
        // Marks a mapping as coming from the list, whereas SetTestMapping writes 0 for a pad's
        // own.
        mapping->inDatabase = 1;
        into.insert(into.begin(), std::move(mapping));
        ++added;
    }
    return added;
}

// The database with the built-in text read into it.
std::vector<std::shared_ptr<GamepadMapping>>& Database()
{
    GamepadState& state = Gamepad_State;
    // Parsing waits until someone first reads the database. Clearing the pointer makes it happen
    // once per text. The entries are collected in their own list and appended at the back, so
    // mappings added earlier by the game are still found before the built-in ones.
    if (state.builtinText != nullptr) {
        std::vector<std::shared_ptr<GamepadMapping>> builtin;
        AddLines(builtin, state.builtinText, state.builtinLength);
        state.builtinText = nullptr;
        state.builtinLength = 0;
        state.database.insert(state.database.end(), std::make_move_iterator(builtin.begin()),
                              std::make_move_iterator(builtin.end()));
    }
    return state.database;
}

}  // namespace

int GamepadMapping_AddFromText(const char* text, size_t length)
{
    // New lines go to the head: the unread built-in entries stay the oldest.
    return AddLines(Gamepad_State.database, text, length);
}

void GamepadMapping_ResetToBuiltinText(const char* text, size_t length)
{
    // Only the pointer is kept, so the text must stay valid until Database() has parsed it. Pads
    // that already hold a mapping keep it alive through their shared pointer.
    Gamepad_State.database.clear();
    Gamepad_State.builtinText = text;
    Gamepad_State.builtinLength = length;
}

int GamepadMapping_AddFromFile(const char* name)
{
    if (name == nullptr || *name == '\0') return 0;
    std::vector<uint8_t> bytes;
    bool read = false;
    // A save file hides a bundle file of the same name. If the save file exists but cannot be
    // read, the result is 0 and the bundle is not tried.
    if (LoadSave_SaveFileExists(name))
        read = LoadSave_ReadSaveFile(name, bytes);
    else if (LoadSave_BundleFileExists(name))
        read = LoadSave_ReadBundleFile(name, bytes);
    if (!read) return 0;
    return GamepadMapping_AddFromText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Reads just the first line of the text and leaves the database alone. Null text or a line with
// fewer than two commas gives null.
std::unique_ptr<GamepadMapping> GamepadMapping_Parse(const char* text)
{
    if (text == nullptr) return nullptr;
    const char* end = text;
    while (*end != '\0' && *end != '\r' && *end != '\n')
        ++end;
    return ParseLine(std::string(text, end));
}

std::shared_ptr<const GamepadMapping> GamepadMapping_Find(const uint8_t guid[16])
{
    // Sixteen bytes at two hex digits each, plus the terminator. Each snprintf also writes a
    // terminator, which the next one overwrites; the byte 0x0a becomes "0a".
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    for (const auto& mapping : Database())
        if (mapping->platform == kRunningPlatform && strcasecmp(mapping->guid.c_str(), text) == 0) return mapping;
    return nullptr;
}

// Writes the line form that ParseLine reads, for example "03ab,Pad,platform:Windows,a:b0,". Roles
// come out in the order of kRoleKeys, and unmapped ones are left out.
std::string GamepadMapping_ToText(const GamepadMapping& mapping)
{
    std::string out = mapping.guid + "," + mapping.name + ",platform:" + PlatformName(mapping.platform) + ",";
    for (int role = 0; role < kMappingRoles; ++role) {
        const GamepadMappingElement& e = mapping.elements[role];
        if (e.kind == 0) continue;
        out += kRoleKeys[role];
        out += ':';
        if (e.kind == 1)
            out += "a" + std::to_string(e.index);
        else if (e.kind == 2)
            out += "b" + std::to_string(e.index);
        else
            out += "h" + std::to_string(e.index) + "." + std::to_string(e.hatMask);
        out += ',';
    }
    return out;
}

std::string GamepadMapping_AllText()
{
    std::string out;
    for (const auto& mapping : Database())
        out += GamepadMapping_ToText(*mapping) + "\n";
    return out;
}

// Goes through Database() so that built-in entries are counted even when nothing has looked up a
// mapping yet.
int GamepadMapping_Count() { return static_cast<int>(Database().size()); }

// ---- CGamepad ------------------------------------------------------------------------

CGamepad::CGamepad(int buttons, int axes)
    : m_buttonCount(std::max(buttons, 0)), m_axisCount(std::max(axes, 0)), m_buttonsPrevious(m_buttonCount),
      m_buttons(m_buttonCount), m_axes(m_axisCount), m_axesPrevious(m_axisCount)
{
}

// Posts an event only when the state really changes, so it can be called on every poll. On loss
// the values are wiped, so a button held at that moment does not read as still down.
void CGamepad::SetConnected(bool connected)
{
    if (connected == m_connected) return;
    m_connected = connected;
    PostPadEvent(connected ? "gamepad discovered" : "gamepad lost", SlotIndexOf(this));
    if (!connected) ClearValues();
}

// Previous values are wiped together with the current ones, so no press or release is seen between
// them. The counts stay as they are.
void CGamepad::ClearValues()
{
    std::fill(m_buttons.begin(), m_buttons.end(), 0.0f);
    std::fill(m_buttonsPrevious.begin(), m_buttonsPrevious.end(), 0.0f);
    std::fill(m_axes.begin(), m_axes.end(), 0.0f);
    std::fill(m_axesPrevious.begin(), m_axesPrevious.end(), 0.0f);
    std::fill(m_hats.begin(), m_hats.end(), 0);
    std::fill(m_hatsPrevious.begin(), m_hatsPrevious.end(), 0);
    for (GamepadOption& option : m_options) {
        option.name.clear();
        option.set = false;
        option.value = RValue_Undefined();
    }
}

void CGamepad::Resize(int buttons, int axes) { Resize(buttons, axes, m_hatCount); }

// Only a kind whose count changes is reset; the others keep their values. The current and previous
// arrays must always have the size of their count, because the readers check an index against the
// count alone and then use it on both.
void CGamepad::Resize(int buttons, int axes, int hats)
{
    buttons = std::max(buttons, 0);
    axes = std::max(axes, 0);
    hats = std::max(hats, 0);
    if (buttons != m_buttonCount) {
        m_buttonCount = buttons;
        m_buttons.assign(buttons, 0.0f);
        m_buttonsPrevious.assign(buttons, 0.0f);
    }
    if (axes != m_axisCount) {
        m_axisCount = axes;
        m_axes.assign(axes, 0.0f);
        m_axesPrevious.assign(axes, 0.0f);
    }
    if (hats != m_hatCount) {
        m_hatCount = hats;
        m_hats.assign(hats, 0);
        m_hatsPrevious.assign(hats, 0);
    }
}

void CGamepad::Store(const float* buttons, const float* axes) { Store(buttons, axes, nullptr); }

void CGamepad::Store(const float* buttons, const float* axes, const int32_t* hats)
{
    // The old values must be saved before the new ones arrive, as ButtonPressed and ButtonReleased
    // compare the two. A null array keeps the current values, which then equal the previous ones,
    // so that kind shows no change. An array that is given must hold at least as many entries as
    // the pad's count.
    m_buttonsPrevious = m_buttons;
    m_axesPrevious = m_axes;
    m_hatsPrevious = m_hats;
    if (buttons != nullptr) std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
    if (axes != nullptr) std::copy(axes, axes + m_axisCount, m_axes.begin());
    if (hats != nullptr) std::copy(hats, hats + m_hatCount, m_hats.begin());
}

void CGamepad::SetDescription(const char* text)
{
    if (text == nullptr) return;
    // The length is capped one below the maximum, and strnlen stops there even when the text has
    // no terminator within that range.
    const std::string value(text, strnlen(text, kGamepadDescriptionMax - 1));
    if (value != m_description) m_description = value;
}

void CGamepad::SetVibration(float left, float right)
{
    m_vibrationLeft = std::clamp(left, 0.0f, 1.0f);
    m_vibrationRight = std::clamp(right, 0.0f, 1.0f);
}

void CGamepad::SetGUID(const uint8_t guid[16])
{
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    m_guid = text;
    // A new guid discards the pad's own mapping and looks the guid up again. With no match in the
    // database, the pad ends up with no mapping at all.
    m_ownMapping.reset();
    m_dbMapping = GamepadMapping_Find(guid);
}

void CGamepad::SetTestMapping(const char* text)
{
    // The test mapping replaces whatever the slot had, also when it does not parse.
    m_dbMapping.reset();
    m_ownMapping = GamepadMapping_Parse(text);
    if (m_ownMapping) m_ownMapping->inDatabase = 0;
}

void CGamepad::RemoveMapping()
{
    m_ownMapping.reset();
    m_dbMapping = nullptr;
}

// Reads one half of an axis as a value from 0 upwards, so that it can act as a button. With a dead
// zone of 0.2 and the axis at -0.7, a negative code gives 0.7 and any other gives 0. Unlike
// AxisValue it does not rescale what lies outside the dead zone. The axes are a parameter so that
// callers can ask about the previous values as well.
float CGamepad::HalfAxis(const std::vector<float>& axes, int code) const
{
    const int index = code & ~(kGamepadCodeOtherKind | kGamepadCodePositive | kGamepadCodeNegative);
    if (index < 0 || index >= m_axisCount) return 0.0f;
    const float v = axes[index];
    if (code & kGamepadCodeNegative) return v < -deadZone ? std::fabs(v) : 0.0f;
    return v > deadZone ? v : 0.0f;
}

// A negative code means no input and never reads as down. The other-kind bit marks a button that
// is really half an axis; without it the code is a plain button index.
bool CGamepad::ButtonDown(int code) const
{
    if (code < 0) return false;
    if (code & kGamepadCodeOtherKind) return HalfAxis(m_axes, code) >= threshold;
    return code < m_buttonCount && m_buttons[code] >= threshold;
}

// True only for the step that crosses the threshold: with a threshold of 0.5, going from 0.2 to
// 0.6 counts, while staying at 0.6 at the next Store does not.
bool CGamepad::ButtonPressed(int code) const
{
    if (code < 0) return false;
    if (code & kGamepadCodeOtherKind)
        return HalfAxis(m_axes, code) >= threshold && HalfAxis(m_axesPrevious, code) < threshold;
    return code < m_buttonCount && m_buttons[code] >= threshold && m_buttonsPrevious[code] < threshold;
}

// The mirror of ButtonPressed: at or above the threshold before, below it now. Since ClearValues
// wipes both sets, losing a pad does not count as a release.
bool CGamepad::ButtonReleased(int code) const
{
    if (code < 0) return false;
    if (code & kGamepadCodeOtherKind)
        return HalfAxis(m_axes, code) < threshold && HalfAxis(m_axesPrevious, code) >= threshold;
    return code < m_buttonCount && m_buttons[code] < threshold && m_buttonsPrevious[code] >= threshold;
}

float CGamepad::ButtonValue(int code) const
{
    if (code < 0) return 0.0f;
    if (code & kGamepadCodeOtherKind) return HalfAxis(m_axes, code);
    return code < m_buttonCount ? m_buttons[code] : 0.0f;
}

// Here the other-kind bit means the reverse, a button standing in for an axis. Its value is
// returned as stored, without dead zone or inversion.
float CGamepad::AxisValue(int code) const
{
    if (code < 0) return 0.0f;
    if (code & kGamepadCodeOtherKind) {
        const int index = code & ~kGamepadCodeOtherKind;
        return index < m_buttonCount ? m_buttons[index] : 0.0f;
    }
    const int index = code & ~kGamepadCodeInvert;
    const float sign = (code & kGamepadCodeInvert) ? -1.0f : 1.0f;
    if (index >= m_axisCount) return 0.0f;
    float v = m_axes[index];
    const float d = deadZone;
    // Outside the dead zone the rest of the range is stretched back to start at 0, which avoids a
    // jump at the edge. With d at 0.2, an axis at -0.6 gives (0.6 - 0.2) / 0.8 = 0.5, so -0.5. A
    // dead zone of 1 or more is handled apart because the divisor would be zero or negative.
    if (d > 0.0f) {
        if (std::fabs(v) < d)
            v = 0.0f;
        else if (d >= 1.0f)
            v = v >= 0.0f ? 1.0f : -1.0f;
        else
            v = std::copysign((std::fabs(v) - d) / (1.0f - d), v);
    }
    return v * sign + 0.0f;  // never -0: an inverted rest position reads 0
}

int32_t CGamepad::HatValue(int hat) const
{
    // The only value reader here that asks for a connection itself; the others rely on the zeros
    // left by ClearValues.
    if (!m_connected || hat < 0 || hat >= m_hatCount) return 0;
    return m_hats[hat];
}

// Names match without regard to case. The pointer leads into m_options, so it should not be kept
// across changes to that list.
GamepadOption* CGamepad::FindOption(const char* name)
{
    if (name == nullptr) return nullptr;
    for (GamepadOption& option : m_options)
        if (strcasecmp(option.name.c_str(), name) == 0) return &option;
    return nullptr;
}

// Only changes options that already exist; an unknown or null name returns false and adds nothing.
bool CGamepad::SetOption(const char* name, const RValue& value)
{
    GamepadOption* option = FindOption(name);
    if (option == nullptr) return false;
    option->value = value;
    option->set = true;
    return true;
}

// ---- The slot table ------------------------------------------------------------------

int Gamepad_GetCount() { return static_cast<int>(Gamepad_State.slots.size()); }

CGamepad* Gamepad_Get(int index)
{
    if (index < 0 || index >= Gamepad_GetCount()) return nullptr;
    return Gamepad_State.slots[index];
}

void Gamepad_SetCount(int count)
{
    g_pOutputConsole->Output("Attempting to set gamepadcount to %d\n", count);
    // New slots start empty, and a negative count becomes 0. The table holds plain pointers, so
    // shrinking it destroys no pad, but it does invalidate the indices past the new end.
    Gamepad_State.slots.resize(static_cast<size_t>(std::max(count, 0)), nullptr);
}

// Repeats the discovery event for pads that are already connected, because SetConnected stays
// silent unless the state changes.
void Gamepad_AnnounceAll()
{
    const auto& slots = Gamepad_State.slots;
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] != nullptr && slots[i]->IsConnected()) PostPadEvent("gamepad discovered", static_cast<int>(i));
}
