// Sound records from the SOND and AUDO chunks, and the lookups by name.
#include "AudioFixture.h"
#include "Runner/Runner_Reader.h"
#include "Sound/Sound_Load.h"

namespace {

// A little block of game data: chunks are laid out by hand, offsets count from
// the start of the block.
struct Block
{
    // The eight leading bytes keep every record and string away from offset 0, so a 0 in a table
    // can mean an empty slot.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);  // nothing useful at offset 0

    // The offset the next append will get. Take it before writing a record to have that record's
    // address.
    uint32_t Here() const { return uint32_t(bytes.size()); }
    void U32(uint32_t v)
    {
        // Low byte first, whatever the byte order of the host.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t v;
        // Copies the float's bits unchanged; a cast would convert the value instead.
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Put(uint32_t at, uint32_t v)
    {
        // Overwrites four bytes that must already exist; it does not grow the block. Tables are
        // first written as zeros and filled in here once each record's offset is known.
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = uint8_t(v >> (8 * i));
    }
    // A string record; the reference points at the text.
    uint32_t String(const char* text)
    {
        // The length leaves out the terminating zero, which is stored all the same. In a fresh
        // block "snd_jump" puts its length 8 at offset 8 and its text at 12, ends at 21 and is
        // padded to 24; the result is 12.
        U32(uint32_t(std::strlen(text)));
        uint32_t at = Here();
        bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        while (bytes.size() % 4)
            bytes.push_back(0);
        return at;
    }
};

struct SoundEntry
{
    const char* name;
    int32_t kind;
    float volume;
    // The position in the AUDO chunk's table, which need not equal the sound's own index.
    int32_t audioIndex;
};

// Builds SOND data by hand and loads it into the fixture's engine; the AUDO test then appends its
// own chunk to the same block.
class LoadTest : public AudioFixture
{
protected:
    // SOND with the given entries (a null name leaves the slot empty); returns
    // the reader over it, valid while `block` lives.
    void LoadSounds(Block& block, const std::vector<SoundEntry>& entries)
    {
        std::vector<uint32_t> names, files;
        for (const SoundEntry& e : entries) {
            // Strings go in before the payload starts, so records reach them by block offset,
            // outside the SOND chunk itself.
            names.push_back(e.name ? block.String(e.name) : 0);
            files.push_back(e.name ? block.String((std::string(e.name) + ".wav").c_str()) : 0);
        }
        uint32_t payload = block.Here();
        block.U32(uint32_t(entries.size()));
        uint32_t table = block.Here();
        // Placeholders, patched below as records are written; a slot with a null name keeps its 0.
        for (size_t i = 0; i < entries.size(); ++i)
            block.U32(0);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].name) continue;
            // Each record is nine words, 36 bytes: the volume sits at byte 20 and the audio index
            // at byte 32.
            block.Put(table + 4 * uint32_t(i), block.Here());
            block.U32(names[i]);
            block.U32(uint32_t(entries[i].kind));
            block.U32(0);
            block.U32(files[i]);
            block.U32(0);
            block.F32(entries[i].volume);
            block.U32(0);
            block.U32(0);  // group
            block.U32(uint32_t(entries[i].audioIndex));
        }
        // Made after the last append, since a growing vector may move its bytes and leave the
        // reader's pointer dangling.
        ChunkReader chunk(block.bytes.data(), uint32_t(block.bytes.size()), "SOND", payload, block.Here() - payload);
        // A failed ASSERT here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(Audio_Load(chunk)) << chunk.Error();
    }
};

TEST_F(LoadTest, SoundEntriesGiveRecordsNamesAndDecodingFlags)
{
    Block block;
    LoadSounds(block, {{"snd_jump", 0, 0.5f, 0},
                       {nullptr, 0, 0, 0},
                       {"mus_title", 1, 1.0f, 1},
                       {"snd_dup", 102, 1.0f, 2},
                       {"snd_dup", 103, 1.0f, 3},
                       {"snd_plain", 101, 1.0f, 4}});
    auto& sounds = Audio_State.sounds;
    ASSERT_EQ(sounds.size(), 6u);
    // The empty slot keeps its place as a null record, so later sounds keep their indexes.
    EXPECT_EQ(sounds[1], nullptr);
    // The record carries the file string, while the lookups below go by the asset name without
    // ".wav".
    EXPECT_EQ(sounds[0]->name, "snd_jump.wav");
    EXPECT_FLOAT_EQ(sounds[0]->gain, 0.5f);
    EXPECT_FLOAT_EQ(sounds[0]->length, -1.0f);
    struct Flags
    {
        size_t index;
        bool streamed, compressed, decompress;
    };
    // Kind 1 streams and is compressed, 102 is compressed in memory, 103 is decompressed on load,
    // and 0 and 101 set no flag.
    for (Flags f : {Flags{0, false, false, false}, Flags{2, true, true, false}, Flags{3, false, true, false},
                    Flags{4, false, false, true}, Flags{5, false, false, false}}) {
        EXPECT_EQ(sounds[f.index]->streamed, f.streamed) << f.index;
        EXPECT_EQ(sounds[f.index]->compressed, f.compressed) << f.index;
        EXPECT_EQ(sounds[f.index]->decompressOnLoad, f.decompress) << f.index;
    }
    EXPECT_EQ(Audio_FindByName("snd_jump"), 0);
    EXPECT_EQ(Audio_FindByName("snd_dup"), 4);  // the later of two
    EXPECT_EQ(Audio_FindByName("nothing"), -1);
    EXPECT_EQ(Audio_FindByName(""), -1);
    EXPECT_EQ(Audio_GetName(2), std::string("mus_title"));
    // The count includes the empty slot.
    EXPECT_EQ(Audio_GetSoundNameCount(), 6);
    // Type 1 is the streamed sound, 0 one held in memory, and -1 the empty slot.
    EXPECT_EQ(Audio_GetType(2), 1);
    EXPECT_EQ(Audio_GetType(0), 0);
    EXPECT_EQ(Audio_GetType(1), -1);
}

