// The application database migration against a real PostgreSQL server: the
// stand-in client tools in the root's bin hand their arguments to the
// machine's real tools, connected to a private server started for the test.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "migration_fixture.hpp"
#include "run_program.hpp"
#include "migration.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::MigrationTest;
using vexa::test::run_program;

// The newest server installed, or "" when there is none.
std::string server_bin_dir() {
    std::vector<std::string> dirs;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", error)) {
        if (fs::exists(entry.path() / "bin" / "postgres")) dirs.push_back((entry.path() / "bin").string());
    }
    if (dirs.empty()) return "";
    return *std::max_element(dirs.begin(), dirs.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(fs::path(a).parent_path().filename()) < std::stoi(fs::path(b).parent_path().filename());
    });
}

// A server in a temporary directory, run by an unprivileged user, reached
// only through a unix socket in that directory; its superuser is "admin".
class PrivateServer {
public:
    PrivateServer() {
        bin_ = server_bin_dir();
        const passwd* owner = getpwnam("nobody");
        if (bin_.empty() || geteuid() != 0 || !owner || access("/usr/sbin/runuser", X_OK) != 0) return;
        std::string pattern = (fs::temp_directory_path() / "vexa-pg-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        dir_ = pattern;
        if (chown(dir_.c_str(), owner->pw_uid, owner->pw_gid) != 0) return;
        if (as_owner({bin_ + "/initdb", "-D", dir_ + "/data", "-U", "admin", "-A", "trust", "--no-sync",
                      "--no-locale", "-E", "UTF8"}) != 0)
            return;
        started_ = as_owner({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-w", "-t", "60", "-l", dir_ + "/server.log",
                             "-o", "-k " + dir_ + " -c listen_addresses= -F", "start"}) == 0;
    }
    ~PrivateServer() {
        if (started_) as_owner({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "stop"});
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    bool started() const { return started_; }
    const std::string& bin() const { return bin_; }
    const std::string& socket_dir() const { return dir_; }

    // Runs SQL in a database as "admin"; the rows as psql prints them unaligned.
    std::string query(const std::string& database, const std::string& sql) const {
        return run_program(bin_ + "/psql", {"psql", "-h", dir_, "-U", "admin", "-d", database, "-v",
                                            "ON_ERROR_STOP=1", "-X", "-A", "-t", "-c", sql})
            .out;
    }

private:
    int as_owner(std::vector<std::string> args) const {
        args.insert(args.begin(), {"runuser", "-u", "nobody", "--"});
        return run_program("/usr/sbin/runuser", args, "/").exit_code;
    }

    std::string bin_;
    std::string dir_;
    bool started_ = false;
};

class AppDatabasesOnPostgres : public MigrationTest {
protected:
    void SetUp() override {
        MigrationTest::SetUp();
        if (!server.started()) GTEST_SKIP() << "no PostgreSQL server could be started here";
        server.query("postgres", "CREATE DATABASE photo");
        server.query("postgres", "CREATE DATABASE download");
        server.query("postgres", "CREATE DATABASE mediaserver");
        server.query("photo",
                     "CREATE TABLE photo_image(path text, timetaken timestamp);"
                     "INSERT INTO photo_image VALUES ('/photo/a.jpg', '2008-05-01 10:00');"
                     "CREATE TABLE photo_user(name text);INSERT INTO photo_user VALUES ('alice');");
        server.query("download", "CREATE TABLE download_queue(url text)");

        const std::string connect = " -h '" + server.socket_dir() + "' -U admin";
        stand_in("/bin/su", "exec /bin/sh -c \"$4\"\n");
        for (const char* tool : {"psql", "dropdb", "pg_dump"})
            client(tool, "exec '" + server.bin() + "/" + tool + "'" + connect + " \"$@\"\n");
        stand_in("/usr/vexa/bin/vexaindex");
    }
    void client(const std::string& tool, const std::string& body) const {
        stand_in("/usr/vexa/pgsql/bin/" + tool, body);
    }
    std::string log() const { return root.syslog(); }
    bool logged_failure(const std::string& part) const {
        const std::string text = log();
        for (std::string::size_type pos = 0; (pos = text.find("failed to execute cmd=[", pos)) != text.npos; ++pos) {
            const auto end = text.find('\n', pos);
            if (text.substr(pos, end - pos).find(part) != std::string::npos) return true;
        }
        return false;
    }

    PrivateServer server;
};

// The newer server refuses what the appliance's older one took: tables WITH
// OIDS and pg_dump's -o. Those commands run as given, fail, and are logged;
// everything else takes effect.
TEST_F(AppDatabasesOnPostgres, MigrationTakesEffectInARealServer) {
    old_build(420);
    EXPECT_EQ(UPDTMigrateAppDatabases(ctx), 0);

    EXPECT_EQ(server.query("photo",
                           "SELECT data_type, character_maximum_length FROM information_schema.columns "
                           "WHERE table_name = 'photo_image' AND column_name = 'timetaken'"),
              "character varying|64\n");
    EXPECT_EQ(server.query("photo", "SELECT timetaken FROM photo_image"), "2008-05-01 10:00:00\n");
    EXPECT_EQ(server.query("photo",
                           "SELECT data_type, column_default FROM information_schema.columns "
                           "WHERE table_name = 'photo_user' AND column_name = 'admin'"),
              "boolean|false\n");
    EXPECT_EQ(server.query("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'mediaserver'"), "0\n");
    EXPECT_FALSE(logged_failure("ALTER TABLE photo_")) << log();
    EXPECT_FALSE(logged_failure("dropdb")) << log();

    // Refused by the newer server.
    EXPECT_EQ(server.query("photo", "SELECT to_regclass('video_comment') IS NULL, to_regclass('video_desc') IS NULL"),
              "t|t\n");
    EXPECT_TRUE(logged_failure("CREATE TABLE video_comment(")) << log();
    EXPECT_TRUE(logged_failure("CREATE TABLE video_desc(")) << log();
    EXPECT_TRUE(logged_failure("pg_dump -C -o -U admin -f " + root.path("/volume1/@pgsql_upgrade/photo.sql")))
        << log();
    EXPECT_TRUE(logged_failure("download.sql download")) << log();
    EXPECT_TRUE(fs::is_directory(root.path("/volume1/@pgsql_upgrade")));
    EXPECT_FALSE(root.exists("/volume1/@pgsql_upgrade/photo.sql"));  // no empty dump left for the reload

    EXPECT_EQ(commands().back(), "vexaindex -R all");
}

// With a pg_dump of the appliance's age (one that still takes -o, which adds
// nothing once the server keeps no OIDs), the dumps hold the migrated databases.
TEST_F(AppDatabasesOnPostgres, DumpsHoldTheDatabasesForTheReload) {
    client("pg_dump",
           "for arg; do shift; [ \"$arg\" = -o ] || set -- \"$@\" \"$arg\"; done\n"
           "exec '" + server.bin() + "/pg_dump' -h '" + server.socket_dir() + "' \"$@\"\n");
    old_build(500);
    EXPECT_EQ(UPDTMigrateAppDatabases(ctx), 0);
    EXPECT_FALSE(logged_failure("pg_dump")) << log();

    const std::string photo = root.read("/volume1/@pgsql_upgrade/photo.sql");
    EXPECT_NE(photo.find("CREATE DATABASE photo"), std::string::npos) << photo;
    EXPECT_NE(photo.find("/photo/a.jpg"), std::string::npos);
    const std::string download = root.read("/volume1/@pgsql_upgrade/download.sql");
    EXPECT_NE(download.find("CREATE DATABASE download"), std::string::npos) << download;
    EXPECT_NE(download.find("CREATE TABLE public.download_queue"), std::string::npos);
    EXPECT_EQ(server.query("postgres", "SELECT count(*) FROM pg_database WHERE datname = 'mediaserver'"), "0\n");
}

}  // namespace
