// The skeleton kit's readers: atlas text and skeleton JSON.
#include "host/skeleton/Skeleton.h"
#include "host/skeleton/SkeletonJson.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace skel {

namespace {

// Turns two texts into the structures the skeleton kit poses and draws. Atlas_Read splits its text
// into lines, scans each with LineScanner, and only then runs the page hook and works out texture
// coordinates. SkeletonData_Read walks a parsed JSON tree section by section, resolving names to
// indices or pointers against the sections read before it. An atlas comes first when there are
// regions or meshes, since their attachments point into it, so it must outlive the skeleton data.
// Failures leave a message through Fail and yield null, and the half-built result is freed by its
// owning pointer.
PageCreateHook g_createPage = nullptr;
PageDisposeHook g_disposePage = nullptr;

// Bounds every count a hostile text can ask for; each page costs a texture.
constexpr size_t kMaxItems = 1 << 16;
constexpr size_t kMaxPages = 256;

// Both lengths end up as one 32-bit RRGGBBAA value, which is then split into bytes. Without alpha,
// "FF8000" is shifted up to FF8000FF, giving red 1, green 128/255 (about 0.5), blue 0 and alpha 1.
// A wrong length, an empty text included, gives the fallback and no error.
Colour ParseColour(const std::string& hex, Colour fallback, bool withAlpha)
{
    const size_t digits = withAlpha ? 8 : 6;
    if (hex.size() != digits) return fallback;
    char* stop = nullptr;
    const unsigned long value = std::strtoul(hex.c_str(), &stop, 16);
    // The whole text must have been taken as hex: "12G456" stops at the G and gives the fallback.
    if (stop != hex.c_str() + digits) return fallback;
    const unsigned long rgba = withAlpha ? value : (value << 8) | 0xFF;
    return Colour{float((rgba >> 24) & 0xFF) / 255.0f, float((rgba >> 16) & 0xFF) / 255.0f,
                  float((rgba >> 8) & 0xFF) / 255.0f, float(rgba & 0xFF) / 255.0f};
}

// Returns false so that a bool reader can report and leave in one statement; the readers that
// return a pointer call it and then return null themselves. A caller that wants no message passes
// a null error.
bool Fail(std::string* error, const std::string& what)
{
    if (error != nullptr) *error = what;
    return false;
}

// An absent list counts as success and leaves the output as it was, so a caller that needs values
// must check the size afterwards. Values are appended, and those before a bad item stay in the
// output.
bool Floats(const JsonValue* v, std::vector<float>& out)
{
    if (v == nullptr) return true;
    if (v->kind != JsonValue::Array || v->items.size() > kMaxItems) return false;
    for (const JsonValue& item : v->items) {
        if (item.kind != JsonValue::Number || !std::isfinite(item.number)) return false;
        out.push_back(float(item.number));
    }
    return true;
}

// Fills the fields common to the four types first, then checks what the type needs. The slots in
// data must already be complete, because a clipping attachment names one of them.
bool ReadAttachment(const SkeletonData& data, const Atlas* atlas, const std::string& name, const JsonValue& v,
                    Attachment& a, std::string* error)
{
    if (v.kind != JsonValue::Object) return Fail(error, "attachment " + name + " is not an object");
    a.name = name;
    a.path = v.Text("path", name);
    const std::string type = v.Text("type", "region");
    a.colour = ParseColour(v.Text("colour", ""), Colour{}, true);
    a.x = v.Float("x", 0);
    a.y = v.Float("y", 0);
    a.rotation = v.Float("rotation", 0);
    a.scaleX = v.Float("scaleX", 1);
    a.scaleY = v.Float("scaleY", 1);
    a.width = v.Float("width", 32);
    a.height = v.Float("height", 32);
    if (!Floats(v.Get("vertices"), a.vertices) || !Floats(v.Get("uvs"), a.uvs))
        return Fail(error, "attachment " + name + ": bad vertex list");
    if (a.vertices.size() % 2 != 0) return Fail(error, "attachment " + name + ": odd vertex list");
    if (type == "region" || type == "mesh") {
        a.atlas = atlas;
        // The pointer leads into the atlas's own region list, so that list must not change while
        // the attachment lives. Without an atlas, regions and meshes fail here, while bounding
        // boxes and clipping polygons can still be read.
        a.region = atlas != nullptr ? atlas->FindRegion(a.path) : nullptr;
        if (a.region == nullptr) return Fail(error, "region not found in atlas: " + a.path);
    }
    if (type == "region") {
        a.type = AttachmentType::Region;
        // Runs last because the corners and texture coordinates follow from the placement fields
        // and the atlas region set above.
        a.UpdateOffset();
    } else if (type == "mesh") {
        a.type = AttachmentType::Mesh;
        // Indices pass through the float reader and are converted below; floats hold whole numbers
        // of this size exactly.
        std::vector<float> triangles;
        if (!Floats(v.Get("triangles"), triangles)) return Fail(error, "mesh " + name + ": bad triangle list");
        const size_t vertexCount = a.vertices.size() / 2;
        // Also catches a mesh with vertices but no uvs, since an absent list leaves the vector
        // empty.
        if (a.uvs.size() != a.vertices.size()) return Fail(error, "mesh " + name + ": uvs do not match vertices");
        // Mesh texture coordinates are given within the region: map them to the page.
        for (size_t i = 0; i + 1 < a.uvs.size(); i += 2) {
            // Linear mapping into the region's rectangle: with u 0.25 and u2 0.75, a coordinate of
            // 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5, and 1 becomes 0.75. On a page of unknown size
            // the region keeps 0 to 1, and the values stay as given.
            a.uvs[i] = a.region->u + a.uvs[i] * (a.region->u2 - a.region->u);
            a.uvs[i + 1] = a.region->v + a.uvs[i + 1] * (a.region->v2 - a.region->v);
        }
        if (triangles.size() % 3 != 0) return Fail(error, "mesh " + name + ": triangle list not in threes");
        for (float t : triangles) {
            // Keeps later indexing within the vertex list: with 4 vertices, 3 passes and 4 fails.
            // The narrowing below loses nothing, since at most 65536 floats make 32768 vertices,
            // whose indices fit in 16 bits.
            if (!(t >= 0) || size_t(t) >= vertexCount) return Fail(error, "mesh " + name + ": triangle index out of range");
            a.triangles.push_back(uint16_t(t));
        }
    } else if (type == "boundingbox") {
        a.type = AttachmentType::BoundingBox;
        // Six floats are three x, y pairs; an odd count was refused earlier.
        if (a.vertices.size() < 6) return Fail(error, "bounding box " + name + " needs three points");
    } else if (type == "clipping") {
        a.type = AttachmentType::Clipping;
        if (a.vertices.size() < 6) return Fail(error, "clipping " + name + " needs three points");
        const std::string endName = v.Text("end", "");
        // Skins are read after slots, so the name can be looked up at once. -1 stands for a clip
        // that names no end slot.
        a.endSlot = endName.empty() ? -1 : data.FindSlot(endName);
    } else {
        return Fail(error, "attachment " + name + ": unknown type " + type);
    }
    return true;
}

// Shares the time checks among the timeline kinds; fill copies only the fields that belong to one
// kind, and the rest of the Key keeps its defaults.
template <typename Fill>
bool ReadKeys(const JsonValue* v, std::vector<Key>& keys, Fill fill)
{
    if (v == nullptr) return true;
    if (v->kind != JsonValue::Array || v->items.size() > kMaxItems) return false;
    float last = -1;
    for (const JsonValue& k : v->items) {
        if (k.kind != JsonValue::Object) return false;
        Key key;
        key.time = k.Float("time", 0);
        // Equal times are allowed: 0, 0.5, 0.5 passes, while 0.5, 0.2 fails. The callers rely on
        // this order when they take the last key's time as the timeline's end.
        if (!std::isfinite(key.time) || key.time < last) return false;  // keys in time order
        last = key.time;
        fill(k, key);
        keys.push_back(std::move(key));
    }
    return true;
}

// Reads an atlas line's words and numbers as a stream in the C locale does:
// each read passes over the white space before it; a word runs to the next
// white space; a number is an optional sign and decimal digits, read up to the
// first other character, that must fit an int32_t. Once a read fails, every
// later one fails too. (The library's string streams would bring the whole of
// its locale machinery into the program for these few reads.)
class LineScanner
{
public:
    // Keeps pointers into the caller's text and copies nothing, so the text must outlive the
    // scanner. The end pointer is one past the last character.
    LineScanner(const char* begin, const char* end) : m_at(begin), m_end(end) {}

