// MD5 and SHA-1 against the standards' published vectors, whole and in pieces
// that split the 64-byte blocks, and the finished SHA-1 context.
#include "Support/Support_Digest.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Runs one table of messages through both digests side by side, then checks how a SHA-1 context
// behaves once finished. Each context goes through init, any number of updates, final, and only
// then is its text read. Contexts are made afresh for each piece size, so no state carries over
// between runs.
const std::string kMillionA(1000000, 'a');

struct Vector
{
    std::string message;
    const char* md5;
    const char* sha1;
};

// The last row copies kMillionA, which must stay defined above: globals in one file are
// initialised from top to bottom.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"a", "0cc175b9c0f1b6a831c399e269772661", "86f7e437faa5a7fce15d1ddcb9eaeaea377667b8"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b", "32d10c7b8cf96570ca04ce37f2a19d84240d3a89"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    {kMillionA, "7707d6ae4e027c70eea2a935c2296f21", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(Digest, PublishedVectorsWholeAndInPieces)
{
    for (const Vector& v : kVectors) {
        // Cut to 20 characters so a failure in the long row does not print a million.
        SCOPED_TRACE(v.message.substr(0, 20));
        // Size + 1 passes the message in one update. For the 80-byte row, 63 gives updates of 63
        // and 17 bytes, the second crossing the block boundary at 64, while 65 gives 65 and 15.
        for (size_t piece : {v.message.size() + 1, size_t(1), size_t(7), size_t(63), size_t(65)}) {
            MD5Context md5;
            SHA1Context sha1;
            MD5_Init(&md5);
            SHA1_Init(&sha1);
            for (size_t at = 0; at < v.message.size(); at += piece) {
                const size_t n = std::min(piece, v.message.size() - at);
                MD5_Update(&md5, v.message.data() + at, n);
                SHA1_Update(&sha1, v.message.data() + at, n);
            }
            MD5_Final(&md5);
            ASSERT_TRUE(SHA1_Final(&sha1));
            EXPECT_EQ(MD5_Text(&md5), v.md5) << piece;
            EXPECT_EQ(SHA1_Text(&sha1), v.sha1) << piece;
            if (v.message.size() > 100000) break;  // the long one once is enough
        }
    }
}

TEST(Digest, AFinishedSha1ContextTakesNoMoreInput)
{
    SHA1Context sha1;
    SHA1_Init(&sha1);
    SHA1_Update(&sha1, "abc", 3);
    ASSERT_TRUE(SHA1_Final(&sha1));
    ASSERT_TRUE(SHA1_Final(&sha1));  // a second finish does not pad again
    EXPECT_EQ(SHA1_Text(&sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");
    SHA1_Update(&sha1, "d", 1);
    // The late update is reported here, by the next final.
    EXPECT_FALSE(SHA1_Final(&sha1));
    SHA1_Init(&sha1);  // a new start clears the marks
    // With no update since the init, the digest is that of the empty message, as in the table's
    // first row.
    EXPECT_TRUE(SHA1_Final(&sha1));
    EXPECT_EQ(SHA1_Text(&sha1), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

}  // namespace
