/* What the library exports. It is built with hidden visibility, so only the
 * functions its public headers declare with VEXA_API are part of its
 * interface; everything else stays inside. */
#ifndef VEXA_EXPORT_H
#define VEXA_EXPORT_H

#define VEXA_API __attribute__((visibility("default")))

#endif
