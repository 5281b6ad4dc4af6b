/*
 * Checks the photo share permission pass. Each @eaDir folder under the share, together with
 * everything below it, must end at mode 0777; other files and folders, and anything reached
 * through a symlink, keep their modes. The share is reached as /var/services/photo: a link to the
 * volume's folder in the first case, and a real folder tree in the depth case. The helpers build
 * the tree under the simulated root and read modes without following a final link.
 */
#include <filesystem>
#include <string>

#include "migration_fixture.hpp"
#include "migration.hpp"

namespace {

namespace fs = std::filesystem;
using vexa::test::MigrationTest;

class PhotoPermissions : public MigrationTest {
protected:
    // The mode is set after creation so the umask cannot change it; only the last folder gets it,
    // while created parents keep default modes.
    void folder(const std::string& system_path, unsigned mode) const {
        fs::create_directories(root.path(system_path));
        fs::permissions(root.path(system_path), fs::perms(mode));
    }
    void link(const std::string& target, const std::string& system_path) const {
        fs::create_directories(fs::path(root.path(system_path)).parent_path());
        fs::create_symlink(root.path(target), root.path(system_path));
    }
    // symlink_status does not follow a final link, so a path that is itself a link reports the
    // link's own mode.
    unsigned mode(const std::string& system_path) const {
        return static_cast<unsigned>(fs::symlink_status(root.path(system_path)).permissions());
    }
};

// The share is a link to the volume's folder; links below it are neither
// followed nor changed, so nothing outside the thumbnail folders opens up.
TEST_F(PhotoPermissions, ThumbnailFoldersOpenUpWithEverythingBelowThem) {
    folder("/volume1/photo/@eaDir/sub", 0700);
    root.write("/volume1/photo/@eaDir/thumb.jpg", "t", 0644);
    root.write("/volume1/photo/@eaDir/sub/t.jpg", "t", 0600);
    // Here pic.jpg is a folder inside @eaDir; its parent's mode is set afterwards because
    // create_directories made that folder with defaults.
    folder("/volume1/photo/album/2008/@eaDir/pic.jpg", 0700);
    fs::permissions(root.path("/volume1/photo/album/2008/@eaDir"), fs::perms(0700));
    root.write("/volume1/photo/album/2008/pic.jpg", "p", 0644);
    folder("/volume1/photo/album/other", 0750);
    folder("/outside/@eaDir", 0700);
    fs::permissions(root.path("/outside"), fs::perms(0755));
    root.write("/outside/secret", "s", 0600);
    // Three links lead out of the share: a plain one, one inside @eaDir pointing at a file, and
    // one named @eaDir. The /outside checks below show that none of them was followed.
    link("/outside", "/volume1/photo/linked");
    link("/outside/secret", "/volume1/photo/@eaDir/secret");
    link("/outside", "/volume1/photo/album/@eaDir");
    link("/volume1/photo", "/var/services/photo");

    UPDTFixPhotoFolderPermissions();

    for (const char* opened : {"/volume1/photo/@eaDir", "/volume1/photo/@eaDir/sub", "/volume1/photo/@eaDir/thumb.jpg",
                               "/volume1/photo/@eaDir/sub/t.jpg", "/volume1/photo/album/2008/@eaDir",
                               "/volume1/photo/album/2008/@eaDir/pic.jpg"}) {
        EXPECT_EQ(mode(opened), 0777u) << opened;
    }
    EXPECT_EQ(mode("/volume1/photo/album/2008/pic.jpg"), 0644u);
    EXPECT_EQ(mode("/volume1/photo/album/other"), 0750u);
    EXPECT_EQ(mode("/outside/@eaDir"), 0700u);
    EXPECT_EQ(mode("/outside/secret"), 0600u);
    EXPECT_EQ(mode("/outside"), 0755u);
}

// The walk holds a descriptor per level: an album nested without end stops
// at a fixed depth, says where, and what lies above is still opened up.
TEST_F(PhotoPermissions, WalkStopsAtItsDepthAndSaysWhere) {
    std::string deep = "/var/services/photo";
    // Sixty levels of d put the inner @eaDir beyond the walk's depth, while the one at the first
    // level is within it.
    for (int level = 0; level < 60; ++level) deep += "/d";
    folder(deep + "/@eaDir", 0700);
    folder("/var/services/photo/d/@eaDir", 0700);

    UPDTFixPhotoFolderPermissions();

    EXPECT_EQ(mode("/var/services/photo/d/@eaDir"), 0777u);
    EXPECT_EQ(mode(deep + "/@eaDir"), 0700u);
    EXPECT_NE(root.syslog().find("folders deep; left as it is"), std::string::npos) << root.syslog();
}

// With no share present, the pass writes nothing to the syslog.
TEST_F(PhotoPermissions, MissingShareIsNoFailure) {
    UPDTFixPhotoFolderPermissions();
    EXPECT_EQ(root.syslog(), "");
}

}  // namespace