    // On failure the target keeps its old value, whether this read failed or an earlier one did.
    LineScanner& operator>>(std::string& word)
    {
        SkipSpace();
        const char* start = m_at;
        while (m_at < m_end && !Space(*m_at))
            ++m_at;
        if (m_at == start)
            m_failed = true;
        else if (!m_failed)
            word.assign(start, size_t(m_at - start));
        return *this;
    }

    LineScanner& operator>>(int32_t& number)
    {
        if (m_failed) return *this;
        SkipSpace();
        bool negative = false;
        // Takes one sign at most: in "+-5" the minus is no digit, so the read fails.
        if (m_at < m_end && (*m_at == '+' || *m_at == '-')) negative = *m_at++ == '-';
        const char* digits = m_at;
        // 64 bits leave room for the step past the limit: the largest value still multiplied is
        // 2147483648, which grows to at most 21474836489.
        uint64_t value = 0;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9') {
            // Held just past the largest magnitude an int32_t takes: the rest of the digits still count as read.
            if (value <= uint64_t(INT32_MAX) + 1) value = value * 10 + uint64_t(*m_at - '0');
            ++m_at;
        }
        // The negative range reaches one further: 2147483648 is accepted only after a minus sign.
        // A sign or other character with no digit after it fails as well.
        if (m_at == digits || value > uint64_t(INT32_MAX) + (negative ? 1 : 0)) {
            m_failed = true;
            return *this;
        }
        // Negating in 64 bits lets 2147483648 become the lowest int32_t without overflow.
        number = negative ? int32_t(-int64_t(value)) : int32_t(value);
        return *this;
    }

