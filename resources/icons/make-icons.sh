#!/usr/bin/env bash
# Draws the toolbar images and the program's icon again into resources/icons, from MakeIcons.cpp.
# Run it after changing a drawing, look at the images, and commit them.
#   resources/icons/make-icons.sh [BUILD]
set -euo pipefail
icons=$(dirname "$(realpath "$0")")
source_dir=$(realpath "$icons/../..")
build=${1:-$source_dir/build-icons}
cmake -S "$source_dir" -B "$build" -DTARNWICK_ICON_TOOL=ON -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" --target make_icons -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
"$build/resources/icons/make_icons" "$icons"
"$build/resources/icons/make_icons" --application "$icons/application"
echo "drawn into $icons; look at them with git diff --stat and an image viewer before committing"
