// mkdata: builds a game data file from a text description.
//
//   mkdata DESCRIPTION.txt -o OUTPUT.win [--sheet SPRITES.png]
//
// --sheet also draws every sprite's frames on one PNG, to look at the art.
//
// The description is read line by line. "#" starts a comment. A line that
// starts at the left margin is a directive; the indented lines under it are
// its properties. Words are separated by blanks; a word in double quotes may
// hold blanks (\" and \\ inside quotes stand for " and \). Numbers may be
// decimal or 0x hexadecimal. Chunks are written in the order of their
// directives.
//
//   header [GEN8|GEN7|GENL]        the game header (first directive)
//       version V                  format version (default 15)
//       name TEXT                  game name (names the save folder)
//       display_name TEXT
//       config TEXT
//       caption TEXT
//       width W / height H
//       model M                    2 or more: the newer model
//       flags N                    info flags
//       game_id N
//       no_debug 0|1
//       speed FPS                  game speed (format 14+, newer model)
//       rooms I J ...              the room order
//   options [newer|older]          the options chunk
//       version N                  layout version of the newer layout (2)
//       flags N                    option flags
//       scale N / window_colour N
//       constant NAME VALUE        a named constant
//   language NAME REGION           one language of the language table
//       text ID TEXT               its text for entry ID (ids in first-seen order)
//   include FILE                   the lines of FILE (beside the description) read here
//   strings TEXT ...               texts entered in the string pool
//   variables GLOBALS INSTANCES LOCALS
//       var NAME SCOPE ID          a variable record without occurrences
//   functions
//       function NAME              a built-in reference without occurrences
//   scripts
//       script NAME CODE_INDEX     a script slot ("-" as NAME: an empty slot)
//   code
//       entry NAME [WORD ...]      a code entry with its bytecode words
//   glob INDEX ...                 code run at game start
//   tsen INDEX ...                 code run at game end
//   sprite NAME W H                a sprite with generated placeholder art
//       origin X Y
//       speed FPS                  frames a second at image_speed 1 (default 30; 0: still)
//       frame SHAPE FILL [OUTLINE] one frame: box, disc, diamond, stripes, ring, up, down,
//                                  left, right (triangles pointing that way) or gradient
//                                  (FILL at the top to OUTLINE at the bottom) in 0xAABBGGRR
//                                  colours (default: one white box)
//       frame pixels [at X Y [SCALE]]  one frame of pixel art, its rows on the lines after it:
//       row TEXT                   one character of the palette per pixel ('.' is clear)
//       palette CHAR COLOUR ...    characters of this sprite's pixel art
//       mask SHAPE [at X Y W H]    the collision mask is these shapes, not what is drawn:
//                                  of the frame above it, or before any frame of every frame
//   palette CHAR COLOUR ...        characters of the pixel art of every sprite after it
//   tileset NAME TILE_W TILE_H     a tile set; tile 0 is empty, the others follow
//       tile SHAPE FILL [OUTLINE]
//   asm                            bytecode in the assembler's language (DataWin_Asm.h),
//       TEXT ...                   one instruction a line; written as CODE, SCPT, VARI
//                                  and FUNC at "empty rest"
//   font NAME FILE SIZE [FIRST LAST]  a font rasterised from a TrueType file
//                                  (characters FIRST..LAST, default 32..126)
//   object NAME
//       sprite NAME / depth D / invisible
//       event TYPE SUBTYPE CODE    a handler running the assembled code entry CODE
//   room NAME W H                  a room of the newer model; the lines after a
//       speed N / colour 0xBBGGRR / no_colour      layer line belong to it
//       layer background NAME DEPTH COLOUR [SPRITE]
//       layer tiles NAME DEPTH TILESET
//       key CHAR VALUE             a map character and its cell value
//       row TEXT                   one row of cells ('.' and ' ' are empty)
//       layer instances NAME DEPTH
//       instance OBJECT X Y [FUNCTION] [scale SX SY]
//       legend NAME                the legend the room's level map reads
//       map TEXT                   one row of a level map: each character an object of the
//                                  legend at its 10 px cell ('.' is empty)
//       layer assets NAME DEPTH
//       sprite SPRITE X Y
//   legend NAME                    the characters of level maps:
//       cell CHAR OBJECT [DX DY]   an object placed at the cell's corner, moved by DX, DY
//   The assets are written (TPAG, SPRT, BGND, FONT, OBJT, ROOM, TXTR) at "empty rest"
//   or at the end of the description.
//   assets FILE                    the game's asset table (game/GameAssets.def, relative to
//                                  the description): objects, rooms, sprites, sounds and
//                                  fonts are written at its indexes, described or not; an
//                                  asset it lacks is an error. Sprites not described get
//                                  generated frames, rooms not described a stub room.
//   functions FILE                 the game's function list (game/GameFunctions.def): code
//                                  index = place in the list; writes SCPT and GLOB, and binds
//                                  each object's events to its functions
//   sound NAME WAVE FROM TO MS [VOLUME]   a synthesised effect (square, sine, triangle,
//                                  saw, noise), sweeping FROM to TO Hz
//   music NAME WAVE ROOT BEAT_MS NOTE ...  a looping layer: semitones above ROOT Hz, "-" rests
//   Objects also take: parent NAME / persistent. Sprite frames take "at X Y W H" (a part of
//   the frame), and "over SHAPE FILL OUTLINE at X Y W H" draws on the last frame. Rooms also
//   take: persistent / view W H (view 0 with its camera) / creation FUNCTION, and
//   "instance OBJECT X Y [FUNCTION] [scale SX SY]" (its creation code, and the scales that
//   stretch it over an area). "rooms all" in the header: every
//   room of the asset table in index order.
//   empty TAG ...                  the empty form of each chunk
//   empty rest                     the empty form of every known chunk not yet written
//   chunk TAG                      a chunk written word by word:
//       u32 N / i32 N / f32 X / str TEXT / null / zeros N
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Asm.h"
#include "tools/datawin/DataWin_Assets.h"
#include "tools/datawin/DataWin_Audio.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_GameTable.h"
#include "tools/datawin/DataWin_Image.h"
#include "tools/datawin/DataWin_Synth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef MKDATA_VORBIS
#include <vorbis/vorbisenc.h>
#endif

using namespace datawin;

