// Asynchronous buffer saves and loads, alone and in groups, through the
// built-ins: the files they write and read at the next drain of the queue,
// the buffers they keep from deletion meanwhile, and the refused groups.
#include "Buffer/Buffer_Async.h"
#include "Buffer/Buffer_Manager.h"
#include "FilesFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Http_Queue.h"

namespace {

// Each test starts and ends with an empty request queue and no data structures, so ids and counts
// from one test do not reach the next.
struct BufferAsyncTest : FilesFixture
{
    void SetUp() override
    {
        FilesFixture::SetUp();
        DS_Reset();
        Http_Reset();
    }
    void TearDown() override
    {
        // The queue goes first, while the maps its records refer to still exist; the base fixture
        // goes last, in reverse of SetUp.
        Http_Reset();
        DS_Reset();
        FilesFixture::TearDown();
    }
    // A grow buffer holding the text.
    static int BufferOf(const std::string& text)
    {
        // Created at exactly the text's length, so the size of the buffer is the size of the text
        // and a save can be cut at its end.
        const int id = int(Real("buffer_create", {Num(double(text.size())), Num(1), Num(1)}));
        for (char c : text)
            Do("buffer_write", {Num(id), Num(1), Num(uint8_t(c))});
        // The caller owns the buffer.
        return id;
    }
    static std::string Contents(int id)
    {
        IBuffer* b = Buffer_GetById(id);
        // Takes the whole buffer by its size, zero bytes included. A missing buffer and an empty
        // one both give "".
        return b == nullptr ? "" : std::string(reinterpret_cast<const char*>(b->Data()), size_t(b->Size()));
    }
};

}  // namespace

TEST_F(BufferAsyncTest, SingleCallsWriteAndReadTheDefaultFolderAtTheNextDrain)
{
    const int id = BufferOf("hello world");
    // Asks for 100 bytes from offset 6 of an 11-byte buffer, which leaves the 5 bytes of "world".
    const double request = Real("buffer_save_async", {Num(id), Str("greeting.bin"), Num(6), Num(100)});
    // Request ids start at 0, so 0 counts as success here.
    EXPECT_GE(request, 0);
    EXPECT_FALSE(Exists(save + "/default/greeting.bin")) << "nothing is written before the drain";
    Http_DrainQueue();
    EXPECT_EQ(ReadFile(save + "/default/greeting.bin"), "world") << "cut at the end of the buffer";

    // A load holds its buffer until its event has been delivered.
    const int target = int(Real("buffer_create", {Num(8), Num(1), Num(1)}));
    // Size -1 asks for the whole file: 5 bytes placed at offset 16 need 21, more than the 8 the
    // buffer has.
    EXPECT_GE(Real("buffer_load_async", {Num(target), Str("greeting.bin"), Num(16), Num(-1)}), 0);
    // Drops earlier errors, so the text taken below can only come from the delete.
    ForgetErrors();
    Do("buffer_delete", {Num(target)});
    EXPECT_NE(TakeError().find("Cannot delete buffer, it's in use by 1 others"), std::string::npos);
    Http_DrainQueue();
    EXPECT_EQ(Buffer_GetById(target)->Size(), 21) << "a grow buffer grows to hold the file at offset 16";
    EXPECT_EQ(Contents(target).substr(16), "world");
    // Delivery has released the hold, so the same delete that was refused above now works.
    EXPECT_EQ(Buffer_GetById(target)->RefCount(), 0);
    Do("buffer_delete", {Num(target)});
    EXPECT_EQ(Buffer_GetById(target), nullptr);
}

TEST_F(BufferAsyncTest, GroupsUseTheirFolderAndTheBareNameAsFallback)
{
    // The saves that follow are collected under this name; the end call turns them into one
    // request, and its name becomes the folder.
    Do("buffer_async_group_begin", {Str("slot1")});
    Do("buffer_save_async", {Num(BufferOf("AAA")), Str("a.bin"), Num(0), Num(3)});
    Do("buffer_save_async", {Num(BufferOf("BB")), Str("b.bin"), Num(0), Num(2)});
    EXPECT_FALSE(Exists(save + "/slot1/a.bin"));
    EXPECT_GE(Real("buffer_async_group_end", {}), 0);
    Http_DrainQueue();
    EXPECT_EQ(ReadFile(save + "/slot1/a.bin"), "AAA");
    EXPECT_EQ(ReadFile(save + "/slot1/b.bin"), "BB");

    // Loads: "b.bin" is found under the folder, "bare.bin" only by its bare name.
    WriteFile(save + "/bare.bin", "bare");
    // One byte each, so both loads must also grow their buffer.
    const int one = int(Real("buffer_create", {Num(1), Num(1), Num(1)}));
    const int two = int(Real("buffer_create", {Num(1), Num(1), Num(1)}));
    Do("buffer_async_group_begin", {Str("slot1")});
    Do("buffer_load_async", {Num(one), Str("b.bin"), Num(0), Num(-1)});
    // The file has four bytes, but two are asked for, so "ba" arrives.
    Do("buffer_load_async", {Num(two), Str("bare.bin"), Num(0), Num(2)});
    EXPECT_GE(Real("buffer_async_group_end", {}), 0);
    Http_DrainQueue();
    EXPECT_EQ(Contents(one), "BB");
    EXPECT_EQ(Contents(two), "ba") << "the size asked for";
}

