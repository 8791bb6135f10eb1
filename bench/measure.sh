# Shell helpers the benchmark scripts share; they expect $work, a folder of their own.

# Runs a command and prints "seconds peak-KiB". What the run before left for the disk to write is
# written first, so that no run pays for another's.
measure() {
    sync
    /usr/bin/time -f '%e %M' -o "$work/run.time" "$@" > /dev/null 2> "$work/run.err" || {
        cat "$work/run.err" >&2
        return 1
    }
    cat "$work/run.time"
}

# "median min max" of the numbers on standard input.
spread() {
    sort -g | awk '{ v[NR] = $1 } END {
        m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.2f %.2f %.2f\n", m, v[1], v[NR] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }
