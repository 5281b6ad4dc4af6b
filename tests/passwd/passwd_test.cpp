/*
 * Tests the password helpers: the LM and NT (MD4) hashes checked against known vectors and for
 * their case, length and UTF-8 handling, the VEXAStrCrypt scrambler, and the MD5 crypt wrapper.
 * The LM hash needs a codepage in /etc/vexainfo.conf, and the scrambler reads an optional key and
 * salt from /etc.defaults/vexainfo.conf. Failures set the error that VLIBErrGet returns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "temp_root.hpp"
#include "vexa/error.h"
#include "vexa/passwd.h"

namespace {

// Two uppercase hex digits per byte for CB_SMB_HASH bytes, so the result matches the vectors as
// written.
std::string hex(const unsigned char* bytes) {
    std::string text;
    char pair[3];
    for (int i = 0; i < CB_SMB_HASH; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    return text;
}

class Hashes : public ::testing::Test {
protected:
    // The LM hash fails without a codepage (see LmNeedsTheSystemCodePage), so each test starts
    // with one.
    void SetUp() override { root.write("/etc/vexainfo.conf", "codepage=\"enu\"\n"); }

    // EXPECT rather than ASSERT: a failed hash is reported, and the zero-filled output is still
    // compared.
    std::string lm(const char* password) {
        unsigned char out[CB_SMB_HASH] = {};
        EXPECT_EQ(VLIBEncodingSmbLMHash(password, out, sizeof out), 0) << password;
        return hex(out);
    }
    std::string nt(const char* password) {
        unsigned char out[CB_SMB_HASH] = {};
        EXPECT_EQ(VLIBEncodingSmbMD4Hash(password, out, sizeof out), 0) << password;
        return hex(out);
    }

    vexa::test::TempRoot root;
};

// Vectors of the public definitions of both hashes.
TEST_F(Hashes, KnownVectors) {
    const struct {
        const char* password;
        const char* lm;
        const char* nt;
    } cases[] = {
        {"", "AAD3B435B51404EEAAD3B435B51404EE", "31D6CFE0D16AE931B73C59D7E0C089C0"},
        {"password", "E5991052A854EFB93B16FA52F622F879", "88710D362516B0F75D6E48043025A8D9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(lm(c.password), c.lm);
        EXPECT_EQ(nt(c.password), c.nt);
    }
}

// LM upper-cases the password and uses only its first 14 bytes, so "PassWord" and the 17-byte text
// collide with their shorter forms; NT keeps both differences.
TEST_F(Hashes, LmIgnoresCaseAndCutsAtFourteenBytesNtDoesNeither) {
    EXPECT_EQ(lm("PassWord"), lm("password"));
    EXPECT_NE(nt("PassWord"), nt("password"));
    EXPECT_EQ(lm("abcdefghijklmnXYZ"), lm("abcdefghijklmn"));
    EXPECT_NE(nt("abcdefghijklmnXYZ"), nt("abcdefghijklmn"));
}

// Hashing stops at the invalid byte at offset 2, so "ab\xff" "cd" hashes like "ab". The log gives
// the offset but no part of the password, and a valid two-byte sequence hashes the same way each
// time.
TEST_F(Hashes, MalformedUtf8HashesTheTextBeforeItAndLogsWhere) {
    EXPECT_EQ(nt("ab\xff" "cd"), nt("ab"));
    EXPECT_NE(root.syslog().find("from character 2"), std::string::npos) << root.syslog();
    EXPECT_EQ(root.syslog().find("cd"), std::string::npos) << "the password is never logged";
    EXPECT_EQ(nt("\xc3\xa9"), nt("\xc3\xa9"));
}

// The vectors have 32 hex digits, so a hash is 16 bytes and 15 is one byte short.
TEST_F(Hashes, RefuseShortOutputAndMissingArguments) {
    unsigned char out[CB_SMB_HASH] = {};
    for (auto* hash : {&VLIBEncodingSmbLMHash, &VLIBEncodingSmbMD4Hash}) {
        EXPECT_EQ(hash("x", out, 15), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BUFFER_TOO_SMALL);
        EXPECT_EQ(hash(nullptr, out, sizeof out), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
        EXPECT_EQ(hash("x", nullptr, sizeof out), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
}

TEST_F(Hashes, LmNeedsTheSystemCodePage) {
    root.write("/etc/vexainfo.conf", "");
    unsigned char out[CB_SMB_HASH] = {};
    EXPECT_EQ(VLIBEncodingSmbLMHash("x", out, sizeof out), -1);
}

// Scrambles text and back; false when the scrambled form holds a zero byte
// (which the text interface cannot carry back).
std::string scramble(const std::string& text, int size) {
    std::string out(static_cast<size_t>(size), '\x7f');
    if (VEXAStrCrypt(text.c_str(), out.data(), size) != 0) return "<failed>";
    return out;
}

// Ten characters in ten bytes fail because the terminator needs an eleventh, and the failure is
// logged. Scrambling the scrambled text gives the original back.
TEST_F(Hashes, ScramblerNeedsRoomForTheZeroAndIsItsOwnInverse) {
    EXPECT_EQ(scramble("0123456789", 10), "<failed>");
    EXPECT_NE(root.syslog().find("VEXAStrCrypt"), std::string::npos);
    EXPECT_NE(root.syslog().find("iLen is not enough!!"), std::string::npos);
    for (const std::string text : {"0123456789", "secret", "a much longer backup server password!", "x"}) {
        SCOPED_TRACE(text);
        const std::string once = scramble(text, static_cast<int>(text.size()) + 1);
        ASSERT_NE(once, "<failed>");
        EXPECT_NE(once.substr(0, text.size()), text);
        EXPECT_EQ(once[text.size()], '\0');
        const std::string scrambled = once.substr(0, text.size());
        ASSERT_EQ(scrambled.find('\0'), std::string::npos) << "pick a text whose scrambled form has no zero";
        const std::string twice = scramble(scrambled, static_cast<int>(text.size()) + 1);
        EXPECT_EQ(twice.substr(0, text.size()), text);
    }
}

// A key and salt in the factory settings replace the built-in ones; "zz" is accepted as a salt and
// "toolong" is refused.
TEST_F(Hashes, ScramblerKeyComesFromTheFactorySettings) {
    const std::string builtin = scramble("secret", 7);
    root.write("/etc.defaults/vexainfo.conf", "strcrypt_key=\"another\"\nstrcrypt_salt=\"zz\"\n");
    const std::string other = scramble("secret", 7);
    EXPECT_NE(other, builtin);
    root.write("/etc.defaults/vexainfo.conf", "strcrypt_salt=\"toolong\"\n");
    EXPECT_EQ(scramble("secret", 7), "<failed>");
}

// An empty salt makes a fresh "$1$" salt of two characters, so '$' sits at index 5, and a whole
// hash used as salt reproduces that hash. Each result is released with std::free, and a salt crypt
// rejects yields nullptr with ERR_OPERATION_FAILED.
TEST_F(Hashes, Md5CryptSalts) {
    char* fresh = SzSDKIWrapMD5Encrypt("pw", "");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(std::string(fresh).substr(0, 3), "$1$");
    EXPECT_EQ(fresh[5], '$') << fresh;  // a two-character salt from the clock
    char* again = SzSDKIWrapMD5Encrypt("pw", fresh);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, fresh) << "an MD5 hash as salt reproduces itself";
    char* plain = SzSDKIWrapMD5Encrypt("pw", "ab");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(plain).substr(0, 6), "$1$ab$");
    std::free(fresh);
    std::free(again);
    std::free(plain);

    EXPECT_EQ(SzSDKIWrapMD5Encrypt("pw", "a:b"), nullptr) << "crypt's failure text is no hash";
    EXPECT_EQ(VLIBErrGet(), ERR_OPERATION_FAILED);
    EXPECT_EQ(SzSDKIWrapMD5Encrypt(nullptr, "ab"), nullptr);
    EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
}

}  // namespace
