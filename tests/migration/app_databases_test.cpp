#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "migration_fixture.hpp"
#include "migration.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::MigrationTest;
using Lines = std::vector<std::string>;

// su hands its command to a login shell: the program's path (which holds the
// root) reaches it as one quoted word.
std::string su(const std::string& program, const std::string& arguments) {
    return "su -l admin -c '$ROOT/usr/vexa/pgsql/bin/" + program + "'" + arguments;
}

// The SQL is compared byte for byte with what the migration sends, WITH OIDS and the OWNER TO
// statement included, so any change to the migration's text must be made here too.
const std::string kVideoComment =
    "CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email varchar(128),"
    "comment text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;"
    "ALTER TABLE video_comment OWNER TO admin;";
const std::string kVideoDesc =
    "CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description text,updated char(1),"
    "CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;"
    "ALTER TABLE video_desc OWNER TO admin;";

// What su and the tools it starts record for each item.
const Lines kPhotoTypes = {
    su("psql", " photo -c 'ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)'"),
    "psql photo -c ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)",
    su("psql", " photo -c 'ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false'"),
    "psql photo -c ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false",
};
const Lines kVideoTables = {
    su("psql", " photo -c '" + kVideoComment + "'"),
    "psql photo -c " + kVideoComment,
    su("psql", " photo -c '" + kVideoDesc + "'"),
    "psql photo -c " + kVideoDesc,
};
const Lines kDropMediaServer = {su("dropdb", " mediaserver"), "dropdb mediaserver"};
// pg_dump is started directly, not through su. It dumps photo and then download into the volume's
// @pgsql_upgrade folder; mediaserver is not dumped.
const Lines kDumps = {
    "pg_dump -C -o -U admin -f $ROOT/volume1/@pgsql_upgrade/photo.sql photo",
    "pg_dump -C -o -U admin -f $ROOT/volume1/@pgsql_upgrade/download.sql download",
};
const Lines kIndex = {"vexaindex -R all"};

// a is taken by value, so chaining the shared constant lists with + leaves them unchanged.
Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AppDatabases : public MigrationTest {
protected:
    void SetUp() override {
        MigrationTest::SetUp();
        // su runs its command through a shell, as admin's login shell would.
        stand_in("/bin/su", "exec /bin/sh -c \"$4\"\n");
        // psql and dropdb only record their arguments and exit 0.
        stand_in("/usr/vexa/pgsql/bin/psql");
        stand_in("/usr/vexa/pgsql/bin/dropdb");
        // With the argument layout of kDumps, $6 is the path after -f and $7 is the database, so
        // each dump file ends up holding "-- <database>".
        stand_in("/usr/vexa/pgsql/bin/pg_dump", "echo \"-- $7\" > \"$6\"\n");
        stand_in("/usr/vexa/bin/vexaindex");
    }
    // The run's gate: the database server starts and the migration runs only
    // for these flags.
    bool gate_open() const { return ctx.migration.pgsqlMask || ctx.migration.upTo620 || ctx.migration.upTo537; }
};

TEST_F(AppDatabases, CommandsFollowTheOldBuildNumber) {
    struct Case {
        int build;
        Lines commands;  // empty: the run does not migrate at all
    };
    // The rows bracket each step's range. Photo column changes run at 420 and 424 but not at 400
    // or 450, video tables run from 420 through 481, and dumps run through 537 but not at 600.
    // From 621 the gate is shut and the migration is not called.
    const Case cases[] = {
        {420, kPhotoTypes + kVideoTables + kDropMediaServer + kDumps + kIndex},
        {424, kPhotoTypes + kVideoTables + kDropMediaServer + kDumps + kIndex},
        {450, kVideoTables + kDropMediaServer + kDumps + kIndex},
        {481, kVideoTables + kDropMediaServer + kDumps + kIndex},
        {400, kDropMediaServer + kDumps + kIndex},
        {537, kDropMediaServer + kDumps + kIndex},
        {600, kDropMediaServer + kIndex},
        {620, kDropMediaServer + kIndex},
        {621, {}},
        {700, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // All rows share one root, so both logs are cleared per row; otherwise commands() and the
        // syslog check would see earlier runs.
        fs::remove(root.path("/sys/vexa/commands.log"));
        fs::remove(root.syslog_path());
        old_build(c.build);
        // An empty expected list must match a shut gate, so a build that sets a flag but expects
        // no commands fails here.
        EXPECT_EQ(gate_open(), !c.commands.empty());
        if (!gate_open()) continue;
        EXPECT_EQ(UPDTMigrateAppDatabases(ctx), 0);
        EXPECT_EQ(commands(), c.commands);
        // The video log line must appear exactly when some expected command names a video_ table.
        const bool video = std::any_of(c.commands.begin(), c.commands.end(),
                                       [](const std::string& line) { return line.find("video_") != line.npos; });
        EXPECT_EQ(root.syslog().find("3 Update photo db to add video tables\n") != std::string::npos, video);
    }
}

TEST_F(AppDatabases, DumpsOverwriteTheUpgradeFolderOfTheVolume) {
    // The volume reaches the commands as an argument no shell reads.
    std::snprintf(ctx.szVolume, sizeof ctx.szVolume, "%s", "/vol 2;touch x");
    // An older dump already at the target shows that the new dump replaces the file rather than
    // appending to it.
    root.write("/vol 2;touch x/@pgsql_upgrade/photo.sql", "old dump\n");
    old_build(500);
    EXPECT_EQ(UPDTMigrateAppDatabases(ctx), 0);
    EXPECT_EQ(root.read("/vol 2;touch x/@pgsql_upgrade/photo.sql"), "-- photo\n");
    EXPECT_EQ(root.read("/vol 2;touch x/@pgsql_upgrade/download.sql"), "-- download\n");
    // fs::exists("x") looks in the test's working directory, where touch would have run had a
    // shell split the name at the semicolon.
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(AppDatabases, FailuresAreLoggedAsTheCommandReadsAndTheRestRuns) {
    // With su failing, the tools behind it never start, so only su's own lines are recorded;
    // pg_dump and vexaindex do not go through su and still appear.
    stand_in("/bin/su", "exit 1\n");
    old_build(450);
    EXPECT_EQ(UPDTMigrateAppDatabases(ctx), 0);
    // The logged form differs from the recorded one: the whole su argument is wrapped in double
    // quotes, and the word comment inside the SQL appears in double quotes.
    const std::string shown =
        "su -l admin -c \"$ROOT/usr/vexa/pgsql/bin/psql photo -c 'CREATE TABLE video_comment(id serial NOT NULL,"
        "path text NOT NULL,name varchar(100),email varchar(128),\"comment\" text,date timestamp,updated char(1),"
        "CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;ALTER TABLE video_comment OWNER TO admin;'\"";
    std::string log = root.syslog();
    // Every occurrence of the temporary root is swapped for $ROOT, so the expected text does not
    // depend on where the root was made.
    for (std::string::size_type pos; (pos = log.find(root.dir())) != std::string::npos;)
        log.replace(pos, root.dir().size(), "$ROOT");
    EXPECT_NE(log.find("3 UPDTExecute(330): failed to execute cmd=[" + shown + "], ret = 1\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("cmd=[su -l admin -c \"$ROOT/usr/vexa/pgsql/bin/dropdb mediaserver\"], ret = 1"),
              std::string::npos);
    const Lines su_only = {su("psql", " photo -c '" + kVideoComment + "'"), su("psql", " photo -c '" + kVideoDesc + "'"),
                           su("dropdb", " mediaserver")};
    EXPECT_EQ(commands(), su_only + kDumps + kIndex);
}

}  // namespace
