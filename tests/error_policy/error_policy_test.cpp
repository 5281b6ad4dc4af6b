// No exception crosses the library's C boundary: an allocation that fails
// inside a public function becomes that function's failure result with
// ERR_OUT_OF_MEMORY, and whatever the function held (descriptors, locks,
// temporary files, heap blocks) is given back. The program replaces the global
// operator new so that an allocation can be made to fail at a chosen point.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <ostream>
#include <string>

#include "temp_root.hpp"
#include "vexa/bdb.h"
#include "vexa/error.h"
#include "vexa/hash.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/log.h"
#include "vexa/section.h"
#include "vexa/strlist.h"
#include "vexa/unicode.h"

namespace {

// Allocations left before one fails; negative: none fails.
std::atomic<long> g_allowed{-1};
std::atomic<long> g_failures{0};

void* allocate(std::size_t size) {
    long left = g_allowed.load();
    while (left >= 0) {
        if (left == 0) {
            g_failures.fetch_add(1);
            throw std::bad_alloc();
        }
        if (g_allowed.compare_exchange_weak(left, left - 1)) break;
    }
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

// Lets `allowed` allocations through, then fails every one after them, for
// the life of the object.
class FailingAllocations {
public:
    explicit FailingAllocations(long allowed) {
        g_failures = 0;
        g_allowed = allowed;
    }
    ~FailingAllocations() { g_allowed = -1; }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
    static bool hit() { return g_failures > 0; }
};

struct Call {
    const char* name;
    // The call's result, and whether it is the documented success.
    std::function<long(const vexa::test::TempRoot&)> run;
    std::function<bool(long)> succeeded;
    long failure;
};

void PrintTo(const Call& call, std::ostream* out) { *out << call.name; }

// Each call stands for a different path from the C boundary into C++:
// strings, vectors, mapped paths, the lock table, the rewrite helper.
const Call kCalls[] = {
    {"KeyValueGet",
     [](const auto&) {
         char buf[32];
         return long{VLIBFileGetKeyValue("/etc/policy.conf", "name", buf, sizeof buf, 0)};
     },
     [](long r) { return r > 0; }, -1},
    {"KeyValueSet",
     [](const auto&) { return long{VLIBFileSetKeyValue("/etc/policy.conf", "name", "a longer value", nullptr)}; },
     [](long r) { return r == 1; }, -1},
    {"LineMatchNoCase", [](const auto&) { return long{VLIBFileLineMatch("name=value", "VALUE", OP_FIND_NOCASE)}; },
     [](long r) { return r == 1; }, 0},
    {"InfoSetKeyValue", [](const auto&) { return long{VEXAINFOSetKeyValue("model", "bantam")}; },
     [](long r) { return r == 0; }, -1},
    {"SectionGet",
     [](const auto&) {
         PVLIBSzHash hash = VLIBSzHashAlloc(256);
         const int count = VLIBFileGetSection("/etc/policy.sections", "share", &hash);
         VLIBSzHashFree(hash);
         return long{count};
     },
     [](long r) { return r == 2; }, -1},
    {"LockNamed",
     [](const auto&) {
         const int result = VLIBFileLock(LK_PW | LOCK_EX | LOCK_NB, 0);
         if (result == 0) VLIBFileUnlock(LK_PW);
         return long{result};
     },
     [](long r) { return r == 0; }, -1},
    {"RecordStoreOpen",
     [](const auto&) {
         PVEXABDB store = VEXABDbOpen("/tmp/policy.db", O_RDWR | O_CREAT, 0);
         if (!store) return 0L;
         VEXABDbClose(store);
         return 1L;
     },
     [](long r) { return r == 1; }, 0},
    {"ListStore",
     [](const auto&) {
         PVEXABDB store = VEXABDbOpen("/tmp/policy.db", O_RDWR | O_CREAT, 0);
         if (!store) return -1L;  // the store's own open failed the same way
         PVLIBSzList list = PslVLIBSzListAlloc(64);
         VLIBSzListPush(&list, "one");
         const int result = VEXAListDBSet(store, "shares", list);
         VLIBSzListFree(list);
         VEXABDbClose(store);
         return long{result};
     },
     [](long r) { return r == 0; }, -1},
    {"EventLogWrite",
     [](const auto&) { return long{VEXALogWriteRecord("/var/log/policy.log", 1, 0x11, "text", nullptr, nullptr, nullptr)}; },
     [](long r) { return r == 0; }, -1},
    {"UnicodeUpper",
     [](const auto&) {
         char buf[16];
         return long{VLIBUnicodeUTF8StrUpper("stra\xc3\x9f" "e", buf, sizeof buf)};
     },
     [](long r) { return r == 7; }, -1},
    {"UnicodeCaseCompare", [](const auto&) { return long{VLIBUnicodeUTF8StrCaseCmp("abc", "ABD")}; },
     [](long r) { return r == -1; }, -2},
};

class ErrorPolicyTest : public ::testing::TestWithParam<Call> {
protected:
    void SetUp() override {
        root.write("/etc/policy.conf", "# settings\nname=value\n");
        root.write("/etc/policy.sections", "[share]\npath=/volume1/share\ncomment=ours\n[other]\nx=1\n");
        VLIBFileLockCheckDir();
    }
    vexa::test::TempRoot root;
};

TEST_P(ErrorPolicyTest, SucceedsWhenMemoryLasts) {
    const Call& call = GetParam();
    EXPECT_TRUE(call.succeeded(call.run(root)));
}

// Fails the first allocation, then the second, and so on until the call gets
// through: every failure must be the documented one, and nothing may stay
// held (the sanitizer's leak check covers the heap; the unarmed call after it
// shows that locks and files were given back).
TEST_P(ErrorPolicyTest, EveryFailedAllocationIsTheDocumentedFailure) {
    const Call& call = GetParam();
    bool reached_success = false;
    for (long allowed = 0; allowed < 10000 && !reached_success; ++allowed) {
        SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
        long result = 0;
        bool hit = false;
        VLIBErrSetCode(0);
        {
            FailingAllocations arm(allowed);
            try {
                result = call.run(root);
            } catch (...) {
                g_allowed = -1;
                ADD_FAILURE() << "an exception left the library";
            }
            hit = FailingAllocations::hit();
        }
        if (!hit) {
            EXPECT_TRUE(call.succeeded(result)) << result;
            reached_success = true;
        } else if (!call.succeeded(result)) {
            EXPECT_EQ(result, call.failure);
            EXPECT_EQ(VLIBErrGet(), ERR_OUT_OF_MEMORY);
        }
    }
    EXPECT_TRUE(reached_success);
    EXPECT_TRUE(call.succeeded(call.run(root)));
}

INSTANTIATE_TEST_SUITE_P(PublicCalls, ErrorPolicyTest, ::testing::ValuesIn(kCalls),
                         [](const ::testing::TestParamInfo<Call>& param) { return std::string(param.param.name); });

}  // namespace
