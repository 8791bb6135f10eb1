#!/usr/bin/env bash
# The million-file table: tarnwick-cli and the window's load on a generated corpus of 1,000,000
# tiny files (bench/scale-corpus.py), against tar + zstd in the same run. Each figure is printed as
# a ratio to its yardstick (median of PAIRS alternating pairs, with min and max) or as the
# machine's figure against an absolute bound, peak memory included.
#   bench/scale.sh [BUILD]   (SCALE_FILES, SCALE_FOLDERS and PAIRS change the corpus and the runs)
set -euo pipefail
build=${1:-build}
pairs=${PAIRS:-3}
files=${SCALE_FILES:-1000000}
folders=${SCALE_FOLDERS:-10000}
here=$(dirname "$(realpath "$0")")
cli=$(realpath "$build/bin/tarnwick-cli")
load_tree=$(realpath "$build/bench/tools/load_tree_bench")
work=${BENCH_DIR:-/tmp/tarnwick-bench}/scale
mkdir -p "$work"
cd "$work"
. "$here/measure.sh"

# A profile of its own: the user's settings and log stay untouched. The log file is on, as a user
# runs it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
mkdir -p "$HOME"
"$cli" settings set Preferences CreateLogFile 1 > /dev/null

echo "making the corpus ($files files in $folders folders) ..."
python3 "$here/scale-corpus.py" "$work/corpus" "$files" "$folders"
echo "reading it once, so that every contender reads from memory ..."
tar -cf - corpus | cat > /dev/null

verdict() { awk -v v="$1" -v bound="$2" 'BEGIN { print (v <= bound) ? "meets" : "MISSES" }'; }

backup_ratios=""
backup_peak=0
for i in $(seq "$pairs"); do
    rm -f scale.tkw scale.tar.zst
    read -r ours kib < <(measure "$cli" backup --to "$work" --name scale "$work/corpus")
    [ "$kib" -gt "$backup_peak" ] && backup_peak=$kib
    read -r theirs _ < <(measure sh -c "tar -cf - corpus | zstd -3 -T0 -q -o scale.tar.zst")
    backup_ratios+="$(ratio "$ours" "$theirs")"$'\n'
done
ours_size=$(stat -c %s scale.tkw)
theirs_size=$(stat -c %s scale.tar.zst)
items=$("$cli" list scale.tkw | wc -l)
middle=$(( items / 2 ))

list_times=""
one_times=""
verify_ratios=""
verify_times=""
list_peak=0
one_peak=0
for i in $(seq "$pairs"); do
    read -r t kib < <(measure "$cli" list scale.tkw)
    list_times+="$t"$'\n'
    [ "$kib" -gt "$list_peak" ] && list_peak=$kib
    rm -rf one && mkdir one
    read -r t kib < <(measure "$cli" restore scale.tkw --under "$work/one" "$middle")
    one_times+="$t"$'\n'
    [ "$kib" -gt "$one_peak" ] && one_peak=$kib
    read -r ours _ < <(measure "$cli" verify scale.tkw)
    read -r theirs _ < <(measure zstd -t -q scale.tar.zst)
    verify_times+="$ours"$'\n'
    verify_ratios+="$(ratio "$ours" "$theirs")"$'\n'
done
window=$("$load_tree" "$work/scale.tkw" 2> /dev/null)
window_seconds=$(printf '%s\n' "$window" | sed -n 's/^window: load [0-9]* items into the tree: \([0-9.]*\) s.*/\1/p')
window_mib=$(printf '%s\n' "$window" | sed -n 's/^peak memory: \([0-9]*\) MiB/\1/p')
window_pause=$(printf '%s\n' "$window" | sed -n 's/^window: longest pause of its event loop: \([0-9]*\) ms/\1/p')

read -r bm bmin bmax < <(printf '%s' "$backup_ratios" | spread)
read -r lm lmin lmax < <(printf '%s' "$list_times" | spread)
read -r om omin omax < <(printf '%s' "$one_times" | spread)
read -r vm vmin vmax < <(printf '%s' "$verify_times" | spread)
read -r vrm vrmin vrmax < <(printf '%s' "$verify_ratios" | spread)
size_ratio=$(awk -v a="$ours_size" -v b="$theirs_size" 'BEGIN { printf "%.2f", a / b }')
mib() { echo $(( $1 / 1024 )); }

echo
echo "$items items; medians of $pairs runs or pairs (min - max)"
printf 'archive size     %sx tar+zstd (%d MB vs %d MB): must <= 2.0x: %s; aim <= 1.3x\n' \
    "$size_ratio" $((ours_size / 1000000)) $((theirs_size / 1000000)) "$(verdict "$size_ratio" 2.0)"
printf 'restore one item %s s (%s - %s), peak %d MiB: must <= 0.3 s: %s, <= 64 MiB: %s\n' \
    "$om" "$omin" "$omax" "$(mib $one_peak)" "$(verdict "$om" 0.3)" "$(verdict "$(mib $one_peak)" 64)"
printf 'list             %s s (%s - %s), peak %d MiB: must <= 1.0 s: %s, <= 64 MiB: %s\n' \
    "$lm" "$lmin" "$lmax" "$(mib $list_peak)" "$(verdict "$lm" 1.0)" "$(verdict "$(mib $list_peak)" 64)"
printf 'verify           %s s (%s - %s), %sx zstd -t (%s - %s): must <= 2.0 s: %s\n' \
    "$vm" "$vmin" "$vmax" "$vrm" "$vrmin" "$vrmax" "$(verdict "$vm" 2.0)"
printf 'open in window   %s s, peak %s MiB: must <= 5 s: %s, <= 400 MiB: %s\n' \
    "${window_seconds:-?}" "${window_mib:-?}" "$(verdict "${window_seconds:-999}" 5)" \
    "$(verdict "${window_mib:-99999}" 400)"
# A pause of the window's event loop longer than a fifth of a second is one a user notices.
printf '                 longest pause of the window %s ms: responsive (<= 200 ms): %s\n' \
    "${window_pause:-?}" "$(verdict "${window_pause:-99999}" 200)"
printf 'backup           %sx tar+zstd (%s - %s), peak %d MiB: must <= 1.0x: %s, <= 200 MiB: %s\n' \
    "$bm" "$bmin" "$bmax" "$(mib $backup_peak)" "$(verdict "$bm" 1.0)" "$(verdict "$(mib $backup_peak)" 200)"
rm -rf one scale.tkw scale.tar.zst
