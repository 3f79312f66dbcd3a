// Builders for the header, options, language, string, variable, function,
// code, script and code-list chunks, and the empty forms of the others.
#include "tools/datawin/DataWin_Chunks.h"

#include <stdexcept>

namespace datawin {

// Offset of the room count within the contents AddHeader writes, so the two must change together.
// The common part takes 60 bytes, version 8 adds 40, 10 adds 4, 11 and 12 add 8 each, 13 and 14
// add 4 each. Version 11 thus gives 60 + 40 + 4 + 8 = 112.
uint32_t HeaderRoomOrderPosition(uint8_t version)
{
    if (version >= 14) return 128;
    if (version == 13) return 124;
    if (version == 12) return 120;
    if (version == 11) return 112;
    if (version == 10) return 104;
    if (version >= 8) return 100;
    return 60;
}

Chunk& AddHeader(DataWin& w, const Header& h)
{
    Chunk& c = w.Add(h.tag);
    c.U8(h.noDebug).U8(h.version).U16(0);
    c.Str(h.displayName).Str(h.configName);
    c.U32(h.lastInstanceId).U32(h.lastTileId).I32(h.gameId);
    c.Raw(h.identity.data(), h.identity.size());
    c.Str(h.gameName).I32(h.model).Zeros(12);
    // The version tests are cumulative: a version 12 header also carries what 8, 10 and 11
    // introduced, in that order.
    if (h.version >= 8) c.I32(h.width).I32(h.height).U32(h.infoFlags).Zeros(28);
    if (h.version >= 10) c.Str(h.caption);
    if (h.version >= 11) c.U64(h.value104);
    if (h.version >= 12) c.U64(h.featureMask);
    if (h.version >= 13) c.U32(h.storeAppId);
    if (h.version >= 14) c.U32(0);
    c.U32(static_cast<uint32_t>(h.roomOrder.size()));
    for (int32_t room : h.roomOrder)
        c.I32(room);
    // These fields follow the variable-length room list, so their offset depends on the number of
    // rooms.
    if (h.version >= 14) {
        c.Zeros(40);
        if (h.model >= 2) c.F32(h.gameSpeed);
    }
    return c;
}

namespace {

void AddConstants(Chunk& c, const Options& o)
{
    c.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& [name, value] : o.constants)
        c.Str(name).Str(value);
}

// Writes a null reference for an empty text instead of a reference to an empty string.
void StrOrNull(Chunk& c, const std::string& text)
{
    if (text.empty())
        c.Null();
    else
        c.Str(text);
}

}  // namespace

Chunk& AddOptions(DataWin& w, const Options& o)
{
    Chunk& c = w.Add("OPTN");
    // The first word differs between the layouts: INT32_MIN here, while the older one begins with
    // a flag word of 0 or 1.
    if (!o.olderLayout) {
        c.I32(INT32_MIN).I32(o.layoutVersion).U64(o.flags);
        c.I32(o.scale).U32(o.windowColour).I32(o.colourDepth).I32(o.resolution).I32(o.frequency);
        c.I32(o.value36).I32(o.value40).Zeros(8);
        StrOrNull(c, o.text52);
        c.I32(o.value56);
        AddConstants(c, o);
        return c;
    }
    // The older layout spreads the flags out, a 32-bit word of 0 or 1 apiece, between the other
    // values. Fields are told apart by position alone, so the order of these calls is the format.
    // Flags of 0x5, for example, make the first three words 1, 0, 1.
    auto bit = [&](uint64_t b) { c.U32((o.flags & b) ? 1 : 0); };
    bit(0x1);
    bit(0x2);
    bit(0x4);
    bit(0x8);
    bit(0x10);
    c.I32(o.scale);
    bit(0x20);
    bit(0x40);
    c.U32(o.windowColour);
    bit(0x80);
    c.I32(o.colourDepth).I32(o.resolution).I32(o.frequency);
    bit(0x100);
    c.I32(o.value36);
    bit(0x200);
    bit(0x400);
    bit(0x800);
    bit(0x1000);
    bit(0x2000);
    bit(0x4000);
    c.I32(o.value40);
    bit(0x8000);
    bit(0x10000);
    c.U32(0).U32(0);
    StrOrNull(c, o.text52);
    bit(0x20000);
    c.I32(o.value56);
    bit(0x40000);
    c.U32(0);
    bit(0x100000);
    bit(0x200000);
    bit(0x400000);
    bit(0x800000);
    AddConstants(c, o);
    return c;
}

