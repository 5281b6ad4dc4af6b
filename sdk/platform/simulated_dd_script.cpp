/*
 * Builds the text of a shell script that takes dd's place in a simulated root. The script counts
 * its calls in sys/vexa/dd.calls and fails call N when sys/vexa/faults holds "dd N" or
 * sys/vexa/dd.fail holds N; for "kill dd N" it writes half of the wanted whole blocks and then
 * kills its parent with SIGKILL. An output named mtd plus digits, a regular file in the root's dev
 * directory, is written with conv=notrunc under ulimit -f of its size in 512-byte blocks (1 MiB
 * gives 2048), with SIGXFSZ ignored so dd gets an error instead of dying.
 */
#include "vexa/platform/flash_layout.hpp"

namespace vexa::platform {

namespace {

// The stand-in runs from "<root>/bin/dd" and finds its root from there.
// Partition writes run under a file size limit of the partition's size, so
// the machine's dd itself stops where the device ends (whatever the input
// and operands), and the limit's "File too large" becomes the device's error.
constexpr const char kScript[] = R"SH(
root=$(cd "$(dirname "$0")/.." && pwd -P) || exit 1
state="$root/sys/vexa"

calls=$(cat "$state/dd.calls" 2>/dev/null)
case $calls in ''|*[!0-9]*) calls=0 ;; esac
call=$((calls + 1))
[ -d "$state" ] && echo "$call" > "$state/dd.calls"

fails= kills=
if [ -r "$state/faults" ]; then
    while read -r op first second extra || [ -n "$op" ]; do
        if [ "$op" = dd ] && [ "$first" = "$call" ] && [ -z "$second" ]; then
            fails=1
        elif [ "$op" = kill ] && [ "$first" = dd ] && [ "$second" = "$call" ] && [ -z "$extra" ]; then
            kills=1
        fi
    done < "$state/faults"
fi
if [ -r "$state/dd.fail" ]; then
    while read -r number extra || [ -n "$number" ]; do
        [ "$number" = "$call" ] && [ -z "$extra" ] && fails=1
    done < "$state/dd.fail"
fi
if [ -n "$fails" ]; then
    echo "dd: call $call fails (injected fault)" >&2
    exit 1
fi

input= output= block=512 count=
for operand do
    case $operand in
        if=*) input=${operand#if=} ;;
        of=*) output=${operand#of=} ;;
        bs=*) block=${operand#bs=} ;;
        count=*) count=${operand#count=} ;;
    esac
done

# A size operand in bytes: digits with an optional K, M or G; 0 for anything else.
bytes() {
    digits=${1%[kKMG]}
    case $digits in ''|*[!0-9]*) echo 0; return ;; esac
    case $1 in
        *[kK]) echo $((digits * 1024)) ;;
        *M) echo $((digits * 1048576)) ;;
        *G) echo $((digits * 1073741824)) ;;
        *) echo "$digits" ;;
    esac
}

# The bytes left on the device when the output is a partition of this root.
space=
case ${output##*/} in
    mtd | mtd*[!0-9]*) ;;
    mtd*)
        if [ -f "$output" ] && [ "$(cd "$(dirname "$output")" 2>/dev/null && pwd -P)" = "$root/dev" ]; then
            space=$(($(wc -c < "$output")))
        fi ;;
esac

if [ -n "$kills" ]; then
    # Killed half-way: the first half of what this call would write, in whole blocks.
    size=$(bytes "$block")
    [ "$size" -gt 0 ] || size=512
    wanted=0
    [ -f "$input" ] && wanted=$(($(wc -c < "$input")))
    [ -n "$count" ] && [ $(($(bytes "$count") * size)) -lt "$wanted" ] && wanted=$(($(bytes "$count") * size))
    [ -n "$space" ] && [ "$space" -lt "$wanted" ] && wanted=$space
    "$real" "$@" ${space:+conv=notrunc} count=$((wanted / 2 / size))
    kill -s KILL "$PPID"
    exit 1
fi

[ -n "$space" ] || exec "$real" "$@"

trap '' XFSZ
ulimit -f $((space / 512)) || exit 1
{ errors=$("$real" "$@" conv=notrunc 2>&1 1>&3); status=$?; } 3>&1
# What dd says, as the device's dd: named "dd", out of space where the limit is.
replace() {
    text=$1 result=
    while :; do
        case $text in
            *"$2"*) result=$result${text%%"$2"*}$3 text=${text#*"$2"} ;;
            *) break ;;
        esac
    done
    printf '%s' "$result$text"
}
errors=$(replace "$errors" "$real:" "dd:")
errors=$(replace "$errors" "File too large" "No space left on device")
[ -z "$errors" ] || printf '%s\n' "$errors" >&2
exit $status
)SH";

// Wraps text in single quotes for sh, where nothing inside is expanded; each quote in text closes
// the quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string single_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

// The real= line comes before kScript because the script calls the machine's dd as "$real"; a path
// holding spaces or $ reaches it unchanged.
std::string simulated_dd_script(std::string_view machine_dd) {
    return "#!/bin/sh\n"
           "# dd of a simulated appliance (docs/simulation.md, \"Flash\"): the machine's dd,\n"
           "# except that a partition of this root keeps its size, as the device does.\n"
           "real=" +
           single_quoted(machine_dd) + "\n" + kScript;
}

}  // namespace vexa::platform