namespace {

#ifdef MKDATA_VORBIS
// Samples encoded as an Ogg Vorbis image in memory; empty when the encoder refuses.
std::vector<uint8_t> OggImage(const std::vector<int16_t>& samples, int rate)
{
    std::vector<uint8_t> out;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.3f) != 0) {
        vorbis_info_clear(&vi);
        return out;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    auto pages = [&](bool flush) {
        ogg_page page;
        while (flush ? ogg_stream_flush(&os, &page) : ogg_stream_pageout(&os, &page)) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    pages(true);
    size_t done = 0;
    bool last = false;  // the end of the samples has been told to the encoder (once only)
    for (bool ended = false; !ended;) {
        const size_t n = std::min<size_t>(1024, samples.size() - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (size_t i = 0; i < n; ++i)
                buffer[0][i] = float(samples[done + i]) / 32768.0f;
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else if (!last) {
            vorbis_analysis_wrote(&vd, 0);
            last = true;
        }
        bool produced = false;
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            produced = true;
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                pages(false);
                if (packet.e_o_s) ended = true;
            }
        }
        if (last && !produced) ended = true;
    }
    pages(true);
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}
#endif

struct Line
{
    int number;
    bool indented;
    std::vector<std::string> words;
    std::string text;  // the line as written
    std::string file;  // the included file it comes from (empty: the description itself)
};

// Where a line is, for messages: "line N" or "FILE: line N".
std::string Where(const Line& line)
{
    return (line.file.empty() ? std::string() : line.file + ": ") + "line " + std::to_string(line.number);
}

std::vector<std::string> SplitWords(const std::string& text, const std::string& where)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
            ++i;
        if (i >= text.size() || text[i] == '#') break;
        std::string word;
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < text.size()) c = text[i++];
                word.push_back(c);
            }
            if (!closed) throw std::runtime_error(where + ": unterminated quote");
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
                word.push_back(text[i++]);
        }
        words.push_back(word);
    }
    return words;
}

long long Number(const Line& line, size_t index)
{
    if (index >= line.words.size())
        throw std::runtime_error(Where(line) + ": a number is missing");
    const std::string& w = line.words[index];
    char* end = nullptr;
    long long value = std::strtoll(w.c_str(), &end, 0);
    if (w.empty() || *end != 0) {
        unsigned long long u = std::strtoull(w.c_str(), &end, 0);
        if (w.empty() || *end != 0)
            throw std::runtime_error(Where(line) + ": \"" + w + "\" is not a number");
        value = static_cast<long long>(u);
    }
    return value;
}

float Real(const Line& line, size_t index)
{
    if (index >= line.words.size())
        throw std::runtime_error(Where(line) + ": a number is missing");
    const std::string& w = line.words[index];
    char* end = nullptr;
    const float value = std::strtof(w.c_str(), &end);
    if (w.empty() || *end != 0 || !std::isfinite(value))
        throw std::runtime_error(Where(line) + ": \"" + w + "\" is not a number");
    return value;
}

const std::string& Word(const Line& line, size_t index)
{
    if (index >= line.words.size())
        throw std::runtime_error(Where(line) + ": a word is missing");
    return line.words[index];
}

[[noreturn]] void Unknown(const Line& line)
{
    throw std::runtime_error(Where(line) + ": unknown \"" + line.words[0] + "\"");
}

class Builder
{
public:
    void Run(const std::vector<Line>& lines)
    {
        size_t i = 0;
        while (i < lines.size()) {
            const Line& head = lines[i];
            if (head.indented)
                throw std::runtime_error(Where(head) + ": a property outside a directive");
            size_t end = i + 1;
            while (end < lines.size() && lines[end].indented)
                ++end;
            std::vector<Line> props(lines.begin() + i + 1, lines.begin() + end);
            Directive(head, props);
            i = end;
        }
        FlushLanguages();
        FlushAssets();
        FlushProgram();
        FlushGame();
    }

    DataWin& File() { return m_w; }
    const std::vector<SpriteAsset>& Sprites() const { return m_sheet; }
    void SetBase(const std::string& base) { m_base = base; }

private:
    void Written(const std::string& tag) { m_written.insert(tag); }

    void Directive(const Line& head, const std::vector<Line>& props)
    {
        const std::string& d = head.words[0];
        if (d != "language") FlushLanguages();
        if (d == "header")
            Header_(head, props);
        else if (d == "options")
            Options_(head, props);
        else if (d == "language")
            Language_(head, props);
        else if (d == "strings") {
            for (size_t k = 1; k < head.words.size(); ++k)
                m_w.Intern(head.words[k]);
        } else if (d == "variables")
            Variables_(head, props);
        else if (d == "functions" && head.words.size() > 1)
            FunctionList_(head);
        else if (d == "functions")
            Functions_(props);
        else if (d == "scripts")
            Scripts_(props);
        else if (d == "code")
            Code_(props);
        else if (d == "glob" || d == "tsen") {
            std::vector<int32_t> list;
            for (size_t k = 1; k < head.words.size(); ++k)
                list.push_back(static_cast<int32_t>(Number(head, k)));
            std::string tag = d == "glob" ? "GLOB" : "TSEN";
            AddCodeList(m_w, tag, list);
            Written(tag);
        } else if (d == "sprite")
            Sprite_(head, props);
        else if (d == "tileset")
            Tileset_(head, props);
        else if (d == "palette")
            PaletteOf(head, 1, m_palette);
        else if (d == "object")
            Object_(head, props);
        else if (d == "asm")
            Asm_(props);
        else if (d == "font")
            Font_(head);
        else if (d == "room")
            Room_(head, props);
        else if (d == "legend")
            Legend_(head, props);
        else if (d == "assets")
            Assets_(head);
        else if (d == "sound" || d == "music")
            Sound_(head);
        else if (d == "empty") {
            for (size_t k = 1; k < head.words.size(); ++k) {
                if (head.words[k] == "rest") {
                    FlushAssets();
                    FlushProgram();
                    FlushGame();
                    for (const std::string& tag : KnownTags())
                        if (!m_written.count(tag) && !(tag == "GEN8" && HeaderWritten())) Empty(tag);
                } else {
                    Empty(head.words[k]);
                }
            }
        } else if (d == "chunk")
            Raw(head, props);
        else
            Unknown(head);
    }