Chunk& AddLanguages(DataWin& w, const std::vector<std::string>& entryIds, const std::vector<Language>& languages)
{
    Chunk& c = w.Add("LANG");
    c.U32(1).U32(static_cast<uint32_t>(languages.size())).U32(static_cast<uint32_t>(entryIds.size()));
    for (const auto& id : entryIds)
        c.Str(id);
    for (const auto& language : languages) {
        // The number of texts is written once, ahead of the ids, and not per language, so a list
        // of another length would shift everything after it. The chunk has already been added to w
        // and partly written when this throws.
        if (language.texts.size() != entryIds.size())
            throw std::invalid_argument("datawin: a language needs one text per entry id");
        c.Str(language.name).Str(language.region);
        for (const auto& text : language.texts)
            c.Str(text);
    }
    return c;
}

// Three counts take 12 bytes and a record takes 20, so a single variable reaches the 32-byte
// minimum exactly, and an empty list is padded with 20 zero bytes. A variable without a first
// occurrence still writes a 0 word, which keeps the record size fixed.
Chunk& AddVariables(DataWin& w, const Variables& vars)
{
    Chunk& c = w.Add("VARI");
    c.I32(vars.globalCount).I32(vars.instanceCount).I32(vars.localCount);
    for (const auto& v : vars.variables) {
        c.Str(v.name).I32(v.scope).I32(v.id).U32(v.occurrences);
        if (v.firstOccurrence.Valid())
            c.Ref(v.firstOccurrence);
        else
            c.U32(0);
    }
    // The runner passes over a table shorter than the counts and one record:
    // a short one ends in an empty record (name offset 0), which ends the records.
    if (c.Size() < 32) c.Zeros(32 - c.Size());
    return c;
}

// Two counted lists back to back: the functions, then the local names of each code entry. Locals
// are numbered from 0 within their own row, so their order in the input sets their index.
Chunk& AddFunctions(DataWin& w, const std::vector<FunctionRef>& functions, const std::vector<CodeLocals>& locals)
{
    Chunk& c = w.Add("FUNC");
    c.U32(static_cast<uint32_t>(functions.size()));
    for (const auto& f : functions) {
        c.Str(f.name).U32(f.occurrences);
        if (f.firstOccurrence.Valid())
            c.Ref(f.firstOccurrence);
        else
            c.U32(0);
    }
    c.U32(static_cast<uint32_t>(locals.size()));
    for (const auto& row : locals) {
        c.U32(static_cast<uint32_t>(row.locals.size())).Str(row.codeName);
        for (size_t i = 0; i < row.locals.size(); ++i)
            c.U32(static_cast<uint32_t>(i)).Str(row.locals[i]);
    }
    return c;
}

