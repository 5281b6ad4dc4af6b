// The rsync secrets of old firmware: lines of auth, "|" and a secret that the
// new firmware reads in base64. The file is written anew beside the old one
// and takes its place only when every byte of it reached the disk.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "preflash_steps.hpp"
#include "vexa/error.h"
#include "vexa/netbkp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/platform/rewrite.hpp"
#include "vexa/str.h"
#include "vexa/support/raii.hpp"
#include "vexa/syslog.h"

namespace preflash {

namespace {

constexpr const char* kStep = "CheckAndUpdateRsyncdSecrets";
// What the log shows in place of a secret, or of a line that holds one.
constexpr const char* kMask = "****";

// The rewrite file of the secrets, as log lines name it.
const char* temp_file() {
    static const std::string name = vexa::platform::rewrite_temp_name(SZF_RSYNCD_SECRETS);
    return name.c_str();
}

void log_open_failure(int line, const char* system_path) {
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s (%s):%d fail to open [%s]! errno=%d/%m", kSource, kStep, line, system_path, error);
}

// A failure of the temporary file after it was opened: the old file stays.
void log_write_failure(int line, const char* what) {
    const int error = errno;
    VLIBSyslog(LOG_ERR, "%s (%s):%d %s [%s] failed! errno=%d/%m", kSource, kStep, line, what, temp_file(), error);
}

// The account name of an auth text ("name:hash"), for log lines that must
// not show the hash.
std::string_view account_of(std::string_view auth) { return auth.substr(0, auth.find(':')); }

// Drops a line holding a control byte, which no line of the new file may carry.
std::nullopt_t refused(std::string_view auth) {
    const std::string account(account_of(auth));
    VLIBSyslog(LOG_ERR, "%s (%s):%d control byte in the line of [%s]! line dropped", kSource, kStep, __LINE__,
               account.c_str());
    return std::nullopt;
}

// The secret as it stays: already base64 (an empty secret included).
// Decodes into work, which grows to the longest secret seen.
bool is_base64(const std::string& secret, std::vector<unsigned char>& work) {
    if (work.size() < secret.size()) work.resize(secret.size());
    size_t decoded = work.size();
    if (VLIBBase64Decode(secret.c_str(), secret.size(), work.data(), &decoded) != 1) return false;
    VLIBSyslog(LOG_DEBUG, "%s (%s):%d szDecodePass=%s, len=%d", kSource, kStep, __LINE__, kMask,
               static_cast<int>(decoded));
    return true;
}

// The base64 text of a secret not yet in it, over its length and the zero
// byte that ends it, as the system has always stored it. Empty on failure.
std::string encoded(const std::string& secret, std::string_view auth) {
    const char* text =
        SzBase64EncodeOneLine(reinterpret_cast<const unsigned char*>(secret.c_str()), secret.size() + 1);
    if (!text) {
        const std::string account(account_of(auth));
        VLIBSyslog(LOG_ERR, "%s (%s):%d SzBase64EncodeOneLine() failed! inputBuf(auth:secret) = [%s]", kSource,
                   kStep, __LINE__, account.c_str());
        return {};
    }
    VLIBSyslog(LOG_DEBUG, "%s (%s):%d szEncodePass=%s, len=%d", kSource, kStep, __LINE__, kMask,
               static_cast<int>(std::strlen(text)));
    return text;
}

// What a line of the old file becomes in the new one, line feed included;
// nothing when the line is dropped.
std::optional<std::string> converted(std::string_view raw, std::vector<unsigned char>& work) {
    if (raw.ends_with('\n')) raw.remove_suffix(1);
    // A zero byte hides the rest of the line from every text reader.
    if (raw.find('\0') != std::string_view::npos) return refused(raw.substr(0, raw.find('|')));
    std::string text(raw);
    if (VLIBStrTrimSpace(text.data(), nullptr) < 0) {
        VLIBSyslog(LOG_ERR, "%s (%s):%d VLIBStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", kSource, kStep,
                   __LINE__, kMask, VLIBErrGet());
        return std::nullopt;
    }
    text.resize(std::strlen(text.c_str()));
    const size_t bar = text.find('|');
    if (bar == std::string::npos) return std::nullopt;
    const std::string auth = text.substr(0, bar);
    const std::string secret = text.substr(bar + 1);
    if (has_control_byte(auth) || has_control_byte(secret)) return refused(auth);
    VLIBSyslog(LOG_DEBUG, "%s (%s):%d szPtr=%s, len=%d", kSource, kStep, __LINE__, kMask,
               static_cast<int>(secret.size()));
    if (is_base64(secret, work)) return auth + "|" + secret + "\n";
    const std::string base64 = encoded(secret, auth);
    if (base64.empty()) return std::nullopt;
    return auth + "|" + base64 + "\n";
}

// Every line of in, converted, into out. False when a read or a write failed.
bool convert(FILE* in, vexa::platform::Rewrite& out) {
    std::vector<unsigned char> work;
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = 0;
    bool written = true;
    while (written && (length = getline(&line, &capacity, in)) >= 0) {
        const std::optional<std::string> kept = converted({line, static_cast<size_t>(length)}, work);
        if (kept) written = out.put(*kept);
    }
    std::free(line);
    if (!written) {
        log_write_failure(__LINE__, "write");
        return false;
    }
    if (std::ferror(in)) {
        const int error = errno;
        VLIBSyslog(LOG_ERR, "%s (%s):%d read [%s] failed! errno=%d/%m", kSource, kStep, __LINE__, SZF_RSYNCD_SECRETS,
                   error);
        return false;
    }
    return true;
}

// Flushes the new file, gives it the daemon's owner and mode when it can
// have them (else it stays readable by its owner alone), syncs and closes it.
bool finish(vexa::platform::Rewrite& out) {
    out.give(RSYNCD_SECRETS_MODE, vexa::platform::Rewrite::Owner{RSYNCD_SECRETS_UID, RSYNCD_SECRETS_GID}, [] {
        const int error = errno;
        VLIBSyslog(LOG_WARNING, "%s (%s):%d can not protect [%s]! errno=%d/%m", kSource, kStep, __LINE__,
                   temp_file(), error);
    });
    // convert has read the old file to its end, or said otherwise.
    if (out.finish(ERR_READ_FAILED) == 0) return true;
    const std::string_view call = out.failed_call();
    log_write_failure(__LINE__, call == "fsync" ? "fsync" : call == "fclose" ? "close" : "write");
    return false;
}

}  // namespace

bool CheckAndUpdateRsyncdSecrets() {
    const std::string secrets = vexa::platform::path(SZF_RSYNCD_SECRETS);
    vexa::UniqueFile in{std::fopen(secrets.c_str(), "re")};
    if (!in) {
        log_open_failure(__LINE__, SZF_RSYNCD_SECRETS);
        return false;
    }
    vexa::platform::Rewrite out(in.get(), secrets);
    if (out.begin() != 0) {
        log_open_failure(__LINE__, temp_file());
        return false;
    }
    if (!convert(in.get(), out) || !finish(out)) return false;
    if (out.publish() != 0) {
        const int error = errno;
        VLIBSyslog(LOG_WARNING, "%s (%s):%d rename %s file failed! errno=%d/%m", kSource, kStep, __LINE__,
                   temp_file(), error);
        return false;
    }
    return true;
}

}  // namespace preflash
