// load_csv through the gateway: a file of the save area or of the game's
// folder becomes a grid of strings.
#include "FilesFixture.h"
#include "Function/Function_Data_Structures.h"
#include "Room/Room_Class.h"

namespace {

// Grids live in one global registry, so it is emptied before and after each test. Otherwise the
// grid count and ids would depend on earlier tests.
class CsvFile : public FilesFixture
{
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        DS_Reset();
    }
    void TearDown() override
    {
        DS_Reset();
        FilesFixture::TearDown();
    }
    // Gives a string cell as its text and a number cell as "#" and the number, so that the number
    // 0 ("#0") cannot pass for the text "0". The id must name a live grid.
    static std::string Cell(int id, int x, int y)
    {
        const RValue* c = DS_Registry.grids.Get(id)->Cell(x, y);
        return c->Kind() == RValueKind::String ? Value_StringOrEmpty(c) : "#" + std::to_string(int(c->val));
    }
};

TEST_F(CsvFile, ReadsTheSaveAreaFirstThenTheGameFolder)
{
    WriteFile(bundle + "/levels.csv", "a,b,c\r\nd,e\r\n");
    const int fromBundle = int(Real("load_csv", {Str("levels.csv")}));
    ASSERT_GE(fromBundle, 0);
    EXPECT_EQ(DS_Registry.grids.Get(fromBundle)->Width(), 3);
    EXPECT_EQ(DS_Registry.grids.Get(fromBundle)->Height(), 2);
    EXPECT_EQ(Cell(fromBundle, 1, 1), "e");
    // The first row sets a width of 3, and the cell missing from the shorter second row holds the
    // number 0.
    EXPECT_EQ(Cell(fromBundle, 2, 1), "#0");

    fs::create_directories(save);
    // The same name now exists in both places. The quoted comma belongs to the cell, and the 2
    // stays text.
    WriteFile(save + "/levels.csv", "\"x,y\",2\n");
    const int fromSave = int(Real("load_csv", {Str("levels.csv")}));
    ASSERT_GE(fromSave, 0);
    EXPECT_EQ(Cell(fromSave, 0, 0), "x,y");
    EXPECT_EQ(Cell(fromSave, 1, 0), "2");
}

TEST_F(CsvFile, RefusesWhatIsNoFile)
{
    EXPECT_EQ(Real("load_csv", {Str("missing.csv")}), -1);
    // A file that exists but has no content makes no grid either.
    WriteFile(bundle + "/empty.csv", "");
    EXPECT_EQ(Real("load_csv", {Str("empty.csv")}), -1);
    EXPECT_EQ(Real("load_csv", {Num(3)}), -1);
    EXPECT_EQ(TakeError(), "load_csv - parameter should be a filename");
    EXPECT_EQ(DS_CountGrids(), 0);
}

}  // namespace