// Works in two passes, because the bytecode follows the whole block of records and its place is
// unknown while they are written. The first pass notes where each distance word lies, the second
// fills it in. When codeStart is given, it is cleared and receives one mark per entry, in entry
// order, even for entries without words.
Chunk& AddCode(DataWin& w, const std::vector<CodeEntry>& entries, std::vector<Mark>* codeStart)
{
    Chunk& c = w.Add("CODE");
    Table table = c.BeginTable(static_cast<uint32_t>(entries.size()));
    std::vector<uint32_t> relPos(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const CodeEntry& e = entries[i];
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(e.name).U32(static_cast<uint32_t>(e.words.size() * 4)).U16(e.locals).U16(e.arguments);
        relPos[i] = c.Size();
        c.U32(0).U32(0);
    }
    if (codeStart) codeStart->clear();
    // Records are 20 bytes with the distance word at 12. With two entries, the first bytecode
    // starts 40 bytes after the first record, a distance of 40 - 12 = 28. If it is 3 words long,
    // the second starts at 52 and its distance word is at 32, giving 20.
    for (size_t i = 0; i < entries.size(); ++i) {
        Mark start = c.Here();
        for (uint32_t word : entries[i].words)
            c.U32(word);
        // The fourth word holds the distance from itself to the bytecode.
        c.PatchU32(relPos[i], start.pos - relPos[i]);
        if (codeStart) codeStart->push_back(start);
    }
    return c;
}

Chunk& AddScripts(DataWin& w, const std::vector<Script>& scripts)
{
    Chunk& c = w.Add("SCPT");
    Table table = c.BeginTable(static_cast<uint32_t>(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i) {
        const Script& s = scripts[i];
        // Skipped only when both the name and the code index are absent. The slot is left unset
        // but still counted, so later scripts keep their indexes.
        if (s.name.empty() && s.codeIndex < 0) continue;
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(s.name).I32(s.codeIndex);
    }
    return c;
}

// Uses the same tag as AddScripts, but a record refers to source text where the other holds a code
// index.
Chunk& AddScriptTexts(DataWin& w, const std::vector<ScriptText>& scripts)
{
    Chunk& c = w.Add("SCPT");
    Table table = c.BeginTable(static_cast<uint32_t>(scripts.size()));
    for (size_t i = 0; i < scripts.size(); ++i) {
        w.SetSlot(table, static_cast<uint32_t>(i), c.Here());
        c.Str(scripts[i].name).Str(scripts[i].source);
    }
    return c;
}

Chunk& AddCodeList(DataWin& w, std::string_view tag, const std::vector<int32_t>& codeIndexes)
{
    Chunk& c = w.Add(tag);
    c.U32(static_cast<uint32_t>(codeIndexes.size()));
    for (int32_t index : codeIndexes)
        c.I32(index);
    return c;
}

const std::vector<std::string>& KnownTags()
{
    static const std::vector<std::string> tags = {
        "GEN8", "OPTN", "LANG", "EXTN", "SOND", "AGRP", "SPRT", "BGND", "PATH", "SCPT", "GLOB", "SHDR", "FONT", "TMLN",
        "OBJT", "ROOM", "DAFL", "TPAG", "TGIN", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO", "EMBI", "TSEN"};
    return tags;
}

// Kinds with a layout of their own go through their normal builders with default or empty input,
// so the empty form follows any change made there. A tag not tested for gets a zero count, which
// reads as an empty table.
Chunk& AddEmpty(DataWin& w, std::string_view tag)
{
    if (tag == "GEN8" || tag == "GEN7" || tag == "GENL") {
        Header h;
        h.tag = std::string(tag);
        return AddHeader(w, h);
    }
    if (tag == "OPTN") return AddOptions(w, Options{});
    if (tag == "LANG") return AddLanguages(w, {}, {});
    if (tag == "VARI") return AddVariables(w, Variables{});
    if (tag == "FUNC") return AddFunctions(w, {}, {});
    if (tag == "GLOB" || tag == "TSEN") return AddCodeList(w, tag, {});
    if (tag == "STRG") return w.Add("STRG");
    // These stay without contents, not even a count.
    if (tag == "DAFL" || tag == "HELP" || tag == "RASP" || tag == "PSPS" || tag == "STAT") return w.Add(tag);
    Chunk& c = w.Add(tag);
    if (tag == "EMBI" || tag == "TGIN") c.U32(1);
    c.U32(0);  // an asset offset table with no slots
    return c;
}

}  // namespace datawin
