// The run's state: what the options, the board probes and the analysis learn,
// and what the flash stage plans and counts. One record, handed to every stage;
// a test builds one instead of setting globals.
#ifndef UPDATER_CONTEXT_HPP
#define UPDATER_CONTEXT_HPP

#include <cstdint>

// Migration flags, each named after the old build numbers b that set it. The
// analysis sets them only on a normally booted system ("/initrd" present).
struct MigrationFlags {
    int upTo107;
    int upTo210;
    int upTo229;
    int upTo250;
    int upTo251;
    int upTo308;
    int below660;        // FTP passive port range
    int pgsqlMask;       // bit 0: 401 <= b <= 424, bit 1: 401 <= b <= 481
    int upTo620;
    int below484;        // rsyncd.conf
    int upTo537;
    int below548;
    int upTo552;         // rsyncd secrets
    int below556;        // smmsp group
    int upTo681;         // USB backup to local backup set
    int upTo702;         // photo folder permissions
    int upTo770;
    int upTo770Second;
    int below776;
    int upTo770NetBackup;
    int below808;        // code-page keys
    int upTo826;
    int earlyBoard;      // set by the analysis whatever "/initrd" says
    int fisRecovery;     // likewise
};

// One row of a board's table: partition, its image file in the patch, its device.
struct UPDTBOARDENTRY {
    const char* part;
    const char* file;
    const char* device;
};

// The plan entry of one board-table row, same order.
struct PATCHINFO {
    const char* part;
    const char* file;
    std::uint32_t start;       // flash base of the partition
    std::uint32_t datalen;     // bytes of image data
    std::uint32_t size;        // partition size in bytes
    std::int32_t balance;      // spare erase blocks; negative when the image does not fit
    std::int32_t nadjust;      // erase blocks the resize added (+) or took (-)
    std::int32_t fneedupdate;  // 1: to be erased and written
};

inline constexpr int kMaxBoardEntries = 8;

inline constexpr const char* kBackupDirName = "b@ckup";

struct UPDTCONTEXT {
    // The upgrade volume ("-v"), the patch directory and the FIS directory
    // device, all as the appliance names them.
    char szVolume[32] = "/volume1";
    char szPatchDir[256] = "";
    char szDevMtdPartition[16] = "/dev/mtd7";
    int blGroupUpdate = 0;
    int blBantam = 0;
    int blNoInitrd = 0;
    int blUseFlashBuffer = 1;
    MigrationFlags migration{};

    // The flash stage: the working board table (room for the largest board and
    // the empty entry that ends it), the plan built on it, the erase block size.
    UPDTBOARDENTRY board[kMaxBoardEntries + 1]{};
    int boardCount = 0;
    PATCHINFO patch[kMaxBoardEntries + 1]{};
    std::uint32_t eraseBlockSize = 0;

    // Bytes the flash stage processes in all (twice the marked images: written
    // and verified) and so far; the progress line is 60 + 40 x done / total.
    std::uint64_t patchBytesTotal = 0;
    std::uint64_t patchBytesDone = 0;
};

#endif
