/*
 * Defines the run-wide state with its starting values; every migration flag starts at zero.
 */
#include "globals.hpp"

char gszVolume[32] = "/volume1";
char gszPatchDir[256] = "";
char gszDevMtdPartition[16] = "/dev/mtd7";
int gblGroupUpdate = 0;
int gblBantam = 0;
int gblNoInitrd = 0;
int gblUseFlashBuffer = 1;
MigrationFlags gMigration = {};
