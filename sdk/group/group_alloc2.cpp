/*
 * Builds or rebuilds a group as one block: the VEXAGROUP header, then a member pointer array
 * ending in null, then the name and member strings. Null, empty and "nobody" members are dropped.
 * An existing block is reused and grown by VEXACheckAndRealloc, so no source string may point
 * inside it.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include "vexa/group.h"
#include "vexa/str.h"
#include "vexa_private.h"

namespace {

// True when text points into the size bytes that start at block.
bool inside(const void* block, int size, const char* text) {
    const char* start = static_cast<const char*>(block);
    return text != nullptr && text >= start && text < start + size;
}

bool kept(const char* member) { return member != nullptr && *member != '\0' && std::strcmp(member, "nobody") != 0; }

}  // namespace

extern "C" int VEXAGroupAlloc2(PVEXAGROUP* ppGroup, const char* szName, int gid, const char* const* ppszMember) {
    if (ppGroup == nullptr || szName == nullptr) {
        VLIB_ERR(ERR_BAD_PARAMETERS);
        return -1;
    }
    return vexa::guarded(-1, [&] {
        std::vector<const char*> members;
        if (ppszMember != nullptr)
            for (const char* const* member = ppszMember; *member != nullptr; ++member)
                if (kept(*member)) members.push_back(*member);
        // The block may move when it grows: a source inside it would be lost.
        if (*ppGroup != nullptr) {
            const int size = (*ppGroup)->cbAlloc;
            bool refused = inside(*ppGroup, size, szName) ||
                           inside(*ppGroup, size, reinterpret_cast<const char*>(ppszMember));
            for (const char* member : members) refused = refused || inside(*ppGroup, size, member);
            if (refused) {
                VLIB_ERR(ERR_BAD_PARAMETERS);
                return -1;
            }
        }
        // The size is the header, then members+1 pointers for the null end, then each string with
        // its terminator. For example, name "staff" with members "ann" and "bo" adds 3 pointers
        // plus 6+4+3 bytes.
        size_t total = sizeof(VEXAGROUP) + (members.size() + 1) * sizeof(char*) + std::strlen(szName) + 1;
        for (const char* member : members) total += std::strlen(member) + 1;
        // The total must fit the int that cbAlloc and VEXACheckAndRealloc use.
        if (total > 0x7FFFFFFF) {
            VLIB_ERR(ERR_BAD_PARAMETERS);
            return -1;
        }
        void* block = *ppGroup;
        int allocated = block != nullptr ? (*ppGroup)->cbAlloc : 0;
        if (VEXACheckAndRealloc(&block, &allocated, static_cast<int>(total)) != 0) {
            *ppGroup = nullptr;  // released by the failed growth
            return -1;
        }
        auto* group = static_cast<PVEXAGROUP>(block);
        auto** array = reinterpret_cast<char**>(static_cast<char*>(block) + sizeof(VEXAGROUP));
        // The strings begin just past the null pointer slot that ends the array.
        char* cursor = reinterpret_cast<char*>(array + members.size() + 1);
        const size_t name_length = std::strlen(szName) + 1;
        std::memcpy(cursor, szName, name_length);
        group->szName = cursor;
        cursor += name_length;
        for (size_t i = 0; i < members.size(); ++i) {
            const size_t length = std::strlen(members[i]) + 1;
            std::memcpy(cursor, members[i], length);
            array[i] = cursor;
            cursor += length;
        }
        array[members.size()] = nullptr;
        group->gid = gid;
        group->ppszMember = array;
        // A backslash in the name marks a domain group; any other name is local.
        group->type = std::strchr(szName, '\\') != nullptr ? GROUP_TYPE_DOMAIN : GROUP_TYPE_LOCAL;
        // cbAlloc takes the capacity VEXACheckAndRealloc reported, not total, so a later call on
        // this block knows how much it can reuse.
        group->cbAlloc = allocated;
        *ppGroup = group;
        return 0;
    });
}
