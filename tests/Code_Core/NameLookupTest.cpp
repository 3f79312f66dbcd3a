// Lookups that reach into the asset tables: scripts hide built-ins of the same
// name, and asset names come before constants.
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Script.h"
#include "Code/RValue.h"
#include "Object/Object_Main.h"
#include "tools/datawin/DataWin.h"
#include "tools/datawin/DataWin_Chunks.h"
#include "tools/datawin/DataWin_Objects.h"

#include <gtest/gtest.h>
#include <vector>

namespace dw = datawin;

namespace {

void Routine(RValue&, CInstance*, CInstance*, int, RValue*) {}

struct NameLookup : ::testing::Test
{
    std::vector<uint8_t> image;

    void SetUp() override
    {
        dw::DataWin w;
        dw::AddScripts(w, {{"scr_jump", -1}, {"point_distance", -1}, {"os_amazon", -1}});
        std::vector<dw::Object> objects(3);
        objects[0].name = "o_wall";
        objects[1].name = "c_red";
        objects[2].name = "browser_ie";
        dw::AddObjects(w, objects);
        image = w.Build();
        dw::ChunkLocation scpt;
        dw::ChunkLocation objt;
        ASSERT_TRUE(dw::FindChunk(image, "SCPT", &scpt));
        ASSERT_TRUE(dw::FindChunk(image, "OBJT", &objt));
        const auto size = static_cast<uint32_t>(image.size());
        ASSERT_TRUE(Script_LoadChunk(image.data() + scpt.payload, scpt.length, image.data(), size));
        ASSERT_TRUE(Object_LoadChunk(image.data() + objt.payload, objt.length, image.data(), size));
    }
    void TearDown() override
    {
        Function_Clear();
        Constant_Clear();
        Object_Shutdown();
        Script_FreeAll();
    }
};

TEST_F(NameLookup, ScriptHidesABuiltinOfTheSameName)
{
    Function_Register("point_distance", Routine, 4);
    Function_Register("draw_self", Routine, 0);
    int id = -1;
    EXPECT_TRUE(Function_Find("point_distance", &id));
    EXPECT_EQ(id, 100000 + 1);
    EXPECT_TRUE(Function_Find("scr_jump", &id));
    EXPECT_EQ(id, 100000);
    EXPECT_TRUE(Function_Find("draw_self", &id));
    EXPECT_EQ(id, 1);
}

TEST_F(NameLookup, AssetNamesComeBeforeConstants)
{
    Constant_RegisterBuiltins(true);
    RValue v = RValue_Undefined();
    EXPECT_TRUE(Constant_Lookup("c_red", &v));
    EXPECT_EQ(v.val, 1);  // the object's index, not the colour
    EXPECT_TRUE(Constant_Lookup("scr_jump", &v));
    EXPECT_EQ(v.val, 0);
    EXPECT_TRUE(Constant_Lookup("c_blue", &v));
    EXPECT_EQ(v.val, 16711680);
}

// The operating system's constants are added only where no asset has the
// name already: a loaded table is asked, whether or not it has a count.
TEST_F(NameLookup, AnAssetKeepsAnOperatingSystemConstantOut)
{
    Constant_RegisterBuiltins(true);
    EXPECT_EQ(Constant_FindNoCase("os_amazon"), nullptr);   // a script
    EXPECT_EQ(Constant_FindNoCase("browser_ie"), nullptr);  // an object
    ASSERT_NE(Constant_FindNoCase("os_llvm_win32"), nullptr);
    ASSERT_NE(Constant_FindNoCase("browser_firefox"), nullptr);
    RValue v = RValue_Undefined();
    EXPECT_TRUE(Constant_Lookup("os_amazon", &v));
    EXPECT_EQ(v.val, 2);
    EXPECT_TRUE(Constant_Lookup("browser_ie", &v));
    EXPECT_EQ(v.val, 2);
    EXPECT_TRUE(Constant_Lookup("browser_firefox", &v));
    EXPECT_EQ(v.val, 2);
}

}  // namespace
