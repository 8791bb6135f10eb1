#!/usr/bin/env bash
# Installs the built tree into a temporary DESTDIR with the prefix /usr, as a package would, and
# checks what a desktop needs of it: the programs and their links, the help file, a valid desktop
# entry whose launcher asks pkexec for the installed program, the icon at each theme size, the
# polkit action, log files of a user going to the user's state folder, and an uninstall that
# leaves nothing behind. Nothing is built here: the test uses the build it belongs to.
set -euo pipefail
build=$1
source_dir=$2
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
chmod 755 "$work"
dest=$work/root
lib=$dest/usr/lib/tarnwick
fail() { echo "FAIL: $*" >&2; exit 1; }

# One component: its manifest is install_manifest_tarnwick.txt, so the manifest of a real
# `make install` from this build stays as it is.
DESTDIR=$dest cmake --install "$build" --prefix /usr --component tarnwick > "$work/install.log"
manifest=$build/install_manifest_tarnwick.txt

for program in tarnwick tarnwick-cli tarnwick-launch; do
    [ -f "$lib/$program" ] && [ -x "$lib/$program" ] || fail "$lib/$program is not an installed program"
done
for program in tarnwick tarnwick-cli; do
    link=$dest/usr/bin/$program
    [ -L "$link" ] || fail "$link is not a link"
    [ "$(readlink -f "$link")" = "$(readlink -f "$lib/$program")" ] || fail "$link points elsewhere"
done
[ ! -e "$build/bin/help.chm" ] || cmp -s "$build/bin/help.chm" "$lib/help.chm" ||
    fail "help.chm is not installed beside the program"
for page in tarnwick.1.gz tarnwick-cli.1.gz; do
    [ ! -e "$build/resources/man/$page" ] || cmp -s "$build/resources/man/$page" \
        "$dest/usr/share/man/man1/$page" || fail "the manual page $page is not installed"
done
cmp -s "$source_dir/resources/completion/tarnwick-cli.bash" \
    "$dest/usr/share/bash-completion/completions/tarnwick-cli" || fail "no bash completion for the tool"
# Both programs name the version of the about box, without a display and without root.
for program in tarnwick tarnwick-cli; do
    version=$(env -i PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 "$dest/usr/bin/$program" --version) ||
        fail "$program --version failed"
    [[ $version =~ ^Tarnwick,\ Version\ [0-9]+\.[0-9]+$ ]] || fail "$program --version says: $version"
done

desktop=$dest/usr/share/applications/tarnwick.desktop
desktop-file-validate "$desktop" > "$work/validate.log" 2>&1 || { cat "$work/validate.log" >&2; fail "invalid desktop entry"; }
grep -qx 'Exec="/usr/lib/tarnwick/tarnwick-launch" %f' "$desktop" || fail "Exec does not run the launcher"
grep -qx 'Icon=tarnwick' "$desktop" || fail "Icon is not tarnwick"
grep -qx 'MimeType=application/x-tarnwick-backup;' "$desktop" || fail "the entry does not open backup files"

# The type of backup files, by name and by the file header's first bytes, in a database of its own.
mime=$dest/usr/share/mime/packages/tarnwick.xml
xmllint --noout --nonet "$mime" || fail "the MIME type is not well-formed XML"
mkdir -p "$work/mime-data/mime/packages" "$work/typed"
cp "$mime" "$work/mime-data/mime/packages/"
XDG_DATA_DIRS=$work/mime-data update-mime-database "$work/mime-data/mime" > "$work/mime.log" 2>&1 || { cat "$work/mime.log" >&2; fail "update-mime-database refused the type"; }
[ ! -s "$work/mime.log" ] || { cat "$work/mime.log" >&2; fail "update-mime-database warned"; }
printf '\x89TKW\r\n\x1a\n\x02\x00' > "$work/typed/no-extension"
printf '\x89TKW' > "$work/typed/named.tkw"  # a header cut short: known by its name alone
for file in no-extension named.tkw; do
    type=$(XDG_DATA_DIRS=$work/mime-data gio info -a standard::content-type "$work/typed/$file" |
        sed -n 's/^ *standard::content-type: //p')
    [ "$type" = application/x-tarnwick-backup ] || fail "$file is of the type '$type'"
done

