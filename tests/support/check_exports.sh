#!/usr/bin/env bash
# The shared library exports exactly the functions its public headers declare
# with VEXA_API: nothing of the C++ inside, nothing declared and left out.
set -euo pipefail
library=$1 headers=$2
declared=$(perl -ne 'print "$1\n" if /^VEXA_API\s.*?\b([A-Za-z_]\w*)\s*\(/' "$headers"/*.h | sort -u)
exported=$(nm -D --defined-only "$library" | awk '{print $3}' | sed 's/@.*//' | sort -u)
if [ "$declared" != "$exported" ]; then
  diff <(echo "$declared") <(echo "$exported") | sed 's/^</declared, not exported:/; s/^>/exported, not declared:/' | grep ':'
  exit 1
fi
echo "exports: $(echo "$exported" | wc -l) functions, as declared"