TEST_F(BufferAsyncTest, RefusedNamesMixesAndEmptyGroups)
{
    const int id = BufferOf("x");
    // Arguments as text, or as numbers when they start with "#".
    using Calls = std::vector<std::pair<const char*, std::vector<std::string>>>;
    // The "#" makes the loop below pass the id as a number instead of as text.
    const std::string n = "#" + std::to_string(id);
    // Each case is a run of calls and a part of the error it must end with; earlier calls in a run
    // may only prepare the failing one.
    const struct
    {
        Calls calls;
        const char* error;
    } cases[] = {
        {{{"buffer_async_group_begin", {"two words"}}}, "Group name should not contain whitespace or slash characters."},
        {{{"buffer_async_group_begin", {"a/b"}}}, "Group name should not contain whitespace or slash characters."},
        {{{"buffer_async_group_begin", {"g"}}, {"buffer_async_group_begin", {"h"}}}, "only one buffer group at a time"},
        {{{"buffer_async_group_end", {}}}, "no matching buffer_group_begin"},
        {{{"buffer_async_group_begin", {"g"}}, {"buffer_async_group_end", {}}}, "no content in group to save"},
        {{{"buffer_async_group_begin", {"g"}},
          {"buffer_save_async", {n, "s.bin", "#0", "#1"}},
          {"buffer_load_async", {n, "s.bin", "#0", "#1"}}},
         "mixing async save and loads in the same group"},
        {{{"buffer_save_async", {"#99", "s.bin", "#0", "#1"}}}, "Illegal Buffer Index 99"},
        {{{"buffer_load_async", {"#-3", "s.bin", "#0", "#1"}}}, "Illegal Buffer Index -3"},
    };
    for (const auto& c : cases) {
        // Closes a group the previous case left open; otherwise the next begin would fail for
        // being a second group.
        BufferAsync_Reset();
        ForgetErrors();
        std::string error;
        for (const auto& [name, args] : c.calls) {
            ArgList list;
            // "#-3" becomes the number -3, while "s.bin" stays text.
            for (const std::string& a : args)
                list.Add(a[0] == '#' ? Num(std::stod(a.substr(1))) : Str(a));
            RValue r = CallList(name, list);
            RValue_Free(&r);
            const std::string e = TakeError();
            // Keeps the last error that is not empty, so a silent later call does not wipe it out.
            if (!e.empty()) error = e;
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << c.error << " / " << error;
    }
    BufferAsync_Reset();
    EXPECT_EQ(Buffer_GetById(id)->RefCount(), 0) << "a refused load holds nothing";

    // A load group mixing the game's folder and the save area is refused.
    WriteFile(bundle + "/in_bundle.bin", "b");
    // Lies in the folder "g" because the group of that name looks there, while the other file is
    // found by its bare name in the bundle.
    WriteFile(save + "/g/in_save.bin", "s");
    const int a = BufferOf("?"), b = BufferOf("?");
    ForgetErrors();
    Do("buffer_async_group_begin", {Str("g")});
    Do("buffer_load_async", {Num(a), Str("in_bundle.bin"), Num(0), Num(-1)});
    Do("buffer_load_async", {Num(b), Str("in_save.bin"), Num(0), Num(-1)});
    // The mix is refused at the end of the group, with -1; the checks below show that the refusal
    // also releases the buffers and queues nothing.
    EXPECT_EQ(Real("buffer_async_group_end", {}), -1);
    EXPECT_NE(TakeError().find("Do not mix buffer loads from bundle and savedata in one group."), std::string::npos);
    EXPECT_EQ(Buffer_GetById(a)->RefCount(), 0);
    EXPECT_EQ(Http_QueueLength(), 0);
}

TEST_F(BufferAsyncTest, OptionsAnswerAndTheWriteListGrows)
{
    EXPECT_EQ(Real("buffer_async_group_option", {Str("subtitle"), Str("Saving")}), 1);
    EXPECT_EQ(Real("buffer_async_group_option", {Str("showdialog"), Num(1)}), 1);
    EXPECT_EQ(Real("buffer_async_group_option", {Str("saveslotsize"), Num(4)}), 0);
    // The result alone does not mark an unknown option, since known ones such as "saveslotsize"
    // answer 0 too; the console text does.
    EXPECT_EQ(Real("buffer_async_group_option", {Str("bogus"), Num(4)}), 0);
    EXPECT_NE(TakeConsole().find("unknown option bogus passed to F_BUFFER_Async_Group_Option"), std::string::npos);
    const std::string outside = root + "/elsewhere";
    fs::create_directories(outside);
    // Answers 0 and still takes effect, as the write below shows.
    EXPECT_EQ(Real("buffer_async_group_option", {Str("temprloc"), Str(outside)}), 0);
    // A plain save, so the file is there without a drain of the queue.
    Do("buffer_save", {Num(BufferOf("z")), Str(outside + "/z.bin")});
    EXPECT_EQ(ReadFile(outside + "/z.bin"), "z") << "writes below the temporary folder are allowed";
}
