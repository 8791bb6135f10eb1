#!/usr/bin/env bash
# What a restore gives back of a file system, beyond the files' bytes. Builds a tree with each
# property a restored home needs (owners and modes of folders, their times, empty folders, hard
# links, extended attributes, ACLs, a file capability, special files, a socket, chattr flags),
# backs it up with tarnwick-cli, restores it under a new folder and prints one table row per
# property: "kept", "NOT kept" (with what came back), or "skipped" with the reason the machine
# cannot show it (a tool or a file system feature missing). Also says whether the backup left the
# sources' access times as they were.
#
# A report: it exits 0 whatever it finds, and 2 only when it cannot run at all. Run it as root
# (owners and devices need it):   bash bench/fidelity-table.sh [build]
# As a check (CI), with FIDELITY_CHECK=1: it exits 1 when a row says "NOT kept" (or a socket is not
# noted), unless its property matches FIDELITY_KNOWN_GAPS, an extended regular expression.
set -uo pipefail
build=${1:-build}
cli=$(realpath "$build/bin/tarnwick-cli")
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "run as root: owners and devices need it" >&2; exit 2; }

# On a disk, not tmpfs, where it can be: tmpfs holds no user.* attributes on older kernels.
work=$(mktemp -d "${FIDELITY_DIR:-/var/tmp}/tkw-fidelity.XXXXXX")
cleanup() {
    chattr -R -i -a "$work" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
src=$work/src
dst=$work/dst
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_STATE_HOME="$work/home/.state"
mkdir -p "$src" "$dst" "$HOME" "$work/out"

have() { command -v "$1" > /dev/null 2>&1; }
rows=()
row() { rows+=("| $1 | $2 |"); }
# What a tool printed, without the headers that name the file and with the work folder cut short.
shown() { grep -v '^# file:' | sed -e "s|$dst$src|…|g" -e "s|$src|…|g"; }
# Compares what a command prints for the source and for the restored copy of a path.
same() {
    local what=$1 path=$2
    shift 2
    local before after
    before=$("$@" "$src/$path" 2>&1 | shown)
    after=$("$@" "$dst$src/$path" 2>&1 | shown)
    if [ "$before" == "$after" ]; then
        row "$what" "kept"
    else
        row "$what" "NOT kept: \`${before//$'\n'/ }\` came back as \`${after//$'\n'/ }\`"
    fi
}

# The tree.
mkdir -p "$src/home/alice/.ssh" "$src/home/alice/dated" "$src/empty" "$src/links" "$src/special"
echo key > "$src/home/alice/.ssh/id"
chown -R 4242:4243 "$src/home/alice"
chmod 0700 "$src/home/alice/.ssh"
chmod 0750 "$src/home/alice"
echo old > "$src/home/alice/dated/file"
touch -d '2001-02-03 04:05:06.123456789' "$src/home/alice/dated"
echo one > "$src/links/a"
ln "$src/links/a" "$src/links/b"
echo attrs > "$src/attrs"
mkdir "$src/attr-folder"
xattr_ok=0
if have setfattr && setfattr -n user.note -v hello "$src/attrs" 2> /dev/null; then
    setfattr -n user.note -v folder "$src/attr-folder" && xattr_ok=1
fi
echo acl > "$src/acl"
mkdir "$src/acl-folder"
acl_ok=0
if have setfacl && setfacl -m u:4242:r--,g::r--,m::r-- "$src/acl" 2> /dev/null; then
    setfacl -d -m u:4242:rwx "$src/acl-folder" && acl_ok=1
fi
cp /bin/true "$src/captool"
cap_ok=0
have setcap && setcap cap_net_raw+ep "$src/captool" 2> /dev/null && cap_ok=1
mkfifo "$src/special/fifo"
mknod "$src/special/null" c 1 3
mknod "$src/special/loop" b 7 200
sock_ok=0
if have python3; then
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' \
        "$src/special/socket" && sock_ok=1
fi
echo flagged > "$src/flagged"
flags_ok=0
have chattr && chattr +a "$src/flagged" 2> /dev/null && flags_ok=1
echo read > "$src/atime"
touch -a -d '2001-01-01 00:00:00' "$src/atime"
atime_before=$(stat -c %X "$src/atime")

# The runs.
"$cli" backup --to "$work/out" --name set "$src" > "$work/backup.out" 2>&1
backup_code=$?
atime_after=$(stat -c %X "$src/atime")
"$cli" restore "$work/out/set.tkw" --under "$dst" --all > "$work/restore.out" 2>&1
restore_code=$?

owner_mode() { stat -c '%u:%g %a' "$1"; }
mtime() { stat -c '%y' "$1"; }
kind() { stat -c '%F %t:%T' "$1"; }
same "Folder owner and mode (/home/alice)" home/alice owner_mode
same "Folder owner and mode (.ssh 0700)" home/alice/.ssh owner_mode
same "Folder mtime" home/alice/dated mtime
if [ -d "$dst$src/empty" ]; then row "Empty folder" "kept"; else row "Empty folder" "NOT kept"; fi
if [ "$(stat -c %i "$dst$src/links/a" 2> /dev/null)" == "$(stat -c %i "$dst$src/links/b" 2> /dev/null)" ]; then
    row "Hard links" "kept"
else
    row "Hard links" "NOT kept: two separate files"
fi
if [ $xattr_ok -eq 1 ]; then
    same "\`user.*\` xattrs (file)" attrs getfattr --absolute-names -d -m 'user\.'
    same "\`user.*\` xattrs (folder)" attr-folder getfattr --absolute-names -d -m 'user\.'
else
    row "\`user.*\` xattrs" "skipped: no setfattr, or this file system holds no user.* attributes"
fi
acl_of() { getfacl -cp "$1" | sort; }
if [ $acl_ok -eq 1 ]; then
    same "POSIX ACL (access)" acl acl_of
    same "POSIX ACL (default, folder)" acl-folder acl_of
else
    row "POSIX ACLs" "skipped: no setfacl, or this file system holds no ACLs"
fi
cap_of() { getcap "$1" | awk '{ print $2 }'; }
if [ $cap_ok -eq 1 ]; then
    same "\`security.capability\`" captool cap_of
else
    row "\`security.capability\`" "skipped: no setcap, or this file system holds no capabilities"
fi
same "FIFO" special/fifo kind
same "Character device" special/null kind
same "Block device" special/loop kind
if [ $sock_ok -eq 1 ]; then
    if grep -q 'socket' "$work/backup.out" && ! grep -q 'special/socket.*cannot be accessed' "$work/backup.out"; then
        row "Socket" "noted (backup exit $backup_code)"
    else
        row "Socket" "NOT noted as a socket: $(grep -h 'special/socket' "$work/backup.out" | head -1)"
    fi
else
    row "Socket" "skipped: no python3 to make one"
fi
if [ "$atime_before" == "$atime_after" ]; then
    row "Source atime after a backup" "kept"
else
    row "Source atime after a backup" "NOT kept: changed by the backup"
fi
flags_of() { lsattr -d "$1" | awk '{ print $1 }'; }
if [ $flags_ok -eq 1 ]; then
    same "chattr \`+a\`" flagged flags_of
else
    row "chattr flags" "skipped: this file system holds no chattr flags"
fi

echo "Tarnwick at $(git -C "$(dirname "$0")" rev-parse --short HEAD 2> /dev/null || echo '?'), on $(stat -f -c %T "$work"), kernel $(uname -r); backup exit $backup_code, restore exit $restore_code"
echo
echo "| Property | Tarnwick |"
echo "|---|---|"
printf '%s\n' "${rows[@]}"
if [ "${FIDELITY_CHECK:-0}" == 1 ]; then
    lost=$(printf '%s\n' "${rows[@]}" | grep 'NOT kept\|NOT noted' |
        grep -Ev "^\| (${FIDELITY_KNOWN_GAPS:-\$^})")
    if [ -n "$lost" ]; then
        echo
        echo "Not kept, and not a known gap:"
        echo "$lost"
        exit 1
    fi
fi
exit 0
