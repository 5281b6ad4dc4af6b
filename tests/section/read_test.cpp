// Recognising headers and reading one section into a hash.
#include <cstring>
#include <string>

#include "section_fixture.hpp"

namespace {

using vexa::test::Entries;
using vexa::test::Hash;
using vexa::test::kConf;
using vexa::test::SectionTest;

// One header line, the name to match against it, and the expected results of VLIBFileIsSection and
// VLIBFileMatchSection.
struct HeaderCase {
    std::string line;
    const char* name;
    int is_header;
    int names;
};

TEST(SectionHeader, RecognisesHeadersAndTheNamesTheyCarry) {
    // A header is '[' at the first byte and a last ']' followed only by whitespace. The name runs
    // to that last ']' and must equal exactly, so "[a]b]" names "a]b" while case, inner spaces,
    // "]]" or a suffix fail.
    const HeaderCase cases[] = {
        {"[global]\n", "global", 1, 1},
        {"[global]   \n", "global", 1, 1},
        {"[global]\t\r\v\f\n", "global", 1, 1},
        {"[global]", "global", 1, 1},
        {"[Global]\n", "global", 1, 0},
        {"[ global ]\n", "global", 1, 0},
        {"[global] x\n", "global", 0, 0},
        {"[global\n", "global", 0, 0},
        {" [global]\n", "global", 0, 0},
        {"[global]]\n", "global", 1, 0},
        {"[globalx]\n", "global", 1, 0},
        {"[a]b]\n", "a]b", 1, 1},
        {"[]\n", "", 1, 1},
        {"[\n", "", 0, 0},
        {"[", "", 0, 0},
        {"]\n", "", 0, 0},
        {"", "", 0, 0},
        {std::string("[glo\0al]\n", 9), "glo", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        // The length is passed explicitly so the nine-byte line with an embedded zero is judged on
        // every byte; its name "glo\0al" does not equal "glo".
        const int length = static_cast<int>(c.line.size());
        EXPECT_EQ(VLIBFileIsSection(c.line.data(), length), c.is_header);
        EXPECT_EQ(VLIBFileMatchSection(c.line.data(), length, c.name), c.names);
    }
}

// Only the given length is examined: 8 bytes cover "[global]", the full length adds trailing text,
// and 7 bytes lose the ']'.
TEST(SectionHeader, OnlyTheGivenLengthCounts) {
    const char* line = "[global] trailing text";
    EXPECT_EQ(VLIBFileIsSection(line, 8), 1);
    EXPECT_EQ(VLIBFileMatchSection(line, 8, "global"), 1);
    EXPECT_EQ(VLIBFileIsSection(line, static_cast<int>(std::strlen(line))), 0);
    EXPECT_EQ(VLIBFileMatchSection(line, 7, "global"), 0);
}

// For bad arguments IsSection just returns 0, while MatchSection returns -1 and sets
// ERR_BAD_PARAMETERS.
TEST(SectionHeader, RefusesMissingArguments) {
    EXPECT_EQ(VLIBFileIsSection(nullptr, 5), 0);
    EXPECT_EQ(VLIBFileIsSection("[a]", -1), 0);
    for (const auto& [line, length, name] :
         {std::tuple<const char*, int, const char*>{nullptr, 3, "a"}, {"[a]", 3, nullptr}, {"[a]", -1, "a"}}) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBFileMatchSection(line, length, name), -1);
        EXPECT_EQ(VLIBErrGet(), ERR_BAD_PARAMETERS);
    }
}

struct ReadCase {
    const char* what;
    std::string file;
    const char* name;
    Entries expected;
};

