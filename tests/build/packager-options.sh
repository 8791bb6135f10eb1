#!/usr/bin/env bash
# What a packager's configuration asks for, configured (not built) in fresh folders:
# - BUILD_TESTING=OFF needs neither GoogleTest nor Google Benchmark (both are hidden from CMake);
# - without the window only tarnwick-cli is built, linked to Qt Core and nothing else of Qt;
# - without chmcmd the help file is left out and the configuration says so, unless asked for;
# - the install paths follow the prefix, and the polkit action goes where polkit looks.
#   packager-options.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {  # FOLDER OPTIONS...: configures, the output in FOLDER.log
    local folder=$work/$1
    shift
    cmake -S "$source_dir" -B "$folder" -DCMAKE_BUILD_TYPE=Release "$@" > "$folder.log" 2>&1
}
no_test_libraries=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

configure untested -DBUILD_TESTING=OFF "${no_test_libraries[@]}" ||
    { cat "$work/untested.log" >&2; fail "BUILD_TESTING=OFF still needs GoogleTest or Google Benchmark"; }
! configure tested "${no_test_libraries[@]}" || fail "the tests were configured without GoogleTest"

configure cli -DBUILD_TESTING=OFF -DTARNWICK_BUILD_GUI=OFF ||
    { cat "$work/cli.log" >&2; fail "a configuration without the window failed"; }
targets=$(cmake --build "$work/cli" --target help | sed -n 's/^\.\.\. \([a-z_-]*\).*/\1/p')
grep -qx tarnwick-cli <<< "$targets" || fail "no tarnwick-cli without the window"
! grep -qx tarnwick <<< "$targets" || fail "the window is built without TARNWICK_BUILD_GUI"
link=$work/cli/cli/CMakeFiles/tarnwick-cli.dir/link.txt
grep -q 'Qt6Core' "$link" || fail "tarnwick-cli is not linked to Qt Core"
! grep -qE 'Qt6(Gui|Widgets|Network|Test)' "$link" || fail "tarnwick-cli is linked to more of Qt: $(cat "$link")"

# chmcmd hidden (CMake looks in the system's folders whatever PATH says, so those are ignored and
# the tools the configuration needs named): the help is left out with a word, or refused when it
# was asked for.
without_system_tools=(-DCMAKE_IGNORE_PATH="/usr/local/bin;/usr/bin;/bin;/usr/sbin;/sbin"
    -DCMAKE_CXX_COMPILER="$(command -v c++)" -DCMAKE_MAKE_PROGRAM="$(command -v make)"
    -DPKG_CONFIG_EXECUTABLE="$(command -v pkg-config)" -DTARNWICK_MANUALS=OFF -DBUILD_TESTING=OFF)
configure nohelp "${without_system_tools[@]}" ||
    { cat "$work/nohelp.log" >&2; fail "a configuration without chmcmd failed"; }
grep -q 'chmcmd (package fp-utils) was not found: help.chm is not built' "$work/nohelp.log" ||
    fail "the configuration does not say that help.chm is left out"
! configure helpasked "${without_system_tools[@]}" -DTARNWICK_HELP=ON ||
    fail "TARNWICK_HELP=ON was configured without chmcmd"

# The paths of an install to /usr and to /usr/local.
for prefix in /usr /usr/local; do
    folder=paths${prefix//\//-}
    configure "$folder" -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=$prefix > /dev/null ||
        { cat "$work/$folder.log" >&2; fail "a configuration for $prefix failed"; }
    polkit=$(sed -n 's/^TARNWICK_POLKIT_ACTIONS_DIR:PATH=//p' "$work/$folder/CMakeCache.txt")
    [ "$polkit" = /usr/share/polkit-1/actions ] || fail "the polkit action of $prefix goes to $polkit"
done
configure opt -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/opt/tarnwick > /dev/null
polkit=$(sed -n 's/^TARNWICK_POLKIT_ACTIONS_DIR:PATH=//p' "$work/opt/CMakeCache.txt")
[ "$polkit" = /opt/tarnwick/share/polkit-1/actions ] || fail "the polkit action of /opt goes to $polkit"
echo ok
