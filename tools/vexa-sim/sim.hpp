// vexa-sim: lays out, patches and shows simulated appliances.
#ifndef VEXA_SIM_HPP
#define VEXA_SIM_HPP

#include <optional>
#include <string>
#include <vector>

#include "vexa/mtd.h"
#include "vexa/trust/patch_trust.hpp"

namespace sim {

struct Options {
    std::string dir;
    std::string board = "standard";            // standard, bantam or msys
    int build = 0;
    std::vector<std::string> images;           // NAME=FILE
    std::vector<std::string> grows;            // NAME=BYTES
    std::vector<std::string> users;            // ordinary accounts of create
    std::vector<std::string> groups;           // NAME or NAME=MEMBER,...
    std::vector<std::string> passwords;        // NAME=PASSWORD
    std::vector<std::string> descriptions;     // NAME=TEXT
    std::vector<std::string> mails;            // NAME=ADDRESS
    std::vector<std::string> trusted_keys;     // public key files create installs
    bool manifest = false;                     // patch writes a MANIFEST
    std::string signing_key;                   // secret key file patch signs the MANIFEST with
};

int create(const Options& options);

// The accounts, groups, shares and backup server files of create, under
// options.dir, which VEXA_ROOT names. The options are checked first by
// account_options_valid, which says what is wrong on standard error.
bool account_options_valid(const Options& options);
bool lay_out_accounts(const Options& options);

// The settings whose form changed with the firmware's build, as the
// appliance of that build keeps them (old_settings.cpp).

// Sets the vexainfo keys of the FTP passive ports, the code pages and,
// before build 682, the USB backup job. The library takes code pages in
// their present form only: these come once the accounts are laid out.
bool set_build_settings(int build);
// The members of the mail submission group "smmsp".
std::vector<std::string> smmsp_members(int build);
// The backup server's configuration, and the modes of it and of the secrets.
struct RsyncdForm {
    std::string conf;
    int conf_mode;
    int secrets_mode;
    bool secrets_daemon_group;  // the secrets belong to the daemon's group
};
RsyncdForm rsyncd_form(int build);
// The secret of a backup server account after its "|": the password itself
// before build 553, else the base64 text of the scrambled password.
std::optional<std::string> rsync_secret(int build, const std::string& password);
// The crontab, the local and network backup sets and the folders remote
// units back up into (under the root dir).
bool lay_out_backup_jobs(const std::string& dir, int build);

int patch(const Options& options);
int show(const Options& options);

// Trusted patches (trust.cpp). The public keys of create's --trust, read and
// named before anything is written; false, said on standard error, for a file
// that holds no key or two files of one name.
struct TrustedKey {
    std::string file_name;  // "NAME.pub" in the appliance's key folder
    vexa::trust::PublicKey key;
};
bool read_trusted_keys(const Options& options, std::vector<TrustedKey>* keys);
// Installs exactly these keys in the appliance's key folder under the root dir.
void install_trusted_keys(const std::string& dir, const std::vector<TrustedKey>& keys);
// The manifest of the patch in dir, signed with the secret key when there is
// one; what was done is said on standard output, a failure on standard error.
bool seal_patch(const std::string& dir, const vexa::trust::SecretKey* key);

// Writes a file under the root DIR, creating its folders.
void write_file(const std::string& dir, const std::string& system_path, const std::string& content, int mode = 0644);
std::string read_file(const std::string& path);

// Reads the FIS directory of the simulated board into *entries; returns its
// device, or null on a board without one (a single-device board).
const char* read_fis_directory(std::vector<VEXAFISENTRY>* entries);
std::string entry_name(const VEXAFISENTRY& entry);

// The image file a patch carries for a partition of the board tables.
std::string image_file_for(const std::string& partition);

}  // namespace sim

#endif
