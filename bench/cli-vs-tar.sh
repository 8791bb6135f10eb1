#!/usr/bin/env bash
# Backs up and restores with tarnwick-cli, as a user runs it (a log line per file, the log file
# on), against `tar -cf - | zstd -3 -T0` and `zstd -d | tar -x` in the same run, on the small and
# the large corpus. Each pair is run PAIRS times (default 3), alternating; the ratio printed is the
# median of the pairs' ratios (ours / theirs, whole processes, warm cache). Also prints the peak
# memory of every run of ours and the output size against tar + zstd. CORPORA=small (or large)
# runs one of them.
set -euo pipefail
build=${1:-build}
pairs=${PAIRS:-3}
here=$(dirname "$(realpath "$0")")
cli=$(realpath "$build/bin/tarnwick-cli")
work=${BENCH_DIR:-/tmp/tarnwick-bench}
mkdir -p "$work"
cd "$work"
. "$here/corpora.sh"
. "$here/measure.sh"

# A profile of its own: the user's settings and log stay untouched.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
mkdir -p "$HOME"
"$cli" settings set Preferences CreateLogFile 1 > /dev/null


peak=0
note_peak() { [ "$1" -gt "$peak" ] && peak=$1 || true; }

compare() {
    local name=$1 backup_ratios="" restore_ratios="" synced_ratios="" i ours theirs synced mem
    warm "$name"
    for i in $(seq "$pairs"); do
        rm -f "$name.tkw" "$name.tar.zst"
        read -r ours mem < <(measure "$cli" backup --to "$work" --name "$name" "$work/$name")
        note_peak "$mem"
        read -r theirs _ < <(measure sh -c "tar -cf - $name | zstd -3 -T0 -q -o $name.tar.zst")
        backup_ratios+="$(ratio "$ours" "$theirs")"$'\n'
        # Restored into fresh folders, removed only at the end: on a file system without a journal,
        # ext4 creates files slowly for a while after many were deleted. We sync what we wrote, so
        # the fair yardstick is tar followed by a sync of its file system; the plain one is printed
        # beside it.
        mkdir "out-ours-$i" "out-tar-$i" "out-synced-$i"
        read -r ours mem < <(measure "$cli" restore "$name.tkw" --under "$work/out-ours-$i" --all)
        note_peak "$mem"
        read -r theirs _ < <(measure sh -c "zstd -d -q -c $name.tar.zst | tar -xf - -C out-tar-$i")
        read -r synced _ < <(measure sh -c \
            "zstd -d -q -c $name.tar.zst | tar -xf - -C out-synced-$i && sync -f out-synced-$i")
        restore_ratios+="$(ratio "$ours" "$theirs")"$'\n'
        synced_ratios+="$(ratio "$ours" "$synced")"$'\n'
    done
    local files size_ratio b r s
    files=$(find "$name" -type f | wc -l)
    size_ratio=$(awk -v a="$(stat -c %s "$name.tkw")" -v b="$(stat -c %s "$name.tar.zst")" \
        'BEGIN { printf "%.3f", a / b }')
    b=$(printf '%s' "$backup_ratios" | spread)
    r=$(printf '%s' "$restore_ratios" | spread)
    s=$(printf '%s' "$synced_ratios" | spread)
    printf '%s corpus (%d files), medians of %d pairs (min - max):\n' "$name" "$files" "$pairs"
    printf '  backup  %s (%s - %s) x tar | zstd -3 -T0\n' $b
    printf '  restore %s (%s - %s) x zstd -d | tar -x + sync -f\n' $s
    printf '  restore %s (%s - %s) x zstd -d | tar -x\n' $r
    printf '  size    %s x tar.zst\n' "$size_ratio"
    rm -rf out-ours-* out-tar-* out-synced-* "$name.tkw" "$name.tar.zst"
}

rm -rf out-ours-* out-tar-* out-synced-*
for corpus in ${CORPORA:-small large}; do
    "make_$corpus"
    compare "$corpus"
done
echo "peak memory of tarnwick-cli over all runs: $((peak / 1024)) MiB"