// VLIBFileGetSection returns how many entries the hash holds afterwards. Keys and values are
// trimmed around the first '=', one pair of quotes is removed, and a later line of a key
// overwrites the earlier one. Reading stops at any line beginning with '['.
TEST_F(SectionTest, ReadsTheEntriesOfTheFirstSectionOfTheName) {
    const ReadCase cases[] = {
        {"quoted value with spaces", "[share]\n\tcomment   =   \"a value\"  \n", "share", {{"comment", "a value"}}},
        {"lines before the first header belong to no section",
         "path=/x\n[share]\npath=/y\n",
         "share",
         {{"path", "/y"}}},
        {"lines without a key or an = are passed over",
         "[s]\n\njust text\n=orphan\n  \n a = 1 \nb=\n",
         "s",
         {{"a", "1"}, {"b", ""}}},
        {"a further = stays in the value", "[s]\nopts=a=b=c\n", "s", {{"opts", "a=b=c"}}},
        {"the later of two lines of a key wins", "[s]\nk=1\nk=2\n", "s", {{"k", "2"}}},
        {"comments are not special when reading", "[s]\n#k=1\n;x\n", "s", {{"#k", "1"}}},
        {"reading stops at any line starting with [", "[s]\na=1\n[not a header\nb=2\n", "s", {{"a", "1"}}},
        {"the body ends at the next header", "[s]\na=1\n[t]\nb=2\n", "s", {{"a", "1"}}},
        {"the first of two sections of the name", "[s]\na=1\n[t]\n[s]\na=2\nb=3\n", "s", {{"a", "1"}}},
        {"a header with a capital is another section", "[Global]\na=1\n[global]\nb=2\n", "global", {{"b", "2"}}},
        {"carriage returns before the line feeds", "[s]\r\na=\"1\"\r\nb = 2\r\n", "s", {{"a", "1"}, {"b", "2"}}},
        {"a last line without line feed", "[s]\na=1", "s", {{"a", "1"}}},
        {"a key with a carriage return inside is passed over", "[s]\na\rb=1\nc=2\n", "s", {{"c", "2"}}},
        {"a section without entries", "[s]\n[t]\na=1\n", "s", {}},
        {"the empty name", "[]\na=1\n", "", {{"a", "1"}}},
        {"a missing section", "[t]\na=1\n", "s", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        given(c.file);
        Hash hash;
        EXPECT_EQ(VLIBFileGetSection(kConf, c.name, &hash.raw), static_cast<int>(c.expected.size()));
        EXPECT_EQ(hash.entries(), c.expected);
    }
}

TEST_F(SectionTest, AMissingSectionIsNoError) {
    given("[t]\na=1\n");
    Hash hash(Entries{{"kept", "yes"}});
    VLIBErrSetCode(0);
    // A missing section leaves the hash as given and returns its size, here 1, without setting an
    // error.
    EXPECT_EQ(VLIBFileGetSection(kConf, "s", &hash.raw), 1);
    EXPECT_EQ(VLIBErrGet(), 0);
    EXPECT_EQ(hash.entries(), (Entries{{"kept", "yes"}}));
}

// The 300 file entries plus "old" make 301; a0 from the file overwrites the "replaced" value
// already in the hash.
TEST_F(SectionTest, EntriesJoinWhatTheHashHeldAndTheHashGrows) {
    std::string file = "[big]\n";
    Entries expected{{"old", "1"}, {"a0", "replaced"}};
    for (int i = 0; i < 300; ++i) {
        file += "\ta" + std::to_string(i) + "=\"" + std::string(40, 'v') + "\"\n";
        expected["a" + std::to_string(i)] = std::string(40, 'v');
    }
    given(file);
    Hash hash(Entries{{"old", "1"}, {"a0", "replaced"}});
    EXPECT_EQ(VLIBFileGetSection(kConf, "big", &hash.raw), 301);
    EXPECT_EQ(hash.entries(), expected);
}

TEST_F(SectionTest, GetSectionRefusesBadArguments) {
    given("[s]\na=1\n");
    Hash hash;
    // A null hash pointer and a pointer to a null hash are both refused.
    PVLIBSzHash null_hash = nullptr;
    const struct {
        const char* path;
        const char* name;
        PVLIBSzHash* hash;
        int code;
    } cases[] = {
        {nullptr, "s", &hash.raw, ERR_BAD_PARAMETERS},
        {kConf, nullptr, &hash.raw, ERR_BAD_PARAMETERS},
        {kConf, "s", nullptr, ERR_BAD_PARAMETERS},
        {kConf, "s", &null_hash, ERR_BAD_PARAMETERS},
        {kConf, "s\n", &hash.raw, ERR_BAD_PARAMETERS},
        {kConf, "s\r", &hash.raw, ERR_BAD_PARAMETERS},
        {"/etc/missing.conf", "s", &hash.raw, ERR_OPEN_FAILED},
    };
    for (const auto& c : cases) {
        VLIBErrSetCode(0);
        EXPECT_EQ(VLIBFileGetSection(c.path, c.name, c.hash), -1);
        EXPECT_EQ(VLIBErrGet(), c.code);
    }
    // No refused call adds anything to the hash.
    EXPECT_EQ(hash.entries(), Entries{});
}

}  // namespace
