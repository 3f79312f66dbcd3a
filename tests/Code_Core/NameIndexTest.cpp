#include "Code/Code_NameIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of every length class the hash reads differently (none, one to three,
// four to seven, whole words and a tail), with shared prefixes and suffixes.
std::vector<std::string> ManyNames()
{
    std::vector<std::string> names{""};
    for (int i = 0; i < 2500; ++i) {
        std::string name = "n" + std::to_string(i);
        name.append(static_cast<size_t>(i % 23), static_cast<char>('a' + i % 26));
        names.push_back(name);
    }
    for (const char* n : {"a", "ab", "abc", "abcd", "abcde", "abcdefgh", "abcdefghi", "x_" "abcdefgh", "abcdefgh_x"})
        names.emplace_back(n);
    return names;
}

TEST(NameIndex, FindsEveryNameByItsTextAndNothingElse)
{
    const std::vector<std::string> names = ManyNames();
    NameIndex index;
    EXPECT_EQ(index.Find("a"), -1) << "an empty index";
    EXPECT_EQ(index.Find(nullptr), -1);
    for (size_t i = 0; i < names.size(); ++i)
        index.Add(names[i].c_str(), static_cast<int32_t>(i));  // grows on the way
    EXPECT_EQ(index.Count(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        // Another copy of the text finds the row: names are compared as texts.
        const std::string copy = names[i];
        EXPECT_EQ(index.Find(copy.c_str()), static_cast<int32_t>(i)) << '"' << copy << '"';
    }
    for (const char* absent : {"b", "abce", "abcdefgi", "abcdefghij", "n0a", "n1", "n25", "N2", "abcdefgh_"})
        EXPECT_EQ(index.Find(absent), -1) << absent;
}

TEST(NameIndex, SetReplacesAndAddKeepsTheFirstRow)
{
    NameIndex index;
    index.Reserve(4);
    index.Add("speed", 1);
    index.Add("speed", 2);
    EXPECT_EQ(index.Find("speed"), 1);
    index.Set("speed", 3);
    EXPECT_EQ(index.Find("speed"), 3);
    EXPECT_EQ(index.Count(), 1u);
    index.Clear();
    EXPECT_EQ(index.Find("speed"), -1);
    index.Set("speed", 4);
    EXPECT_EQ(index.Find("speed"), 4);
}

// FindOrAdd answers a name's row when it has one and enters it otherwise, with
// the name its callback hands back (called only for a new name), through growth.
TEST(NameIndex, FindOrAddEntersEachNameOnceWithTheNameItIsHanded)
{
    const std::vector<std::string> names = ManyNames();
    std::vector<std::string> kept;
    kept.reserve(names.size());
    NameIndex index;
    int entered = 0;
    const auto keep = [&](const char* text) {
        ++entered;
        kept.emplace_back(text);
        return kept.back().c_str();
    };
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(index.FindOrAdd(names[i].c_str(), NameHash(names[i].c_str()), int32_t(i), keep), -1);
    EXPECT_EQ(entered, int(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string copy = names[i];
        EXPECT_EQ(index.FindOrAdd(copy.c_str(), NameHash(copy.c_str()), 99999, keep), int32_t(i)) << copy;
        EXPECT_EQ(index.Find(copy.c_str()), int32_t(i));
    }
    EXPECT_EQ(entered, int(names.size())) << "a name found is not entered again";
    EXPECT_EQ(index.Count(), names.size());
    // The index points at the names the callback kept, not at the ones asked.
    std::vector<std::string> asked{"fresh_name"};
    index.FindOrAdd(asked[0].c_str(), NameHash("fresh_name"), 7, keep);
    asked[0] = "overwritten";
    EXPECT_EQ(index.Find("fresh_name"), 7);
}

TEST(NameIndex, EveryCharacterOfANameChangesItsHash)
{
    for (size_t length = 1; length <= 20; ++length) {
        const std::string name(length, 'q');
        const uint32_t hash = NameHash(name.c_str());
        EXPECT_EQ(hash, NameHash(name.c_str(), length));
        EXPECT_NE(hash, NameHash(name.c_str(), length - 1)) << length;
        for (size_t at = 0; at < length; ++at) {
            std::string changed = name;
            changed[at] = 'r';
            EXPECT_NE(NameHash(changed.c_str()), hash) << "length " << length << ", character " << at;
        }
    }
}

// A literal's key is worked out by the compiler, and holds the same length and
// hash as the program works out from the text.
static_assert(NameKey("").length == 0 && NameKey("abc").length == 3);
static_assert(NameKey("draw_sprite_ext").hash == NameHash("draw_sprite_ext", 15));

TEST(NameKey, TheCompilersHashIsTheProgramsForEveryLengthClass)
{
    constexpr NameKey keys[] = {"",
                                "a",
                                "ab",
                                "abc",
                                "abcd",
                                "abcde",
                                "abcdefg",
                                "abcdefgh",
                                "abcdefghi",
                                "abcdefghijklmnop",
                                "abcdefghijklmnopq",
                                "is_real",
                                "layer_background_get_stretch",
                                "switch_irsensor_moment_config_set_preprocess_intensity_threshold"};
    for (const NameKey& key : keys) {
        // A copy, so the program reads it afresh.
        const std::string text = key.text;
        EXPECT_EQ(key.length, text.size()) << text;
        EXPECT_EQ(key.hash, NameHash(text.c_str(), text.size())) << text;
        EXPECT_EQ(key.hash, NameHash(text.c_str())) << text;
    }
}

TEST(NameText, CopiesStayPutAsMoreAreMade)
{
    NameText text;
    const char* first = text.Copy("first");
    const std::string longName(5000, 'z');  // longer than a block
    const char* longCopy = text.Copy(longName.c_str());
    std::vector<const char*> copies;
    for (int i = 0; i < 3000; ++i)
        copies.push_back(text.Copy(("name" + std::to_string(i)).c_str()));
    EXPECT_STREQ(first, "first");
    EXPECT_EQ(std::string(longCopy), longName);
    for (int i = 0; i < 3000; ++i)
        EXPECT_EQ(std::string(copies[static_cast<size_t>(i)]), "name" + std::to_string(i));
}

}  // namespace