    // One test at the end of a chain covers its reads, because the failure flag is never cleared.
    // Text left over on the line is not a failure.
    explicit operator bool() const { return !m_failed; }
    bool operator!() const { return m_failed; }

private:
    // The range from tab to carriage return also covers line feed, vertical tab and form feed.
    // Counting carriage return as space lets lines that end in CR LF read like the others.
    static bool Space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    void SkipSpace()
    {
        while (m_at < m_end && Space(*m_at))
            ++m_at;
    }

    const char* m_at;
    // The text need not end in a zero character, so reads compare against this before looking at a
    // character.
    const char* m_end;
    bool m_failed = false;
};

}  // namespace

// The hooks are looked up when used, not stored per atlas: an atlas is disposed through the hook
// set at that moment, even if another was set when it was made.
void SetPageHooks(PageCreateHook create, PageDisposeHook dispose)
{
    g_createPage = create;
    g_disposePage = dispose;
}

// The first region wins when a name occurs twice. The pointer is good only while the atlas lives
// and its region list is unchanged.
const AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    for (const AtlasRegion& r : regions)
        if (r.name == name) return &r;
    return nullptr;
}

// An atlas dropped by a failed read passes through here too, before the create hook has run, so a
// page may still have -1 as its rendererObject.
Atlas::~Atlas()
{
    if (g_disposePage != nullptr)
        for (AtlasPage& page : pages) g_disposePage(page);
}

