/* The Disk Dock system library: include this one header for all of it. */
#ifndef VEXA_VEXA_H
#define VEXA_VEXA_H

#include "vexa/bdb.h"
#include "vexa/bkpset.h"
#include "vexa/board.h"
#include "vexa/download.h"
#include "vexa/error.h"
#include "vexa/file.h"
#include "vexa/ftp.h"
#include "vexa/group.h"
#include "vexa/guest.h"
#include "vexa/hash.h"
#include "vexa/kvfile.h"
#include "vexa/lock.h"
#include "vexa/log.h"
#include "vexa/mtd.h"
#include "vexa/net.h"
#include "vexa/netbkp.h"
#include "vexa/passwd.h"
#include "vexa/proc.h"
#include "vexa/raid.h"
#include "vexa/schedule.h"
#include "vexa/section.h"
#include "vexa/serial.h"
#include "vexa/share.h"
#include "vexa/str.h"
#include "vexa/strlist.h"
#include "vexa/syslog.h"
#include "vexa/unicode.h"
#include "vexa/user.h"

#endif