    static uint32_t U32(const Line& line, size_t index) { return static_cast<uint32_t>(Number(line, index)); }
    static int32_t I32(const Line& line, size_t index) { return static_cast<int32_t>(Number(line, index)); }

    // A shape: SHAPE FILL [OUTLINE] [at X Y W H], or "pixels [at X Y [SCALE]]"
    // whose rows follow on "row" lines.
    static Shape ShapeOf(const Line& p, size_t at)
    {
        Shape s;
        s.kind = Word(p, at);
        if (!ShapeKindKnown(s.kind)) throw std::runtime_error(Where(p) + ": unknown shape \"" + s.kind + "\"");
        if (s.kind == "pixels") {
            if (p.words.size() > at + 1) {
                if (Word(p, at + 1) != "at") throw std::runtime_error(Where(p) + ": pixels take \"at X Y [SCALE]\"");
                s.x = I32(p, at + 2);
                s.y = I32(p, at + 3);
                if (p.words.size() > at + 4) s.scale = I32(p, at + 4);
                if (s.scale < 1 || s.scale > 16) throw std::runtime_error(Where(p) + ": a pixel scale is 1 to 16");
            }
            return s;
        }
        s.fill = U32(p, at + 1);
        size_t next = at + 2;
        if (p.words.size() > next && p.words[next] != "at") s.outline = U32(p, next++);
        if (p.words.size() > next && p.words[next] == "at") {
            s.x = I32(p, next + 1);
            s.y = I32(p, next + 2);
            s.w = I32(p, next + 3);
            s.h = I32(p, next + 4);
            if (s.w <= 0 || s.h <= 0)
                throw std::runtime_error(Where(p) + ": a part is at least 1 pixel a side");
        }
        return s;
    }

    // A mask shape: SHAPE [at X Y W H]; only its outline matters.
    static Shape MaskOf(const Line& p)
    {
        Shape s;
        s.kind = Word(p, 1);
        if (!ShapeKindKnown(s.kind) || s.kind == "pixels" || s.kind == "gradient" || s.kind == "stripes")
            throw std::runtime_error(Where(p) + ": a mask is a box, disc, diamond, ring or triangle");
        if (p.words.size() > 2) {
            if (Word(p, 2) != "at") throw std::runtime_error(Where(p) + ": a mask takes \"at X Y W H\"");
            s.x = I32(p, 3);
            s.y = I32(p, 4);
            s.w = I32(p, 5);
            s.h = I32(p, 6);
            if (s.w <= 0 || s.h <= 0) throw std::runtime_error(Where(p) + ": a part is at least 1 pixel a side");
        }
        return s;
    }

    // PALETTE entries on a line from word `at` on: CHAR COLOUR pairs ('.' is
    // always transparent).
    static void PaletteOf(const Line& p, size_t at, std::map<char, uint32_t>& palette)
    {
        if (p.words.size() <= at || (p.words.size() - at) % 2 != 0)
            throw std::runtime_error(Where(p) + ": a palette is pairs of a character and a colour");
        for (size_t k = at; k < p.words.size(); k += 2) {
            const std::string& ch = p.words[k];
            if (ch.size() != 1 || ch == ".")
                throw std::runtime_error(Where(p) + ": a palette entry is one character other than '.'");
            palette[ch[0]] = U32(p, k + 1);
        }
    }

    void Sprite_(const Line& head, const std::vector<Line>& props)
    {
        SpriteAsset s;
        s.name = Word(head, 1);
        s.width = I32(head, 2);
        s.height = I32(head, 3);
        if (s.width <= 0 || s.height <= 0 || s.width > 512 || s.height > 512)
            throw std::runtime_error(Where(head) + ": a sprite is 1 to 512 pixels a side");
        std::map<char, uint32_t> palette = m_palette;
        std::vector<Shape> spriteMasks;  // masks given before any frame: every frame's
        Shape* bitmap = nullptr;         // the pixels shape "row" lines add to
        bool framed = false;
        for (const Line& p : props) {
            const std::string& k = p.words[0];
            if (k == "origin") {
                s.originX = I32(p, 1);
                s.originY = I32(p, 2);
            } else if (k == "speed") {
                s.speed = static_cast<float>(Number(p, 1));
                if (!(s.speed >= 0.0f && s.speed <= 240.0f))
                    throw std::runtime_error(Where(p) + ": a sprite's speed is 0 to 240 frames a second");
            } else if (k == "frame") {
                if (!framed) s.frames.clear();
                framed = true;
                s.frames.push_back(ShapeOf(p, 1));
                s.overlays.resize(s.frames.size());
                bitmap = s.frames.back().kind == "pixels" ? &s.frames.back() : nullptr;
            } else if (k == "over") {
                if (!framed)
                    throw std::runtime_error(Where(p) + ": \"over\" before any frame");
                s.overlays.resize(s.frames.size());
                s.overlays.back().push_back(ShapeOf(p, 1));
                bitmap = s.overlays.back().back().kind == "pixels" ? &s.overlays.back().back() : nullptr;
            } else if (k == "row") {
                if (bitmap == nullptr) throw std::runtime_error(Where(p) + ": a row outside a pixels shape");
                Row(p, palette, *bitmap);
            } else if (k == "palette") {
                PaletteOf(p, 1, palette);
            } else if (k == "mask") {
                if (!framed) {
                    spriteMasks.push_back(MaskOf(p));
                } else {
                    s.masks.resize(s.frames.size());
                    s.masks.back().push_back(MaskOf(p));
                }
            } else
                Unknown(p);
            // Pointers into the frames stay valid only until the next frame or overlay.
            if (k != "row" && k != "frame" && k != "over" && k != "palette") bitmap = nullptr;
        }
        for (size_t f = 0; f < s.frames.size(); ++f)
            if (s.frames[f].kind == "pixels" && s.frames[f].rows == 0)
                throw std::runtime_error(Where(head) + ": sprite \"" + s.name + "\" has a pixels shape without rows");
        for (const auto& list : s.overlays)
            for (const Shape& o : list)
                if (o.kind == "pixels" && o.rows == 0)
                    throw std::runtime_error(Where(head) + ": sprite \"" + s.name + "\" has a pixels shape without rows");
        if (!spriteMasks.empty()) {
            s.masks.resize(s.frames.size());
            for (auto& m : s.masks)
                if (m.empty()) m = spriteMasks;
        }
        m_assets.sprites.push_back(s);
    }

