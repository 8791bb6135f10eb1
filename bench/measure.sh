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
