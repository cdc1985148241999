#!/usr/bin/env bash
# Installs the build into a fresh prefix and uses it as a user would, in a clean environment
# (no LD_LIBRARY_PATH, no build folder on any path): the programs start from the prefix, and an
# application builds against the installed headers and pkg-config file and runs.
# Usage: check_install.sh BUILD_DIR CMAKE C_COMPILER [SANITIZERS]
set -euo pipefail
build=$1 cmake=$2 cc=$3
sanitize=()  # a sanitized library needs its runtime in the application too
[[ -n "${4:-}" ]] && sanitize=("-fsanitize=$4")
prefix=$(mktemp -d)
stage=$(mktemp -d)
trap 'rm -rf "$prefix" "$stage"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

# The udev rule: under a prefix of one's own it stays in the prefix (no root needed); for the
# system prefixes it goes where udev reads it, /usr/lib/udev/rules.d (here under DESTDIR).
rule=lib/udev/rules.d/70-vexacap.rules
[[ -f "$prefix/$rule" ]] || { echo "the udev rule is not at $prefix/$rule" >&2; exit 1; }
for system_prefix in /usr /usr/local; do
  DESTDIR="$stage" "$cmake" --install "$build" --prefix "$system_prefix" >/dev/null
  found=$(cd "$stage" && find . -name 70-vexacap.rules)
  [[ "$found" == "./usr/$rule" ]] || { echo "prefix $system_prefix: the udev rule went to: $found" >&2; exit 1; }
  rm -rf "${stage:?}"/*
done
clean=(env -i "PATH=/usr/bin:/bin" "HOME=$prefix")

"${clean[@]}" "$prefix/bin/vexacap" --help >/dev/null
models=$("${clean[@]}" "$prefix/bin/vexasim-run" --list-models)
[[ "$models" == "INDEX  MODEL"* ]] || { echo "vexasim-run --list-models printed: $models" >&2; exit 1; }
if [[ -x "$prefix/bin/lumaview" ]]; then
  # Its help and its word on a missing display come without a display, before Qt starts.
  help=$("${clean[@]}" "$prefix/bin/lumaview" --help)
  [[ "$help" == "usage: lumaview"* ]] || { echo "lumaview --help printed: $help" >&2; exit 1; }
  if why=$("${clean[@]}" "$prefix/bin/lumaview" 2>&1); then
    echo "lumaview without a display exited 0: $why" >&2
    exit 1
  fi
  [[ "$why" == "lumaview: no display"* ]] || { echo "lumaview without a display: $why" >&2; exit 1; }
fi
# A manual page for each program, which man reads from the prefix, and the bash completion.
for program in "$prefix"/bin/*; do
  page="$prefix/share/man/man1/$(basename "$program").1"
  [[ -f "$page" ]] || { echo "$program: no manual page $page" >&2; exit 1; }
  if command -v man >/dev/null; then
    text=$("${clean[@]}" MANWIDTH=80 man -l "$page" 2>/dev/null)
    [[ "$text" == *NAME*"$(basename "$program")"* ]] || { echo "man -l $page printed: $text" >&2; exit 1; }
  fi
done
completion="$prefix/share/bash-completion/completions/vexacap"
[[ -f "$completion" ]] || { echo "no bash completion at $completion" >&2; exit 1; }
offered=$("${clean[@]}" bash -c 'source "$1" && COMP_WORDS=(vexacap "") COMP_CWORD=1 &&
  _vexacap && echo "${COMPREPLY[*]}"' - "$completion")
[[ " $offered " == *" capture "*" set "* ]] || { echo "the installed completion offers: $offered" >&2; exit 1; }

for program in "$prefix"/bin/*; do
  # Each finds the prefix's own library from where it lies, and every other library it needs.
  if [[ "$(readelf -d "$program")" != *'$ORIGIN/../lib'* ]]; then
    echo "$program: no run path to the prefix's library folder" >&2
    exit 1
  fi
  libraries=$("${clean[@]}" ldd "$program")
  if [[ "$libraries" == *"not found"* ]]; then
    echo "$program: a library is not found from the prefix: $libraries" >&2
    exit 1
  fi
  while read -r line; do
    [[ "$line" != *libVexaCap* || "$line" == *"=> $prefix/"* ]] && continue
    echo "$program: takes libVexaCap from outside the prefix: $line" >&2
    exit 1
  done <<<"$libraries"
done

# An application of the installed kit, through pkg-config.
libdir=$(dirname "$(find "$prefix" -name vexacap.pc)")
cat >"$prefix/app.c" <<'C'
#include <VexaCap.h>
#include <vexacap_identity.h>
#include <stdio.h>
int main(void) {
    int major = 0, minor = 0, count = -1;
    CameraGetVersion(&major, &minor);
    CameraGetCount(&count); /* no configuration file here: 0 cameras */
    printf("%d.%d %d %s\n", major, minor, count, vexacap_color_mode_name(VEXACAP_COLOR_GBRG));
    return 0;
}
C
read -r -a flags <<<"$(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs vexacap)"
"$cc" -std=c99 "${sanitize[@]}" "$prefix/app.c" -o "$prefix/app" "${flags[@]}" \
  "-Wl,-rpath,$(dirname "$libdir")"