    // One row of a pixels shape: a character of the palette per pixel.
    static void Row(const Line& p, const std::map<char, uint32_t>& palette, Shape& bitmap)
    {
        const std::string& text = Word(p, 1);
        if (bitmap.rows > 0 && int32_t(text.size()) != bitmap.columns)
            throw std::runtime_error(Where(p) + ": every row of a pixels shape is as long as its first");
        if (text.empty() || text.size() > 512) throw std::runtime_error(Where(p) + ": a row is 1 to 512 pixels");
        for (char c : text) {
            if (c == '.') {
                bitmap.pixels.push_back(0);
                continue;
            }
            auto it = palette.find(c);
            if (it == palette.end())
                throw std::runtime_error(Where(p) + ": '" + std::string(1, c) + "' is not in the palette");
            bitmap.pixels.push_back(it->second);
        }
        bitmap.columns = int32_t(text.size());
        ++bitmap.rows;
        bitmap.w = bitmap.columns * bitmap.scale;
        bitmap.h = bitmap.rows * bitmap.scale;
    }

    void Tileset_(const Line& head, const std::vector<Line>& props)
    {
        TilesetAsset t;
        t.name = Word(head, 1);
        t.tileWidth = I32(head, 2);
        t.tileHeight = I32(head, 3);
        if (t.tileWidth <= 0 || t.tileHeight <= 0 || t.tileWidth > 256 || t.tileHeight > 256)
            throw std::runtime_error(Where(head) + ": a tile is 1 to 256 pixels a side");
        for (const Line& p : props) {
            if (p.words[0] != "tile") Unknown(p);
            t.tiles.push_back(ShapeOf(p, 1));
            if (t.tiles.back().kind == "pixels") throw std::runtime_error(Where(p) + ": a tile is not drawn in pixels");
        }
        m_assets.tilesets.push_back(t);
    }

    void Object_(const Line& head, const std::vector<Line>& props)
    {
        ObjectAsset o;
        o.name = Word(head, 1);
        for (const Line& p : props) {
            const std::string& k = p.words[0];
            if (k == "sprite")
                o.sprite = Word(p, 1);
            else if (k == "depth")
                o.depth = I32(p, 1);
            else if (k == "invisible")
                o.visible = false;
            else if (k == "persistent")
                o.persistent = true;
            else if (k == "parent")
                o.parent = Word(p, 1);
            else if (k == "event")
                o.events.push_back({I32(p, 1), I32(p, 2), CodeIndex(p, 3)});
            else
                Unknown(p);
        }
        m_assets.objects.push_back(o);
    }

    // The index of an assembled code entry, named on the line.
    int32_t CodeIndex(const Line& p, size_t at) const
    {
        const std::string& name = Word(p, at);
        for (size_t i = 0; i < m_program.entries.size(); ++i)
            if (m_program.entries[i].name == name) return int32_t(i);
        throw std::runtime_error(Where(p) + ": no assembled code \"" + name + "\"");
    }

    void Asm_(const std::vector<Line>& props)
    {
        if (m_hasProgram) throw std::runtime_error("only one asm directive is allowed");
        std::string text;
        for (const Line& p : props)
            text += p.text + "\n";
        std::string error;
        if (!Assemble(m_w, text, &m_program, &error)) throw std::runtime_error("asm: " + error);
        m_hasProgram = true;
    }

    void Font_(const Line& head)
    {
        FontAsset f;
        f.name = Word(head, 1);
        f.file = Word(head, 2);
        f.size = float(Number(head, 3));
        if (head.words.size() > 4) {
            f.first = U32(head, 4);
            f.last = U32(head, 5);
        }
        m_assets.fonts.push_back(f);
    }

    // The assembled program's chunks, CODE first as the others point into it.
    void FlushProgram()
    {
        if (!m_hasProgram || m_written.count("CODE")) return;
        for (const char* tag : {"CODE", "SCPT", "VARI", "FUNC"}) {
            AddAssembled(m_w, tag, m_program);
            Written(tag);
        }
    }

    // A legend of level maps: each character names an object placed at its
    // 10 px cell, moved by an optional offset.
    struct MapCell
    {
        std::string object;
        int32_t dx = 0, dy = 0;
    };
    std::map<std::string, std::map<char, MapCell>> m_legends;

    void Legend_(const Line& head, const std::vector<Line>& props)
    {
        std::map<char, MapCell>& legend = m_legends[Word(head, 1)];
        for (const Line& p : props) {
            if (p.words[0] != "cell") Unknown(p);
            const std::string& ch = Word(p, 1);
            if (ch.size() != 1 || ch == ".")
                throw std::runtime_error(Where(p) + ": a map cell is one character, not '.'");
            MapCell c;
            c.object = Word(p, 2);
            if (p.words.size() > 4) c.dx = I32(p, 3), c.dy = I32(p, 4);
            legend[ch[0]] = c;
        }
    }