TEST_F(LoadTest, AudioEntriesOutsideTheirChunkAreAbsent)
{
    Block block;
    // The table below has four entries, so 7 and -1 miss it altogether, while 1, 2 and 3 reach
    // entries that are unusable in different ways.
    LoadSounds(block, {{"good", 0, 1.0f, 0},
                       {"bad_index", 0, 1.0f, 7},
                       {"negative", 0, 1.0f, -1},
                       {"outside", 0, 1.0f, 1},
                       {"too_long", 0, 1.0f, 2},
                       {"empty_slot", 0, 1.0f, 3}});
    // 48 frames at 48000 Hz last 0.001 s, the length checked below; the image is 44 header bytes
    // plus 96 of samples.
    std::vector<uint8_t> wav = SineWav(48000, 48, 440);
    uint32_t payload = block.Here();
    block.U32(4);
    uint32_t table = block.Here();
    for (int i = 0; i < 4; ++i)
        block.U32(0);
    // Entry 0: a whole WAV image.
    block.Put(table, block.Here());
    // An entry is a length word followed by that many bytes.
    block.U32(uint32_t(wav.size()));
    block.bytes.insert(block.bytes.end(), wav.begin(), wav.end());
    // Entry 1: points before the chunk (into the SOND chunk).
    block.Put(table + 4, 8);
    // Entry 2: its length runs past the chunk's end.
    block.Put(table + 8, block.Here());
    // Claims 1000 bytes, though just the one word below follows before the chunk ends.
    block.U32(1000);
    block.U32(0);
    // Measured before the padding is added, so the padding counts as block but not as chunk. Entry
    // 2 can then be refused only by the chunk's own end.
    uint32_t length = block.Here() - payload;
    // Bytes after the chunk, so the overlong entry stays inside the block.
    for (int i = 0; i < 2000; ++i)
        block.bytes.push_back(0);
    ChunkReader chunk(block.bytes.data(), uint32_t(block.bytes.size()), "AUDO", payload, length);
    // Unusable entries do not fail the load; their sounds are merely left without data.
    ASSERT_TRUE(Audio_WAVs(chunk)) << chunk.Error();
    auto& sounds = Audio_State.sounds;
    EXPECT_NE(sounds[0]->data, nullptr);
    for (size_t i = 1; i < sounds.size(); ++i)
        EXPECT_EQ(sounds[i]->data, nullptr) << sounds[i]->name;

    Audio_Prepare();
    EXPECT_GT(sounds[0]->mixerBuffer, 0);
    EXPECT_FLOAT_EQ(Audio_SoundLength(0), 0.001f);
    EXPECT_EQ(sounds[1]->mixerBuffer, 0);
    int32_t id = Audio_PlaySoundSimple(0, 1, 0);
    EXPECT_TRUE(Audio_IsPlaying(id));
    // A sound without data does not start, but its id is given out.
    int32_t none = Audio_PlaySoundSimple(1, 1, 0);
    // Ids run on by one even for a play that does not start.
    EXPECT_EQ(none, id + 1);
    EXPECT_FALSE(Audio_IsPlaying(none));
}

TEST_F(LoadTest, DecompressOnLoadDecodesTheWholeOgg)
{
    std::vector<uint8_t> ogg = ReadFixture("sine_mono_48k.ogg");
    ASSERT_FALSE(ogg.empty());
    auto s = std::make_unique<CAudioSound>();
    s->name = "whole";
    s->decompressOnLoad = true;
    // Laid out like an AUDO entry: four bytes of length, then the Ogg file.
    std::vector<uint8_t> entry(4);
    uint32_t size = uint32_t(ogg.size());
    std::memcpy(entry.data(), &size, 4);
    entry.insert(entry.end(), ogg.begin(), ogg.end());
    // Points at the length word, not at the Ogg bytes. Taken after the last insert, which may move
    // the vector, and `entry` must outlive the decoding.
    s->data = entry.data();
    int32_t index = AddSound(std::move(s));
    Audio_PrepareSound(Audio_State.sounds[size_t(index)].get(), 0);
    CAudioSound* sound = Audio_State.sounds[size_t(index)].get();
    ASSERT_GT(sound->mixerBuffer, 0);
    // 24000 samples at 48000 Hz give the half second checked next.
    EXPECT_EQ(sound->totalSamples, 24000);
    EXPECT_FLOAT_EQ(Audio_SoundLength(index), 0.5f);
    int32_t id = Audio_PlaySoundSimple(index, 1, 0);
    // Mixes far less than the half second, so the voice must still be playing.
    Pump(480);
    EXPECT_TRUE(Audio_IsPlaying(id));
}

}  // namespace
