// Run-wide state: set by the run and the patch analysis, read by the stages.
#ifndef UPDATER_GLOBALS_HPP
#define UPDATER_GLOBALS_HPP

extern char gszVolume[32];
extern char gszPatchDir[256];
extern char gszDevMtdPartition[16];
extern int gblGroupUpdate;
extern int gblBantam;
extern int gblNoInitrd;
extern int gblUseFlashBuffer;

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
extern MigrationFlags gMigration;

inline constexpr const char* kBackupDirName = "b@ckup";

#endif