# PNG: the signature, then the IHDR chunk's width and height as 32-bit big-endian numbers.
png_size() {
    local bytes
    bytes=$(od -An -tu1 -N24 "$1" | tr -s ' \n' ' ')
    set -- $bytes
    [ "$1 $2 $3 $4 $5 $6 $7 $8" = "137 80 78 71 13 10 26 10" ] || { echo "not-png"; return; }
    echo "$(( (${17} << 24) + (${18} << 16) + (${19} << 8) + ${20} ))x$(( (${21} << 24) + (${22} << 16) + (${23} << 8) + ${24} ))"
}
for size in 16 24 32 48 64 128 256; do
    for icon in apps/tarnwick.png mimetypes/application-x-tarnwick-backup.png; do
        icon=$dest/usr/share/icons/hicolor/${size}x${size}/$icon
        [ -f "$icon" ] || fail "no icon $icon"
        [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon")"
    done
done

# What software centres read: valid AppStream metadata for the desktop entry, and its screenshot.
metainfo=$dest/usr/share/metainfo/com.quorvane.tarnwick.metainfo.xml
appstreamcli validate --no-net "$metainfo" > "$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "appstreamcli does not accept the metadata"; }
[ "$(xmllint --nonet --xpath 'string(/component/launchable)' "$metainfo")" = tarnwick.desktop ] ||
    fail "the metadata does not launch the desktop entry"
image=$(xmllint --nonet --xpath 'string(//screenshot/image)' "$metainfo")
[ "$(png_size "$dest/usr/share/tarnwick/screenshots/${image##*/}")" != not-png ] ||
    fail "the screenshot ${image##*/} is not shipped"

policy=$dest/usr/share/polkit-1/actions/com.quorvane.tarnwick.policy
xmllint --noout --nonet "$policy" || fail "the polkit action is not well-formed XML"
value() { xmllint --nonet --xpath "string($1)" "$policy"; }
action='/policyconfig/action[@id="com.quorvane.tarnwick.run"]'
[ "$(value "$action/annotate[@key='org.freedesktop.policykit.exec.path']")" = /usr/lib/tarnwick/tarnwick ] ||
    fail "exec.path is not the installed program"
[ "$(value "$action/annotate[@key='org.freedesktop.policykit.exec.allow_gui']")" = true ] ||
    fail "the action does not allow a GUI"
for who in allow_any allow_inactive allow_active; do
    [ "$(value "$action/defaults/$who")" = auth_admin ] || fail "$who is not auth_admin"
done

# Runs a command as a user who owns nothing of the installed tree (nobody when this test is root).
as_user() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups "$@"
    else
        "$@"
    fi
}
home=$work/home
mkdir -p "$home" "$work/fakebin" "$work/data"
touch "$home/.Xauthority"
# pkexec stand-in: records what it was asked to run and what it was given.
cat > "$work/fakebin/pkexec" <<'SCRIPT'
#!/bin/sh
{ printf '%s\n' "$@"; echo "DISPLAY=$DISPLAY"; echo "XAUTHORITY=$XAUTHORITY"; } > "$HOME/pkexec.out"
SCRIPT
chmod 755 "$work/fakebin/pkexec"
echo "some data" > "$work/data/file.txt"
[ "$(id -u)" -ne 0 ] || chown -R 65534:65534 "$home" "$work/data"

as_user env -i PATH="$work/fakebin:/usr/bin:/bin" HOME="$home" DISPLAY=:7 \
    "$lib/tarnwick-launch" /srv/backup.tkw
printf '%s\n' /usr/lib/tarnwick/tarnwick /srv/backup.tkw DISPLAY=:7 "XAUTHORITY=$home/.Xauthority" \
    > "$work/expected"
diff "$work/expected" "$home/pkexec.out" || fail "the launcher does not ask pkexec for the program"

# Where pkexec is missing or does not run the program, the program is started as the user (it says
# that it needs root) and the launcher's exit code tells what happened. The program is a stand-in
# that records its start and exits as the real one does without root (425, seen as 169).
sed "s|^program=.*|program='$work/fake-tarnwick'|" "$lib/tarnwick-launch" > "$work/launch"
cat > "$work/fake-tarnwick" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" > "$HOME/program.out"
exit 169
SCRIPT
mkdir -p "$work/bare"
ln -s "$(command -v id)" "$work/bare/id"
chmod 755 "$work/launch" "$work/fake-tarnwick"
launch_case() {  # WHAT PKEXEC-EXIT (none: no pkexec) EXPECTED-EXIT PROGRAM-STARTED-AS-USER
    local what=$1 pkexec_exit=$2 expected=$3 started=$4 path=$work/bare code=0
    rm -f "$home/program.out"
    if [ "$pkexec_exit" != none ]; then
        mkdir -p "$work/pk-$pkexec_exit"
        printf '#!/bin/sh\nexit %s\n' "$pkexec_exit" > "$work/pk-$pkexec_exit/pkexec"
        chmod 755 "$work/pk-$pkexec_exit/pkexec"
        path=$work/pk-$pkexec_exit:$path
    fi
    as_user env -i PATH="$path" HOME="$home" DISPLAY=:7 "$work/launch" /srv/backup.tkw || code=$?
    [ "$code" -eq "$expected" ] || fail "launcher, $what: exit $code, expected $expected"
    if [ "$started" = yes ]; then
        [ "$(cat "$home/program.out" 2> /dev/null)" = /srv/backup.tkw ] ||
            fail "launcher, $what: the program was not started as the user"
    else
        [ ! -e "$home/program.out" ] || fail "launcher, $what: the program was started as the user"
    fi
}
launch_case "no pkexec" none 169 yes
launch_case "password dialog dismissed" 126 126 yes
launch_case "pkexec cannot run it" 127 127 yes
launch_case "the program ran as root and ended" 0 0 no
launch_case "the program ran as root and failed" 3 3 no

# A user runs the installed command-line tool: the program's folder is not theirs to write.
[ "$(id -u)" -eq 0 ] || chmod 555 "$lib"
# (A sanitized build's leak report is not this test's business.)
as_user env -i PATH=/usr/bin:/bin HOME="$home" XDG_STATE_HOME="$home/state" ASAN_OPTIONS=detect_leaks=0 \
    "$dest/usr/bin/tarnwick-cli" backup --to "$home/out" --name set "$work/data/file.txt" \
    > "$work/cli.log" 2>&1 || { cat "$work/cli.log" >&2; fail "tarnwick-cli failed as a user"; }
chmod 755 "$lib"
! grep -q "log file" "$work/cli.log" || { cat "$work/cli.log" >&2; fail "the log file was not written"; }
ls "$home/state/Tarnwick/logs/"*" Tarnwick Log.txt" > /dev/null 2>&1 ||
    fail "no log file in the user's state folder"
[ ! -e "$lib/logs" ] || fail "a log folder was made beside the installed program"

DESTDIR=$dest cmake -DMANIFEST="$manifest" -P "$source_dir/cmake/Uninstall.cmake" > "$work/uninstall.log"
left=$(find "$dest" ! -type d)
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -e "$lib" ] || fail "uninstall left the program's folder"
echo "ok"