output=$("${clean[@]}" "VEXAUSB_CONF=$prefix/none.conf" "$prefix/app" 2>/dev/null)
[[ "$output" == "2019.1015 0 GBRG" ]] || { echo "installed application printed: $output" >&2; exit 1; }
# The same application through the CMake package.
mkdir -p "$prefix/cmake-app"
cat >"$prefix/cmake-app/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(app C)
find_package(VexaCap REQUIRED)
add_executable(app ../app.c)
target_link_libraries(app PRIVATE VexaCap::VexaCap)
CMAKE
"$cmake" -S "$prefix/cmake-app" -B "$prefix/cmake-app/build" "-DCMAKE_PREFIX_PATH=$prefix" \
  "-DCMAKE_C_COMPILER=$cc" "-DCMAKE_C_FLAGS=${sanitize[*]}" >/dev/null
"$cmake" --build "$prefix/cmake-app/build" >/dev/null
output=$("${clean[@]}" "VEXAUSB_CONF=$prefix/none.conf" "$prefix/cmake-app/build/app" 2>/dev/null)
[[ "$output" == "2019.1015 0 GBRG" ]] || { echo "CMake-built application printed: $output" >&2; exit 1; }
# The Python module from the prefix, for Debian's interpreter (left out of sanitized builds).
module=$(find "$prefix" -name 'vexacap*.so' -print -quit)
if [[ -n "$module" ]]; then
  output=$("${clean[@]}" "PYTHONPATH=$(dirname "$module")" "VEXAUSB_CONF=$prefix/none.conf" \
    /usr/bin/python3 -c 'import vexacap; print(vexacap.__file__, len(vexacap.cameras()))' 2>/dev/null)
  [[ "$output" == "$prefix/"*" 0" ]] || { echo "python3 -c 'import vexacap' printed: $output" >&2; exit 1; }
elif compgen -G "$build/python/vexacap*.so" >/dev/null; then
  echo "the Python module was built but not installed" >&2
  exit 1
fi
# The GStreamer plugin from the prefix: it finds the prefix's library from its own folder.
plugin=$(find "$prefix" -name libgstvexacap.so -print -quit)
if [[ -n "$plugin" ]]; then
  if [[ "$("${clean[@]}" ldd "$plugin")" != *"libVexaCap.so.0 => $prefix/"* ]]; then
    echo "$plugin: does not take libVexaCap from the prefix: $("${clean[@]}" ldd "$plugin")" >&2
    exit 1
  fi
  if command -v gst-inspect-1.0 >/dev/null; then
    inspected=$("${clean[@]}" "GST_PLUGIN_PATH=$(dirname "$plugin")" "GST_PLUGIN_SYSTEM_PATH_1_0=" \
      "GST_REGISTRY=$prefix/gst-registry.bin" gst-inspect-1.0 vexacapsrc 2>&1) ||
      { echo "gst-inspect-1.0 vexacapsrc from the prefix failed: $inspected" >&2; exit 1; }
    [[ "$inspected" == *"$plugin"* ]] || { echo "gst-inspect-1.0 vexacapsrc: $inspected" >&2; exit 1; }
  fi
elif compgen -G "$build/gst/libgstvexacap.so" >/dev/null; then
  echo "the GStreamer plugin was built but not installed" >&2
  exit 1
fi
echo "installed kit works from $prefix"