    void Room_(const Line& head, const std::vector<Line>& props)
    {
        RoomAsset r;
        const std::map<char, MapCell>* legend = nullptr;
        int32_t mapRow = 0;
        r.name = Word(head, 1);
        r.width = I32(head, 2);
        r.height = I32(head, 3);
        auto layer = [&](const Line& p) -> LayerAsset& {
            if (r.layers.empty())
                throw std::runtime_error(Where(p) + ": \"" + p.words[0] +
                                         "\" before any layer");
            return r.layers.back();
        };
        for (const Line& p : props) {
            const std::string& k = p.words[0];
            if (k == "speed")
                r.speed = I32(p, 1);
            else if (k == "colour")
                r.colour = U32(p, 1);
            else if (k == "no_colour")
                r.showColour = false;
            else if (k == "persistent")
                r.persistent = true;
            else if (k == "view")
                View(r, I32(p, 1), I32(p, 2));
            else if (k == "creation")
                r.creationCode = FunctionIndex(p, 1);
            else if (k == "layer") {
                LayerAsset l;
                const std::string& kind = Word(p, 1);
                l.name = Word(p, 2);
                l.depth = I32(p, 3);
                if (kind == "background") {
                    l.kind = LayerAsset::Kind::Background;
                    l.colour = U32(p, 4);
                    if (p.words.size() > 5) l.sprite = Word(p, 5);
                } else if (kind == "tiles") {
                    l.kind = LayerAsset::Kind::Tiles;
                    l.tileset = Word(p, 4);
                } else if (kind == "instances") {
                    l.kind = LayerAsset::Kind::Instances;
                } else if (kind == "assets") {
                    l.kind = LayerAsset::Kind::Assets;
                } else
                    throw std::runtime_error(Where(p) + ": unknown layer kind \"" + kind +
                                             "\"");
                r.layers.push_back(l);
            } else if (k == "key") {
                const std::string& ch = Word(p, 1);
                if (ch.size() != 1)
                    throw std::runtime_error(Where(p) + ": a key is one character");
                layer(p).key.emplace_back(ch[0], U32(p, 2));
            } else if (k == "row")
                layer(p).rows.push_back(Word(p, 1));
            else if (k == "instance") {
                LayerAsset::Placed placed{Word(p, 1), I32(p, 2), I32(p, 3)};
                size_t at = 4;
                if (p.words.size() > at && Word(p, at) != "scale") placed.creationCode = FunctionIndex(p, at++);
                if (p.words.size() > at) {
                    if (Word(p, at) != "scale" || p.words.size() != at + 3)
                        throw std::runtime_error(Where(p) + ": an instance takes \"scale SX SY\" after its creation code");
                    placed.xscale = Real(p, at + 1);
                    placed.yscale = Real(p, at + 2);
                }
                layer(p).placed.push_back(placed);
            }
            else if (k == "legend") {
                auto found = m_legends.find(Word(p, 1));
                if (found == m_legends.end())
                    throw std::runtime_error(Where(p) + ": no legend \"" + Word(p, 1) + "\"");
                legend = &found->second;
            } else if (k == "map") {
                if (legend == nullptr)
                    throw std::runtime_error(Where(p) + ": a map row before its legend");
                LayerAsset& l = layer(p);
                if (l.kind != LayerAsset::Kind::Instances)
                    throw std::runtime_error(Where(p) + ": a map row outside an instances layer");
                const std::string& row = Word(p, 1);
                for (size_t col = 0; col < row.size(); ++col) {
                    if (row[col] == '.') continue;
                    auto cell = legend->find(row[col]);
                    if (cell == legend->end())
                        throw std::runtime_error(Where(p) + ": map character '" +
                                                 std::string(1, row[col]) + "' is not in the legend");
                    l.placed.push_back({cell->second.object, int32_t(col) * 10 + cell->second.dx,
                                        mapRow * 10 + cell->second.dy});
                }
                ++mapRow;
            }
            else if (k == "sprite")
                layer(p).placed.push_back({Word(p, 1), I32(p, 2), I32(p, 3)});
            else
                Unknown(p);
        }
        m_assets.rooms.push_back(r);
    }

    void FlushAssets()
    {
        if (m_written.count("OBJT")) return;
        if (!m_hasTable && m_assets.sprites.empty() && m_assets.tilesets.empty() && m_assets.objects.empty() &&
            m_assets.rooms.empty() && m_assets.fonts.empty())
            return;
        m_assets.version = m_version;
        if (m_hasTable) ComposeFromTable();
        m_sheet = m_assets.sprites;
        AddAssets(m_w, m_assets);
        // Instances made at run time take ids above the header's last one,
        // which must stand above every placed instance's (numbered from 100001).
        uint32_t placed = 0;
        for (const RoomAsset& r : m_assets.rooms)
            for (const LayerAsset& l : r.layers)
                if (l.kind == LayerAsset::Kind::Instances) placed += uint32_t(l.placed.size());
        for (const char* tag : {"GEN8", "GEN7", "GENL"})
            if (Chunk* header = m_w.Find(tag)) header->PatchU32(12, 100000 + placed);
        for (const std::string& tag : AssetTags())
            Written(tag);
        m_assets = AssetSet();
    }

    bool HeaderWritten() const { return m_written.count("GEN8") || m_written.count("GEN7") || m_written.count("GENL"); }

    void Empty(const std::string& tag)
    {
        if (tag.size() != 4) throw std::runtime_error("\"" + tag + "\" is not a chunk tag");
        AddEmpty(m_w, tag);
        Written(tag);
    }

    void Header_(const Line& head, const std::vector<Line>& props)
    {
        Header h;
        if (head.words.size() > 1) h.tag = head.words[1];
        for (const Line& p : props) {
            const std::string& k = p.words[0];
            if (k == "version")
                h.version = static_cast<uint8_t>(Number(p, 1));
            else if (k == "name")
                h.gameName = Word(p, 1);
            else if (k == "display_name")
                h.displayName = Word(p, 1);
            else if (k == "config")
                h.configName = Word(p, 1);
            else if (k == "caption")
                h.caption = Word(p, 1);
            else if (k == "width")
                h.width = static_cast<int32_t>(Number(p, 1));
            else if (k == "height")
                h.height = static_cast<int32_t>(Number(p, 1));
            else if (k == "model")
                h.model = static_cast<int32_t>(Number(p, 1));
            else if (k == "flags")
                h.infoFlags = static_cast<uint32_t>(Number(p, 1));
            else if (k == "game_id")
                h.gameId = static_cast<int32_t>(Number(p, 1));
            else if (k == "no_debug")
                h.noDebug = static_cast<uint8_t>(Number(p, 1));
            else if (k == "speed")
                h.gameSpeed = std::strtof(Word(p, 1).c_str(), nullptr);
            else if (k == "rooms" && p.words.size() == 2 && p.words[1] == "all") {
                if (!m_hasTable)
                    throw std::runtime_error(Where(p) + ": \"rooms all\" needs the asset table");
                for (const TableRoom& room : m_table.rooms)
                    h.roomOrder.push_back(room.index);
            } else if (k == "rooms") {
                for (size_t r = 1; r < p.words.size(); ++r)
                    h.roomOrder.push_back(static_cast<int32_t>(Number(p, r)));
            } else
                Unknown(p);
        }
        AddHeader(m_w, h);
        m_version = h.version;
        Written(h.tag);
    }

