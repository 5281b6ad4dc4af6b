#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "ftp/ftp_internal.hpp"
#include "svcconf/svcconf_internal.hpp"
#include "vexa/ftp.h"
#include "vexa/platform/platform.hpp"
#include "vexa/support/raii.hpp"
#include "vexa_private.h"

namespace {

int fail(int code) {
    VLIB_ERR(code);
    return -1;
}

int add_chroot_user(const VLIBSzList* pList) {
    // The names to add, each once (without regard to case), in list order. A
    // name that cannot stand as a line of its own is refused before the list
    // is touched: a line break would add a second, forged name.
    std::vector<std::string> pending;
    std::unordered_map<std::string, size_t> index;  // folded name -> slot in pending
    for (uint32_t i = 0; i < pList->nItem; ++i) {
        const char* name = SzVLIBSzListGet(pList, static_cast<int>(i));
        if (!name) return -1;
        if (name[0] == '\0' || name[0] == '#' || vexa::svcconf::has_control_byte(name)) {
            return fail(ERR_BAD_PARAMETERS);
        }
        if (index.emplace(vexa::ftp::fold(name), pending.size()).second) pending.emplace_back(name);
    }

    const std::string file = vexa::platform::path(SZF_FTP_CHROOT_CONF);
    vexa::UniqueFile in{std::fopen(file.c_str(), "re")};
    if (!in && errno == ENOENT) {
        std::string content;
        for (const std::string& name : pending) content += name + "\n";
        switch (vexa::svcconf::create_exclusive(file, content, {})) {
            case vexa::svcconf::Created::done: return 0;
            case vexa::svcconf::Created::failed_open: return fail(ERR_OPEN_FAILED);
            case vexa::svcconf::Created::failed_write: return fail(ERR_WRITE_FAILED);
            case vexa::svcconf::Created::exists: break;  // made meanwhile: add to it
        }
        in.reset(std::fopen(file.c_str(), "re"));
    }
    if (!in) {
        VLIBSyslog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", "VEXAFTPAddChrootUser", __LINE__, std::strerror(errno));
        return fail(ERR_OPEN_FAILED);
    }

    // A name already listed is kept where it stands and not added again.
    std::vector<bool> listed(pending.size(), false);
    const auto keep = [&](const std::string& name) {
        if (const auto hit = index.find(vexa::ftp::fold(name)); hit != index.end()) listed[hit->second] = true;
        return true;
    };
    const int code = vexa::ftp::rewrite(in.get(), file, keep, [&] {
        std::vector<std::string> extra;
        for (size_t i = 0; i < pending.size(); ++i)
            if (!listed[i]) extra.push_back(pending[i]);
        return extra;
    });
    return code ? fail(code) : 0;
}

}  // namespace

extern "C" int VEXAFTPAddChrootUser(const VLIBSzList* pList) {
    if (!pList) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] { return add_chroot_user(pList); });
}