std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const std::string& folder, std::string* error)
{
    auto atlas = std::make_unique<Atlas>();
    const char* const end = text + length;
    int lineNumber = 0;
    // Line by line, each ended by a line feed or by the end of the text (which
    // ends no line when the text ended with a line feed).
    for (const char* line = text; line < end;) {
        const char* const lineEnd = std::find(line, end, '\n');
        ++lineNumber;
        LineScanner words(line, lineEnd);
        // Moves on before the line is examined, so the continue below cannot repeat it. A last
        // line without a line feed stops exactly at the end.
        line = lineEnd == end ? end : lineEnd + 1;
        std::string word;
        // A blank line fails the first read and is skipped like a comment; both still count in the
        // line numbers of messages.
        if (!(words >> word) || word[0] == '#') continue;
        const std::string where = "atlas line " + std::to_string(lineNumber) + ": ";
        if (word == "page") {
            AtlasPage page;
            if (!(words >> page.name)) {
                Fail(error, where + "page without a name");
                return nullptr;
            }
            int32_t w = 0, h = 0;
            // The size is optional and taken only as a pair: "page a.png 512" leaves both at 0, as
            // does a size that is not positive. The create hook can fill them in later.
            if (words >> w >> h && w > 0 && h > 0) {
                page.width = w;
                page.height = h;
            }
            if (atlas->pages.size() >= kMaxPages) {
                Fail(error, where + "too many pages");
                return nullptr;
            }
            atlas->pages.push_back(page);
        } else if (word == "region") {
            AtlasRegion r;
            // The tests run left to right, so the numbers are compared only once all of them have
            // been read. A region before the first page fails.
            if (atlas->pages.empty() || !(words >> r.name >> r.x >> r.y >> r.width >> r.height) || r.x < 0 || r.y < 0 ||
                r.width <= 0 || r.height <= 0 || atlas->regions.size() >= kMaxItems) {
                Fail(error, where + "bad region");
                return nullptr;
            }
            r.page = int32_t(atlas->pages.size()) - 1;
            atlas->regions.push_back(r);
        } else {
            Fail(error, where + "unknown item " + word);
            return nullptr;
        }
    }
    // Runs only once the whole text has been accepted, so a bad line creates no textures. It must
    // come before the coordinates below, because the hook may set the page's size.
    for (AtlasPage& page : atlas->pages)
        if (g_createPage != nullptr) g_createPage(page, folder + page.name);
    for (AtlasRegion& r : atlas->regions) {
        const AtlasPage& page = atlas->pages[size_t(r.page)];
        // For x 64 and width 32 on a page 256 wide, u is 0.25 and u2 is 0.375. A page still
        // without a size leaves its regions at 0 to 1.
        if (page.width > 0 && page.height > 0) {
            r.u = float(r.x) / float(page.width);
            r.v = float(r.y) / float(page.height);
            r.u2 = float(r.x + r.width) / float(page.width);
            r.v2 = float(r.y + r.height) / float(page.height);
        }
    }
    return atlas;
}

