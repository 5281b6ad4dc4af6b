// Brings the applications' PostgreSQL databases into the shape the new
// firmware expects, with the database's own client tools.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "migration.hpp"
#include "status.hpp"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/process.hpp"
#include "vexa/syslog.h"

namespace {

constexpr const char* kPsql = "/usr/vexa/pgsql/bin/psql";
constexpr const char* kDropDb = "/usr/vexa/pgsql/bin/dropdb";
constexpr const char* kPgDump = "/usr/vexa/pgsql/bin/pg_dump";
constexpr const char* kIndexer = "/usr/vexa/bin/vexaindex";
constexpr const char* kUpgradeFolder = "@pgsql_upgrade";

constexpr int kPhotoTypesBit = 0x1;
constexpr int kVideoTablesBit = 0x2;

constexpr const char* kPhotoTypeStatements[] = {
    "ALTER TABLE photo_image ALTER timetaken TYPE varchar(64)",
    "ALTER TABLE photo_user ADD COLUMN admin bool DEFAULT false",
};

constexpr const char* kVideoTableStatements[] = {
    "CREATE TABLE video_comment(id serial NOT NULL,path text NOT NULL,name varchar(100),email varchar(128),"
    "\"comment\" text,date timestamp,updated char(1),CONSTRAINT video_comment_pkey PRIMARY KEY (id)) WITH OIDS;"
    "ALTER TABLE video_comment OWNER TO admin;",
    "CREATE TABLE video_desc(id serial NOT NULL,path text NOT NULL, title text, description text,updated char(1),"
    "CONSTRAINT video_pkey PRIMARY KEY (id),CONSTRAINT video_path_key UNIQUE (path)) WITH OIDS;"
    "ALTER TABLE video_desc OWNER TO admin;",
};

// A program's path as one quoted word of a shell command line: the root of a
// simulated appliance may hold any character.
std::string shell_word(const std::string& path) {
    std::string word = "'";
    for (const char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// Runs program with the fixed arguments as the database's owner "admin"
// through a login shell, as the system has always run its database
// statements. The command is shown as the system has always written it:
// inside double quotes, which that outer quoting removes from the command
// before it reaches su.
void run_as_admin(const char* program, const std::string& arguments) {
    const std::string path = vexa::platform::path(program);
    std::string unquoted = arguments;
    std::erase(unquoted, '"');
    // A failure is logged; the migration goes on with the next statement.
    static_cast<void>(UPDTExecuteArgv({"su", "-l", "admin", "-c", shell_word(path) + unquoted},
                                      "su -l admin -c \"" + path + arguments + "\""));
}

void run_photo_statement(const char* statement) {
    run_as_admin(kPsql, std::string(" photo -c '") + statement + "'");
}

void run_program(const std::vector<std::string>& argv) {
    static_cast<void>(UPDTExecuteArgv(argv, vexa::platform::joined(argv)));  // logged; the migration goes on
}

// Dumps the databases the new firmware's server reloads, into a folder of the
// volume. The volume reaches the commands as an argument of its own.
void dump_for_upgrade(const UPDTCONTEXT& ctx) {
    const std::string folder = vexa::platform::path(std::string(ctx.szVolume) + "/" + kUpgradeFolder);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s(%d) Failed to create [%s], errno=(%d)[%s]", "UPDTMigrateAppDatabases", __LINE__,
                   folder.c_str(), error, std::strerror(error));
    }
    const std::string pg_dump = vexa::platform::path(kPgDump);
    for (const char* database : {"photo", "download"}) {
        run_program({pg_dump, "-C", "-o", "-U", "admin", "-f", folder + "/" + database + ".sql", database});
    }
}

}  // namespace

int UPDTMigrateAppDatabases(const UPDTCONTEXT& ctx) {
    if (ctx.migration.pgsqlMask & kPhotoTypesBit) {
        for (const char* statement : kPhotoTypeStatements) run_photo_statement(statement);
    }
    if (ctx.migration.pgsqlMask & kVideoTablesBit) {
        VLIBSyslog(LOG_ERR, "Update photo db to add video tables");
        for (const char* statement : kVideoTableStatements) run_photo_statement(statement);
    }
    if (ctx.migration.upTo620) run_as_admin(kDropDb, " mediaserver");
    if (ctx.migration.upTo537) dump_for_upgrade(ctx);
    run_program({vexa::platform::path(kIndexer), "-R", "all"});
    return 0;
}
