// Extension packages as the game data declares them: binding every function to
// its library, lookup by name, calls by id, and the functions run at game
// start and end.
#include "Code/Code_Error.h"
#include "Code/RValue.h"
#include "Extension/Extension_Main.h"
#include "Extension/External.h"
#include "Runner/Main.h"
#include "tests/Functions/FunctionsFixture.h"

#include <string>

namespace {

const std::string kLibPath = VELOCARA_TEST_EXTENSION;

CExtensionFunction Fn(const char* name, const char* external, int id, int argCount = 0, int returnType = 2)
{
    CExtensionFunction fn;
    fn.name = name;
    fn.hasName = true;
    fn.externalName = external;
    fn.id = id;
    fn.kind = 12;
    fn.argCount = argCount;
    fn.returnType = returnType;
    return fn;
}

CExtensionPackage* Package(const char* name, const std::string& fileName, std::vector<CExtensionFunction> functions,
                           const char* init = "", const char* final = "")
{
    auto* package = new CExtensionPackage;
    package->name = name;
    package->hasName = true;
    CExtensionFile file;
    file.fileName = fileName;
    file.initName = init;
    file.finalName = final;
    file.functions = std::move(functions);
    package->files.push_back(std::move(file));
    return package;
}

struct PackageTest : FunctionsFixture
{
    std::string savedGameFile;
    std::string libName;
    void SetUp() override
    {
        FunctionsFixture::SetUp();
        savedGameFile = g_GameFile;
        const size_t slash = kLibPath.rfind('/');
        g_GameFile = kLibPath.substr(0, slash + 1) + "game.win";
        libName = kLibPath.substr(slash + 1);
        Runner_ForgetBundleDirectory();
    }
    void TearDown() override
    {
        Extension_Reset();
        DLL_Reset();
        g_GameFile = savedGameFile;
        Runner_ForgetBundleDirectory();
        FunctionsFixture::TearDown();
    }
    static bool CallId(int id, double* value)
    {
        RValue result = RValue_Real(-5.0);
        const bool called = Extension_CallFunction(id, 0, nullptr, &result);
        *value = result.val;
        RValue_Free(&result);
        return called;
    }
};

TEST_F(PackageTest, BindingLookupAndCalls)
{
    std::vector<CExtensionPackage*>& packages = Extension_Packages();
    // A package under the reserved name is dropped whole.
    packages.push_back(Package("KitoGames", libName, {Fn("kito_only", "ext_zero", 0), Fn("shared", "ext_zero", 5)}));
    packages.push_back(nullptr);
    // Ids with gaps; a function whose export is missing stays bound and gives 0;
    // a record declaring 20 arguments cannot be defined and gives 0.
    packages.push_back(Package("First", libName,
                               {Fn("shared", "ext_zero", 1), Fn("missing", "no_such_export", 2),
                                Fn("too_many", "ext_sum16", 7, 20)}));
    packages.push_back(Package("Second", libName, {Fn("shared", "ext_register_calls", 3)}));
    ASSERT_TRUE(Extension_Prepare());

    EXPECT_EQ(Extension_FindFunction("kito_only"), -1);
    EXPECT_EQ(Extension_FindFunction("shared"), 1);  // the lower slot wins
    EXPECT_EQ(Extension_FindFunction("ext_zero"), -1);  // external names are not looked up
    EXPECT_EQ(Extension_FindFunction("nothing"), -1);

    double value = 0;
    EXPECT_TRUE(CallId(1, &value));
    EXPECT_EQ(value, 42.0);
    EXPECT_TRUE(CallId(2, &value));
    EXPECT_EQ(value, 0.0);
    EXPECT_TRUE(CallId(7, &value));
    EXPECT_EQ(value, 0.0);
    // Unbound ids inside the tables and ids outside them are not called.
    for (int id : {0, 4, 5, 6, 8, -1, 1 << 24}) EXPECT_FALSE(CallId(id, &value)) << id;
    // The library shared by every file is loaded once.
    EXPECT_EQ(DLL_Count(), 2);
}

TEST_F(PackageTest, InitAndFinalFunctionsRunAtStartAndEnd)
{
    Extension_Packages().push_back(Package(
        "Pkg", libName,
        {Fn("pkg_init", "ext_init", 0), Fn("pkg_final", "ext_final", 1), Fn("init_calls", "ext_init_calls", 2),
         Fn("final_calls", "ext_final_calls", 3)},
        "pkg_init", "pkg_final"));
    ASSERT_TRUE(Extension_Prepare());
    double value = 0;
    ASSERT_TRUE(Extension_RunInitFunctions());
    ASSERT_TRUE(CallId(2, &value));
    const double initsBefore = value;
    EXPECT_GE(initsBefore, 1.0);
    ASSERT_TRUE(Extension_RunFinalFunctions());
    ASSERT_TRUE(Extension_RunInitFunctions());
    ASSERT_TRUE(CallId(2, &value));
    EXPECT_EQ(value, initsBefore + 1);
    ASSERT_TRUE(CallId(3, &value));
    EXPECT_GE(value, 1.0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(PackageTest, MissingInitOrFinalFunctionStopsTheRun)
{
    // A function of that name in another package does not count.
    Extension_Packages().push_back(Package("A", libName, {Fn("other_init", "ext_init", 0)}, "", ""));
    Extension_Packages().push_back(Package("B", libName, {Fn("b_zero", "ext_zero", 1)}, "other_init", "gone"));
    ASSERT_TRUE(Extension_Prepare());
    EXPECT_FALSE(Extension_RunInitFunctions());
    EXPECT_EQ(TakeError(), "Could not locate initialization function other_init");
    EXPECT_FALSE(Extension_RunFinalFunctions());
    EXPECT_EQ(TakeError(), "Could not locate finalization function gone");
}

TEST_F(PackageTest, LibrariesOutsideTheGameFolderAreNotLoaded)
{
    const std::string cases[] = {kLibPath, "../" + libName, "sub/../../" + libName};
    for (const std::string& fileName : cases) {
        Extension_Reset();
        DLL_Reset();
        Extension_Packages().push_back(Package("P", fileName, {Fn("zero", "ext_zero", 0)}));
        ASSERT_TRUE(Extension_Prepare());
        double value = -1;
        EXPECT_TRUE(CallId(0, &value)) << fileName;
        EXPECT_EQ(value, 0.0) << fileName;
        EXPECT_EQ(DLL_Count(), 0) << fileName;
    }
}

}  // namespace