// The order of sections matters: slots look up bones, skins look up slots, and animations look up
// bones, slots and events. Moving a section ahead of one it refers to would make its lookups fail.
std::unique_ptr<SkeletonData> SkeletonData_Read(const char* text, size_t length, const Atlas* atlas, std::string* error)
{
    JsonValue root;
    if (!Json_Parse(text, length, root, error)) return nullptr;
    if (root.kind != JsonValue::Object) {
        Fail(error, "skeleton text is not an object");
        return nullptr;
    }
    auto data = std::make_unique<SkeletonData>();
    // An absent section passes as an empty list; only bones are required, by a later check.
    auto isArray = [](const JsonValue* v) { return v == nullptr || (v->kind == JsonValue::Array && v->items.size() <= kMaxItems); };
    const JsonValue* bones = root.Get("bones");
    const JsonValue* slots = root.Get("slots");
    const JsonValue* skins = root.Get("skins");
    const JsonValue* events = root.Get("events");
    const JsonValue* animations = root.Get("animations");
    if (!isArray(bones) || !isArray(slots) || !isArray(skins) || !isArray(events) || !isArray(animations)) {
        Fail(error, "bones, slots, skins, events and animations must be lists");
        return nullptr;
    }
    if (bones != nullptr)
        for (const JsonValue& b : bones->items) {
            BoneData bone;
            bone.name = b.Text("name", "");
            if (bone.name.empty()) {
                Fail(error, "a bone without a name");
                return nullptr;
            }
            const std::string parent = b.Text("parent", "");
            if (!parent.empty()) {
                // Searches only the bones read so far, so a parent's index is lower than its
                // child's and no cycle can form. A first bone that names a parent fails here.
                bone.parent = data->FindBone(parent);
                if (bone.parent < 0) {
                    Fail(error, "parent bone not found: " + parent);
                    return nullptr;
                }
            } else if (!data->bones.empty()) {
                // Together with the parent lookup, this makes bone 0 the one root.
                Fail(error, "only the first bone may be a root: " + bone.name);
                return nullptr;
            }
            bone.length = b.Float("length", 0);
            bone.x = b.Float("x", 0);
            bone.y = b.Float("y", 0);
            bone.rotation = b.Float("rotation", 0);
            bone.scaleX = b.Float("scaleX", 1);
            bone.scaleY = b.Float("scaleY", 1);
            data->bones.push_back(bone);
        }
    if (data->bones.empty()) {
        Fail(error, "a skeleton needs a root bone");
        return nullptr;
    }
    if (slots != nullptr)
        for (const JsonValue& s : slots->items) {
            SlotData slot;
            slot.name = s.Text("name", "");
            slot.bone = data->FindBone(s.Text("bone", ""));
            if (slot.name.empty() || slot.bone < 0) {
                Fail(error, "slot " + slot.name + ": bone not found");
                return nullptr;
            }
            slot.attachment = s.Text("attachment", "");
            slot.colour = ParseColour(s.Text("colour", ""), Colour{}, true);
            // Records that the key is present, whatever its value. A well-formed dark colour gets
            // alpha 1, the fallback alpha 0.
            slot.hasDark = s.Get("dark") != nullptr;
            slot.dark = ParseColour(s.Text("dark", ""), Colour{0, 0, 0, 0}, false);
            slot.blend = int32_t(s.Float("blend", 0));
            data->slots.push_back(slot);
        }
    if (skins != nullptr)
        for (const JsonValue& k : skins->items) {
            auto skin = std::make_unique<Skin>();
            skin->name = k.Text("name", "");
            if (const JsonValue* attachments = k.Get("attachments")) {
                for (const auto& [slotName, list] : attachments->members) {
                    const int32_t slot = data->FindSlot(slotName);
                    if (slot < 0 || list.kind != JsonValue::Object) {
                        Fail(error, "skin " + skin->name + ": slot not found: " + slotName);
                        return nullptr;
                    }
                    for (const auto& [attachmentName, value] : list.members) {
                        auto a = std::make_unique<Attachment>();
                        if (!ReadAttachment(*data, atlas, attachmentName, value, *a, error)) return nullptr;
                        // Each attachment has its own allocation, so pointers to it survive the
                        // growth of the entries list.
                        skin->entries.push_back({slot, std::move(a)});
                    }
                }
            }
            // Taken before the move below, and still good after it: only ownership moves, not the
            // Skin. If several skins are named "default", the last one wins.
            if (skin->name == "default") data->defaultSkin = skin.get();
            data->skins.push_back(std::move(skin));
        }
    if (events != nullptr)
        for (const JsonValue& e : events->items) {
            // Allocated singly so that the pointers animation events keep to it stay valid while
            // the list grows.
            auto ev = std::make_unique<EventData>();
            ev->name = e.Text("name", "");
            ev->intValue = int32_t(e.Float("int", 0));
            ev->floatValue = e.Float("float", 0);
            ev->string = e.Text("string", "");
            data->events.push_back(std::move(ev));
        }
    if (animations != nullptr)
        for (const JsonValue& an : animations->items) {
            Animation anim;
            anim.name = an.Text("name", "");
            const std::string where = "animation " + anim.name + ": ";
            if (const JsonValue* bonesTl = an.Get("bones")) {
                for (const auto& [boneName, tl] : bonesTl->members) {
                    const int32_t bone = data->FindBone(boneName);
                    if (bone < 0) {
                        Fail(error, where + "bone not found: " + boneName);
                        return nullptr;
                    }
                    for (const auto& [kindName, keys] : tl.members) {
                        // Rotate is only the starting kind; the other branches replace it.
                        Timeline t{TimelineKind::Rotate, bone, {}};
                        bool ok = true;
                        if (kindName == "rotate") {
                            ok = ReadKeys(&keys, t.keys, [](const JsonValue& k, Key& key) { key.a = k.Float("angle", 0); });
                        } else if (kindName == "translate" || kindName == "scale") {
                            t.kind = kindName == "translate" ? TimelineKind::Translate : TimelineKind::Scale;
                            // A coordinate left out must change nothing: scale multiplies the
                            // setup value, so it gets 1, and translation adds, so it gets 0. A
                            // scale key with only "x": 2 gives 2 and 1.
                            const float base = kindName == "scale" ? 1.0f : 0.0f;
                            ok = ReadKeys(&keys, t.keys, [base](const JsonValue& k, Key& key) {
                                key.a = k.Float("x", base);
                                key.b = k.Float("y", base);
                            });
                        } else {
                            ok = false;
                        }
                        if (!ok) {
                            Fail(error, where + "bad " + kindName + " timeline of " + boneName);
                            return nullptr;
                        }
                        // The last key is the latest, as ReadKeys enforces the order. A timeline
                        // without keys is kept but adds no length.
                        if (!t.keys.empty()) anim.duration = std::max(anim.duration, t.keys.back().time);
                        anim.timelines.push_back(std::move(t));
                    }
                }
            }
            if (const JsonValue* slotsTl = an.Get("slots")) {
                for (const auto& [slotName, tl] : slotsTl->members) {
                    const int32_t slot = data->FindSlot(slotName);
                    if (slot < 0) {
                        Fail(error, where + "slot not found: " + slotName);
                        return nullptr;
                    }
                    for (const auto& [kindName, keys] : tl.members) {
                        Timeline t{TimelineKind::Attachment, slot, {}};
                        bool ok = true;
                        if (kindName == "attachment") {
                            ok = ReadKeys(&keys, t.keys, [](const JsonValue& k, Key& key) { key.name = k.Text("name", ""); });
                        } else if (kindName == "colour") {
                            t.kind = TimelineKind::Colour;
                            ok = ReadKeys(&keys, t.keys, [](const JsonValue& k, Key& key) {
                                key.colour = ParseColour(k.Text("colour", ""), Colour{}, true);
                            });
                        } else {
                            ok = false;
                        }
                        if (!ok) {
                            Fail(error, where + "bad " + kindName + " timeline of " + slotName);
                            return nullptr;
                        }
                        // Slot timelines lengthen the animation just as bone timelines do.
                        if (!t.keys.empty()) anim.duration = std::max(anim.duration, t.keys.back().time);
                        anim.timelines.push_back(std::move(t));
                    }
                }
            }
            if (const JsonValue* evs = an.Get("events")) {
                if (evs->kind != JsonValue::Array || evs->items.size() > kMaxItems) {
                    Fail(error, where + "events must be a list");
                    return nullptr;
                }
                for (const JsonValue& e : evs->items) {
                    Event ev;
                    const std::string name = e.Text("name", "");
                    // The search runs to the end of the list, so the last definition wins when a
                    // name occurs twice.
                    for (const auto& d : data->events)
                        if (d->name == name) ev.data = d.get();
                    if (ev.data == nullptr) {
                        Fail(error, where + "event not found: " + name);
                        return nullptr;
                    }
                    ev.time = e.Float("time", 0);
                    if (!std::isfinite(ev.time) || ev.time < 0) {
                        Fail(error, where + "bad event time");
                        return nullptr;
                    }
                    // Numbers left out of the key are taken from the event's definition.
                    ev.intValue = int32_t(e.Float("int", float(ev.data->intValue)));
                    ev.floatValue = e.Float("float", ev.data->floatValue);
                    // Text is not copied from the definition as the numbers are; this flag tells
                    // an event with its own string, even an empty one, from one without.
                    ev.hasString = e.Get("string") != nullptr;
                    ev.string = e.Text("string", "");
                    anim.duration = std::max(anim.duration, ev.time);
                    anim.events.push_back(std::move(ev));
                }
                // Events, unlike timeline keys, may be listed in any order. The stable sort keeps
                // those with equal times in the order of the text.
                std::stable_sort(anim.events.begin(), anim.events.end(),
                                 [](const Event& a, const Event& b) { return a.time < b.time; });
            }
            // A written duration can only lengthen the animation: with the last key at 1.5, a
            // duration of 2 gives 2, while 1 leaves 1.5.
            anim.duration = std::max(anim.duration, an.Float("duration", 0));
            data->animations.push_back(std::move(anim));
        }
    return data;
}

}  // namespace skel
