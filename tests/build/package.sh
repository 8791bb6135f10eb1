#!/usr/bin/env bash
# The Debian package of this build (what `make deb` makes, from this build rather than a release
# build): its control fields and its file list, which must be what an install to /usr lays out and
# nothing outside /usr.
#   package.sh BUILD
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/tarnwick_*_amd64.deb 2> /dev/null) || fail "no tarnwick_<version>_amd64.deb"
version=$(env -i "$build/bin/tarnwick-cli" --version | sed 's/^Tarnwick, Version //')
[[ $deb == */tarnwick_${version}.*_amd64.deb ]] || fail "$deb does not carry the version $version"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarnwick ] || fail "Package: $(field Package)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "no Maintainer or Description"
depends=$(field Depends)
for library in pkexec libqt6core6 libqt6widgets6 libzstd1 libxxhash0 libc6; do
    grep -qE "(^|, )$library( |,|$)" <<< "$depends" || fail "Depends does not name $library: $depends"
done
grep -qE 'xchm|kchmviewer' <<< "$(field Recommends)" || fail "no CHM viewer recommended"

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | grep -v '/$' | sort > "$work/files"
sed 's/^ *//' > "$work/expected" <<'LIST'
    /usr/bin/tarnwick
    /usr/bin/tarnwick-cli
    /usr/lib/tarnwick/tarnwick
    /usr/lib/tarnwick/tarnwick-cli
    /usr/lib/tarnwick/tarnwick-launch
    /usr/share/applications/tarnwick.desktop
    /usr/share/bash-completion/completions/tarnwick-cli
    /usr/share/doc/tarnwick/changelog.gz
    /usr/share/doc/tarnwick/copyright
    /usr/share/metainfo/com.quorvane.tarnwick.metainfo.xml
    /usr/share/mime/packages/tarnwick.xml
    /usr/share/polkit-1/actions/com.quorvane.tarnwick.policy
    /usr/share/tarnwick/screenshots/main-window.png
LIST
for size in 16 24 32 48 64 128 256; do
    echo "/usr/share/icons/hicolor/${size}x${size}/apps/tarnwick.png"
    echo "/usr/share/icons/hicolor/${size}x${size}/mimetypes/application-x-tarnwick-backup.png"
done >> "$work/expected"
[ ! -e "$build/bin/help.chm" ] || echo /usr/lib/tarnwick/help.chm >> "$work/expected"
for page in tarnwick.1.gz tarnwick-cli.1.gz; do
    [ ! -e "$build/resources/man/$page" ] || echo "/usr/share/man/man1/$page" >> "$work/expected"
done
sort -o "$work/expected" "$work/expected"
diff "$work/expected" "$work/files" || fail "the package's files differ from the expected (< expected, > packaged)"

# The installed program is found where the desktop entry and the polkit action say.
dpkg-deb -x "$deb" "$work/root"
grep -qx 'Exec="/usr/lib/tarnwick/tarnwick-launch" %f' "$work/root/usr/share/applications/tarnwick.desktop" ||
    fail "the desktop entry does not start the installed launcher"
[ "$(readlink "$work/root/usr/bin/tarnwick-cli")" = ../lib/tarnwick/tarnwick-cli ] ||
    fail "/usr/bin/tarnwick-cli does not lead to the program"
echo ok