    void Options_(const Line& head, const std::vector<Line>& props)
    {
        Options o;
        if (head.words.size() > 1) o.olderLayout = head.words[1] == "older";
        for (const Line& p : props) {
            const std::string& k = p.words[0];
            if (k == "version")
                o.layoutVersion = static_cast<int32_t>(Number(p, 1));
            else if (k == "flags")
                o.flags = static_cast<uint64_t>(Number(p, 1));
            else if (k == "scale")
                o.scale = static_cast<int32_t>(Number(p, 1));
            else if (k == "window_colour")
                o.windowColour = static_cast<uint32_t>(Number(p, 1));
            else if (k == "constant")
                o.constants.emplace_back(Word(p, 1), Word(p, 2));
            else
                Unknown(p);
        }
        AddOptions(m_w, o);
        Written("OPTN");
    }

    void Language_(const Line& head, const std::vector<Line>& props)
    {
        PendingLanguage lang;
        lang.name = Word(head, 1);
        lang.region = head.words.size() > 2 ? head.words[2] : "";
        for (const Line& p : props) {
            if (p.words[0] != "text") Unknown(p);
            const std::string& id = Word(p, 1);
            if (!m_idIndex.count(id)) {
                m_idIndex[id] = m_ids.size();
                m_ids.push_back(id);
            }
            lang.texts[id] = Word(p, 2);
        }
        m_languages.push_back(lang);
    }

    void FlushLanguages()
    {
        if (m_languages.empty()) return;
        std::vector<Language> languages;
        for (const PendingLanguage& p : m_languages) {
            Language l{p.name, p.region, {}};
            for (const std::string& id : m_ids) {
                auto it = p.texts.find(id);
                l.texts.push_back(it == p.texts.end() ? std::string() : it->second);
            }
            languages.push_back(l);
        }
        AddLanguages(m_w, m_ids, languages);
        Written("LANG");
        m_languages.clear();
    }

    void Variables_(const Line& head, const std::vector<Line>& props)
    {
        Variables v;
        v.globalCount = static_cast<int32_t>(Number(head, 1));
        v.instanceCount = static_cast<int32_t>(Number(head, 2));
        v.localCount = static_cast<int32_t>(Number(head, 3));
        for (const Line& p : props) {
            if (p.words[0] != "var") Unknown(p);
            v.variables.push_back(
                {Word(p, 1), static_cast<int32_t>(Number(p, 2)), static_cast<int32_t>(Number(p, 3)), 0, Mark{}});
        }
        AddVariables(m_w, v);
        Written("VARI");
    }

    void Functions_(const std::vector<Line>& props)
    {
        std::vector<FunctionRef> refs;
        for (const Line& p : props) {
            if (p.words[0] != "function") Unknown(p);
            refs.push_back({Word(p, 1), 0, Mark{}});
        }
        AddFunctions(m_w, refs);
        Written("FUNC");
    }

    void Scripts_(const std::vector<Line>& props)
    {
        std::vector<Script> scripts;
        for (const Line& p : props) {
            if (p.words[0] != "script") Unknown(p);
            if (Word(p, 1) == "-")
                scripts.push_back({"", -1});
            else
                scripts.push_back({Word(p, 1), static_cast<int32_t>(Number(p, 2))});
        }
        AddScripts(m_w, scripts);
        Written("SCPT");
    }

    void Code_(const std::vector<Line>& props)
    {
        std::vector<CodeEntry> entries;
        for (const Line& p : props) {
            if (p.words[0] != "entry") Unknown(p);
            CodeEntry e;
            e.name = Word(p, 1);
            for (size_t k = 2; k < p.words.size(); ++k)
                e.words.push_back(static_cast<uint32_t>(Number(p, k)));
            entries.push_back(e);
        }
        AddCode(m_w, entries);
        Written("CODE");
    }

    void Raw(const Line& head, const std::vector<Line>& props)
    {
        const std::string& tag = Word(head, 1);
        if (tag.size() != 4)
            throw std::runtime_error(Where(head) + ": a tag has four letters");
        Chunk& c = m_w.Add(tag);
        for (const Line& p : props) {
            const std::string& k = p.words[0];
            if (k == "u32")
                c.U32(static_cast<uint32_t>(Number(p, 1)));
            else if (k == "i32")
                c.I32(static_cast<int32_t>(Number(p, 1)));
            else if (k == "f32")
                c.F32(std::strtof(Word(p, 1).c_str(), nullptr));
            else if (k == "str")
                c.Str(Word(p, 1));
            else if (k == "null")
                c.Null();
            else if (k == "zeros")
                c.Zeros(static_cast<size_t>(Number(p, 1)));
            else
                Unknown(p);
        }
        Written(tag);
    }

    std::string Relative(const std::string& file) const
    {
        if (!file.empty() && file[0] == '/') return file;
        return m_base.empty() ? file : m_base + "/" + file;
    }

    void Assets_(const Line& head)
    {
        std::string error;
        m_table = GameTable();
        if (!ReadGameTable(Relative(Word(head, 1)), &m_table, &error)) throw std::runtime_error(error);
        m_hasTable = true;
    }

    void FunctionList_(const Line& head)
    {
        std::string error;
        m_functions.clear();
        if (!ReadFunctionList(Relative(Word(head, 1)), &m_functions, &error)) throw std::runtime_error(error);
        m_hasFunctions = true;
    }

    // The code index of a function of the game's list.
    int32_t FunctionIndex(const Line& p, size_t at) const
    {
        const std::string& name = Word(p, at);
        for (size_t i = 0; i < m_functions.size(); ++i)
            if (m_functions[i].name == name) return int32_t(i);
        throw std::runtime_error(Where(p) + ": no function \"" + name + "\" in the list");
    }

    static void View(RoomAsset& r, int32_t w, int32_t h)
    {
        r.enableViews = true;
        RoomViewSlot v;
        v.visible = true;
        v.viewW = v.portW = w;
        v.viewH = v.portH = h;
        r.views.assign(1, v);
    }

