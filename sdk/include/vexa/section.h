/* Sectioned configuration files: key-value lines grouped under "[name]"
 * headers (the backup set files, the SMB configuration). A section's entries
 * travel as a string hash (vexa/hash.h), key -> value.
 *
 * A header is a line whose first byte is "[" and whose last non-white-space
 * byte after it is "]"; it names a section when it is exactly "[", the name,
 * "]" and white space. A section's body runs to the next line whose first
 * byte is "[", valid header or not. Body lines holding "=" with a non-empty
 * key are entries (key and value trimmed as by VLIBStrTrimSpace); when a key
 * repeats, the later line wins. Entries are written in the hash's bucket
 * order.
 *
 * Every change rewrites the whole file through a temporary file beside it,
 * renamed over it with the old file's owner, group and mode, so a reader sees
 * the old or the new file and a failure leaves the old one. None of these
 * functions locks: callers take the file's named lock (vexa/lock.h).
 *
 * Paths are system paths: absolute ones are mapped under VEXA_ROOT. Section
 * names, and values to be written, holding a carriage return or a line feed
 * are refused with ERR_BAD_PARAMETERS before the file is touched: they would
 * split into lines of their own. */
#ifndef VEXA_SECTION_H
#define VEXA_SECTION_H

#include "vexa/export.h"

#include "vexa/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The entry line format the system writes sections with. */
#define SZ_SECTION_LINE_FORMAT "\t%s=\"%s\"\n"

/* VLIBFileModifySection: write the new section in place of the old one;
 * without it the section is deleted, its comment lines kept. */
#define OP_SECTION_WRITE 0x1

/* Adds the entries of the first section named szSection to *ppHash (which may
 * be moved to a larger block). Returns the hash's entry count afterwards (its
 * old count when the section is missing), or -1. */
VEXA_API int VLIBFileGetSection(const char *szPath, const char *szSection, PVLIBSzHash *ppHash);

/* Appends the section, its entries written with szFormat (null: "%s=%s\n").
 * 1 when appended; 0 when a section of that name exists (file unchanged);
 * -1 on failure. A missing file is not created. */
VEXA_API int ErrVLIBFileAddSection(const char *szPath, const char *szSection, const VLIBSzHash *pHash, const char *szFormat);

/* Replaces every section named szSection by the entries of pHash, under
 * szNewSection when given; comment lines of the old section follow the new
 * entries. As VLIBFileModifySection with OP_SECTION_WRITE; a null hash is
 * refused with ERR_BAD_PARAMETERS. */
VEXA_API int ErrVLIBFileSetSection(const char *szPath, const char *szSection, const char *szNewSection,
                          const VLIBSzHash *pHash, const char *szFormat);

/* Rewrites every section named szSection: with OP_SECTION_WRITE as the header
 * "[szNewSection or szSection]" and the entries of pHash, otherwise deleted.
 * 1 when the section was found; 0 with ERR_NOT_FOUND (file unchanged); -1. */
VEXA_API int VLIBFileModifySection(const char *szPath, const char *szSection, const char *szNewSection,
                          const VLIBSzHash *pHash, int flags, const char *szFormat);

/* 1 when the cbLine bytes at szLine are a section header, else 0. */
VEXA_API int VLIBFileIsSection(const char *szLine, int cbLine);

/* 1 when the header names szSection (byte for byte), 0 when not; -1 with
 * ERR_BAD_PARAMETERS for a null line or name or a negative length. */
VEXA_API int VLIBFileMatchSection(const char *szLine, int cbLine, const char *szSection);

#ifdef __cplusplus
}
#endif

#endif