    void Sound_(const Line& head)
    {
        SynthSound s;
        const std::string& name = Word(head, 1);
        s.wave = Word(head, 2);
        if (s.wave != "square" && s.wave != "sine" && s.wave != "triangle" && s.wave != "saw" && s.wave != "noise")
            throw std::runtime_error(Where(head) + ": unknown wave \"" + s.wave + "\"");
        if (head.words[0] == "sound") {
            s.from = double(Number(head, 3));
            s.to = double(Number(head, 4));
            s.milliseconds = I32(head, 5);
            if (head.words.size() > 6) s.volume = std::strtod(Word(head, 6).c_str(), nullptr);
            if (s.from <= 0 || s.to <= 0 || s.milliseconds <= 0 || s.milliseconds > 10000)
                throw std::runtime_error(Where(head) + ": a sound is 1 to 10000 ms of positive frequencies");
        } else {
            s.root = double(Number(head, 3));
            s.beatMilliseconds = I32(head, 4);
            s.volume = 0.3;
            for (size_t k = 5; k < head.words.size(); ++k)
                s.notes.push_back(head.words[k]);
            if (s.root <= 0 || s.beatMilliseconds <= 0 || s.notes.empty() || s.notes.size() * size_t(s.beatMilliseconds) > 20000)
                throw std::runtime_error(Where(head) + ": a music layer is up to 20 s of notes");
        }
        m_sounds.emplace_back(name, s);
    }

    // The assets in the order of the game's table: described ones as described,
    // the others generated, and every object's events bound to its functions.
    void ComposeFromTable()
    {
        AssetSet out;
        out.version = m_assets.version;
        out.tilesets = m_assets.tilesets;
        auto known = [](const char* kind, const std::string& name, auto& table) {
            for (auto& row : table)
                if (row.name == name) return;
            throw std::runtime_error(std::string(kind) + " \"" + name + "\" is not in the asset table");
        };
        for (const SpriteAsset& s : m_assets.sprites) known("sprite", s.name, m_table.sprites);
        for (const ObjectAsset& o : m_assets.objects) known("object", o.name, m_table.objects);
        for (const RoomAsset& r : m_assets.rooms) known("room", r.name, m_table.rooms);
        for (const FontAsset& f : m_assets.fonts) known("font", f.name, m_table.fonts);

        for (const TableSprite& t : m_table.sprites) {
            const SpriteAsset* d = Find(m_assets.sprites, t.name);
            SpriteAsset s = d ? *d : GeneratedSprite(t);
            if (s.width != t.width || s.height != t.height || int(s.frames.size()) != t.frames)
                throw std::runtime_error("sprite \"" + t.name + "\" is not the size or frame count of the asset table");
            s.originX = t.originX;
            s.originY = t.originY;
            out.sprites.push_back(s);
        }
        for (const TableObject& t : m_table.objects) {
            const ObjectAsset* d = Find(m_assets.objects, t.name);
            ObjectAsset o;
            o.name = t.name;
            o.sprite = t.sprite == "none" ? "" : t.sprite;
            o.depth = t.depth;
            o.visible = t.visible;
            o.persistent = t.persistent;
            o.parent = t.parent == "none" ? "" : t.parent;
            if (d) {
                if (!d->sprite.empty()) o.sprite = d->sprite;
                if (!d->visible) o.visible = false;
                o.events = d->events;
            }
            for (size_t i = 0; i < m_functions.size(); ++i) {
                const TableFunction& f = m_functions[i];
                if (f.kind == TableFunction::Kind::Event && f.object == t.name)
                    o.events.push_back({f.eventType, f.number, int32_t(i)});
            }
            out.objects.push_back(o);
        }
        for (const TableFunction& f : m_functions)
            if (f.kind == TableFunction::Kind::Event && !Find(m_table.objects, f.object))
                throw std::runtime_error("function " + f.name + " names an object the asset table lacks");
        for (const TableRoom& t : m_table.rooms) {
            const RoomAsset* d = Find(m_assets.rooms, t.name);
            out.rooms.push_back(d ? *d : StubRoom(t.name));
        }
        for (const TableFont& t : m_table.fonts) {
            const FontAsset* d = Find(m_assets.fonts, t.name);
            FontAsset f;
            if (d) {
                f = *d;
            } else {
                f.name = t.name;
                f.file = t.bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
                f.size = float(t.size);
            }
            // The arrows of the key names and the letters of the Dutch texts.
            f.extra = {0xE9, 0xEB, 0xEF, 0xF6, 0xFC, 0x2190, 0x2191, 0x2192, 0x2193};
            out.fonts.push_back(f);
        }
        m_assets = out;
    }

    template <typename T> static const T* Find(const std::vector<T>& list, const std::string& name)
    {
        for (const T& item : list)
            if (item.name == name) return &item;
        return nullptr;
    }

    // Frames of one colour per sprite, told apart by a bar that moves across.
    static SpriteAsset GeneratedSprite(const TableSprite& t)
    {
        static const uint32_t palette[] = {0xFFE8A040, 0xFF40C0E8, 0xFF60D080, 0xFFD060B0, 0xFF80E0F0, 0xFFF0D060};
        SpriteAsset s;
        s.name = t.name;
        s.width = t.width;
        s.height = t.height;
        s.frames.clear();
        const uint32_t fill = palette[size_t(t.index) % (sizeof palette / sizeof palette[0])];
        for (int f = 0; f < t.frames; ++f) {
            Shape body;
            body.kind = "box";
            body.fill = fill;
            body.outline = 0xFF302018;
            s.frames.push_back(body);
            if (t.frames > 1) {
                Shape bar;
                bar.kind = "box";
                bar.fill = 0xFFFFFFFF;
                bar.w = std::max(1, t.width / t.frames);
                bar.h = std::max(1, t.height / 4);
                bar.x = std::min(t.width - bar.w, f * t.width / t.frames);
                bar.y = t.height - bar.h;
                s.overlays.resize(size_t(f) + 1);
                s.overlays[size_t(f)].push_back(bar);
            }
        }
        return s;
    }

    // A room a later part of the game lays out: the view and camera every room
    // has, the colour and first background layers the compatibility scripts
    // use, and an empty instance layer.
    static RoomAsset StubRoom(const std::string& name)
    {
        RoomAsset r;
        r.name = name;
        r.width = 640;
        r.height = 360;
        r.speed = 30;
        r.colour = 0xB0A090;
        View(r, 640, 360);
        LayerAsset colour;
        colour.kind = LayerAsset::Kind::Background;
        colour.name = "Compatibility_Colour";
        colour.depth = 2147483600;
        colour.colour = 0xFFB0A090;
        LayerAsset background;
        background.kind = LayerAsset::Kind::Background;
        background.name = "Compatibility_Background_0";
        background.depth = 2147483500;
        background.colour = 0xFFFFFFFF;
        background.visible = false;
        LayerAsset instances;
        instances.name = "Instances";
        r.layers = {colour, background, instances};
        return r;
    }

    // SCPT and GLOB from the function list; SOND, AGRP and AUDO from the sounds.
    void FlushGame()
    {
        if (m_hasFunctions && !m_written.count("SCPT")) {
            std::vector<Script> scripts;
            std::vector<int32_t> glob;
            for (size_t i = 0; i < m_functions.size(); ++i) {
                if (m_functions[i].kind == TableFunction::Kind::Script)
                    scripts.push_back({m_functions[i].script, int32_t(i)});
                else if (m_functions[i].kind == TableFunction::Kind::Global)
                    glob.push_back(int32_t(i));
            }
            AddScripts(m_w, scripts);
            Written("SCPT");
            AddCodeList(m_w, "GLOB", glob);
            Written("GLOB");
        }
        if ((m_hasTable || !m_sounds.empty()) && !m_written.count("SOND")) {
            std::vector<SoundEntry> entries;
            std::vector<std::vector<uint8_t>> data;
            auto add = [&](const std::string& name, const SynthSound& synth) {
                SoundEntry e;
                e.name = name;
                e.kind = 0;
                e.file = name + ".wav";
                e.audioIndex = int32_t(data.size());
                std::vector<uint8_t> bytes;
#ifdef MKDATA_VORBIS
                // Music is kept compressed (Ogg Vorbis) and decoded as it plays.
                if (!synth.notes.empty()) {
                    bytes = OggImage(SynthSamples(synth), 22050);
                    if (!bytes.empty()) {
                        e.kind = 102;
                        e.file = name + ".ogg";
                    }
                }
#endif
                if (bytes.empty()) bytes = SynthWav(synth);
                entries.push_back(e);
                data.push_back(std::move(bytes));
            };
            if (m_hasTable) {
                for (const TableSound& t : m_table.sounds) {
                    auto it = std::find_if(m_sounds.begin(), m_sounds.end(),
                                           [&](const auto& s) { return s.first == t.name; });
                    SynthSound synth;
                    if (it != m_sounds.end())
                        synth = it->second;
                    else if (t.music)
                        synth.notes = {"0", "7", "12", "7"};
                    add(t.name, synth);
                }
                for (const auto& s : m_sounds)
                    if (!Find(m_table.sounds, s.first))
                        throw std::runtime_error("sound \"" + s.first + "\" is not in the asset table");
            } else {
                for (const auto& s : m_sounds)
                    add(s.first, s.second);
            }
            AddSounds(m_w, entries);
            AddAudioGroups(m_w, {"audiogroup_default"});
            AddAudioData(m_w, data);
            for (const char* tag : {"SOND", "AGRP", "AUDO"})
                Written(tag);
        }
    }

    struct PendingLanguage
    {
        std::string name, region;
        std::map<std::string, std::string> texts;
    };

    DataWin m_w;
    std::string m_base;
    bool m_hasTable = false;
    GameTable m_table;
    bool m_hasFunctions = false;
    std::vector<TableFunction> m_functions;
    std::vector<std::pair<std::string, SynthSound>> m_sounds;
    AssetSet m_assets;
    std::map<char, uint32_t> m_palette;  // the characters of pixels shapes, for every sprite after it
    std::vector<SpriteAsset> m_sheet;    // the sprites as written, for the contact sheet
    AsmProgram m_program;
    bool m_hasProgram = false;
    uint8_t m_version = 15;  // the header's
    std::set<std::string> m_written;
    std::vector<PendingLanguage> m_languages;
    std::vector<std::string> m_ids;
    std::map<std::string, size_t> m_idIndex;
};

}  // namespace

// Reads a description, splicing in at each top-level "include FILE" the lines of
// FILE (relative to the description's folder), so that large parts such as the
// game's art can live in files of their own. False when the file cannot be read.
bool ReadLines(const std::string& path, const std::string& label, const std::string& base, int depth,
               std::vector<Line>* lines)
{
    std::ifstream in(path);
    if (!in) return false;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        Line line{number, false, {}, text, label};
        line.words = SplitWords(text, Where(line));
        if (line.words.empty()) continue;
        line.indented = text[0] == ' ' || text[0] == '\t';
        if (!line.indented && line.words[0] == "include") {
            if (line.words.size() != 2) throw std::runtime_error(Where(line) + ": include takes one file name");
            if (depth >= 8) throw std::runtime_error(Where(line) + ": includes nest too deep");
            const std::string& name = line.words[1];
            if (!ReadLines(base + "/" + name, name, base, depth + 1, lines))
                throw std::runtime_error(Where(line) + ": cannot read \"" + name + "\"");
            continue;
        }
        lines->push_back(std::move(line));
    }
    return true;
}

// The contact sheet of every sprite, at twice the size, written under a
// temporary name and then renamed.
bool WriteSheet(const std::vector<SpriteAsset>& sprites, const std::string& path)
{
    const std::vector<uint8_t> png = EncodePNG(ContactSheet(sprites, 2));
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

int main(int argc, char** argv)
{
    std::string input, output, sheet;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (arg == "--sheet" && i + 1 < argc)
            sheet = argv[++i];
        else if (input.empty())
            input = arg;
        else {
            std::fprintf(stderr, "usage: mkdata DESCRIPTION.txt -o OUTPUT.win [--sheet SPRITES.png]\n");
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "usage: mkdata DESCRIPTION.txt -o OUTPUT.win [--sheet SPRITES.png]\n");
        return 2;
    }
    try {
        std::vector<Line> lines;
        const size_t slash = input.find_last_of('/');
        const std::string base = slash == std::string::npos ? "." : input.substr(0, slash);
        if (!ReadLines(input, "", base, 0, &lines)) {
            std::fprintf(stderr, "mkdata: cannot read %s\n", input.c_str());
            return 1;
        }
        Builder builder;
        builder.SetBase(base);
        builder.Run(lines);
        std::string error;
        if (!builder.File().Write(output, &error)) {
            std::fprintf(stderr, "mkdata: %s\n", error.c_str());
            return 1;
        }
        if (!sheet.empty() && !WriteSheet(builder.Sprites(), sheet)) {
            std::fprintf(stderr, "mkdata: cannot write %s\n", sheet.c_str());
            return 1;
        }
    }
    catch (const std::exception& e) {
        std::fprintf(stderr, "mkdata: %s: %s\n", input.c_str(), e.what());
        return 1;
    }
    return 0;
}
