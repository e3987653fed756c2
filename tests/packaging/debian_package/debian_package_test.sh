#!/usr/bin/env bash
# Builds the Debian packages and checks them without changing the machine:
# each holds its own files (the runtime package the shared library alone),
# the Depends of the runtime package and of bgm name the package of every
# library they link and of the FluidSynth that the synthesizer loads, and no
# development package, apt-get resolves all three,
# and their contents, unpacked into a folder of their own, build and run
# programs in C++ and C through the CMake package and pkg-config.
#   debian_package_test.sh BUILD_DIR SOURCE_DIR CXX CC WORK_DIR
# Exits 77 (skipped) where there is no cpack, dpkg-deb or apt-get.
set -euo pipefail
build=$1 source=$2 cxx=$3 cc=$4 work=$5
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg-query apt-get objdump; do
    if ! command -v "$tool" >/dev/null; then
        echo "skipped: no $tool here, so no Debian package to build or check"
        exit 77
    fi
done
rm -rf "$work"
mkdir -p "$work"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" || {
    cat "$work/cpack.log"
    exit 1
}
package() {
    local found=("$work"/package/"$1"_*.deb)
    [[ ${#found[@]} -eq 1 && -f "${found[0]}" ]] || { echo "cpack made no single $1_*.deb"; ls "$work/package"; exit 1; }
    echo "${found[0]}"
}
runtime=$(package libmusic0)
development=$(package libmusic0-dev)
tool=$(package bgm)
for deb in "$runtime" "$development" "$tool"; do
    dpkg-deb --info "$deb"
done

# What each package holds, and that the runtime package holds nothing else.
holds() {
    local deb=$1 contents
    shift
    contents=$(dpkg-deb --contents "$deb")
    for file in "$@"; do
        grep -q " \./$file\( -> .*\)\?$" <<<"$contents" || { echo "$(basename "$deb") holds no /$file"; exit 1; }
    done
}
holds "$runtime" usr/lib/libmusic.so.0 usr/lib/libmusic.so.0.1.0
holds "$development" usr/include/music.h usr/include/music_c.h usr/include/musiclib/export.h usr/lib/libmusic.so \
      usr/lib/libmusic.a usr/lib/cmake/music/musicConfig.cmake usr/lib/pkgconfig/music.pc usr/lib/pkgconfig/music-static.pc
holds "$tool" usr/bin/bgm
others=$(dpkg-deb --contents "$runtime" | awk '$1 !~ /^d/ {print $6}' | grep -v '^\./usr/lib/libmusic\.so\.0' || true)
[[ -z "$others" ]] || { echo "the runtime package holds more than the shared library: $others"; exit 1; }
dpkg-deb --info "$runtime" shlibs | grep -q "^libmusic 0 libmusic0" ||
    { echo "the runtime package gives no shlibs entry for libmusic.so.0"; exit 1; }
dpkg-deb --field "$development" Depends | grep -q "^libmusic0 (= 0.1.0)$" ||
    { echo "the development package does not depend on its runtime package alone: $(dpkg-deb --field "$development" Depends)"; exit 1; }

root="$work/root"
for deb in "$runtime" "$development" "$tool"; do
    dpkg-deb -x "$deb" "$root"
done

# FluidSynth is loaded by the synthesizer, not linked, so no NEEDED line
# names it: the packages that hold the synthesizer depend on its runtime
# package all the same.
fluidsynth=$(sed -n 's/^MUSIC_FLUIDSYNTH_RUNTIME_FILE:INTERNAL=//p' "$build/CMakeCache.txt")
fluidsynth_owner=""
if [[ -n "$fluidsynth" ]]; then
    fluidsynth_owner=$(dpkg-query -S "$fluidsynth" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -z "$fluidsynth_owner" ]] &&
        fluidsynth_owner=$(dpkg-query -S "$(readlink -f "$fluidsynth")" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -n "$fluidsynth_owner" ]] || { echo "no Debian package holds $fluidsynth"; exit 1; }
fi

# Every shared library that a binary names comes from a package named in its
# package's Depends (the libraries those load are their packages' business),
# and so does the FluidSynth it loads; no development package is named there.
check_depends() {
    local deb=$1 binary=$2
    local depends loaded library owner
    depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//')
    if grep -q -- '-dev$' <<<"$depends"; then
        echo "$(basename "$deb") depends on a development package: $(grep -- '-dev$' <<<"$depends" | tr '\n' ' ')"
        exit 1
    fi
    loaded=$(LD_LIBRARY_PATH="$root/usr/lib" ldd "$binary")
    for needed in $(objdump -p "$binary" | awk '$1 == "NEEDED" {print $2}'); do
        # "NAME => PATH (address)", or "PATH (address)" for the dynamic loader.
        library=$(awk -v name="$needed" '$1 == name && $3 ~ /^\// {print $3}
                                         $1 ~ /^\// && substr($1, length($1) - length(name)) == "/" name {print $1}' \
                  <<<"$loaded" | head -1)
        [[ -n "$library" ]] || { echo "$binary needs $needed, which is not found"; exit 1; }
        [[ "$library" == "$root"/* ]] && continue  # the package's own
        owner=$(dpkg-query -S "$(readlink -f "$library")" 2>/dev/null | head -1 | cut -d: -f1) || true
        [[ -z "$owner" ]] && owner=$(dpkg-query -S "$library" 2>/dev/null | head -1 | cut -d: -f1) || true
        [[ -n "$owner" ]] || { echo "no Debian package holds $library"; exit 1; }
        grep -Fxq "$owner" <<<"$depends" || { echo "$(basename "$deb") does not depend on $owner, which holds $library"; exit 1; }
    done
    if [[ -n "$fluidsynth_owner" ]] && ! grep -Fxq "$fluidsynth_owner" <<<"$depends"; then
        echo "$(basename "$deb") does not depend on $fluidsynth_owner, which holds $fluidsynth, the synthesizer's"
        exit 1
    fi
}
check_depends "$runtime" "$root/usr/lib/libmusic.so.0.1.0"
check_depends "$tool" "$root/usr/bin/bgm"

# Resolves against the packages this machine knows, installing nothing.
apt-get install --simulate --no-install-recommends "$runtime" "$development" "$tool" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"
    exit 1
}
for name in libmusic0 libmusic0-dev bgm; do
    grep -q "^Inst $name " "$work/apt.log" || { cat "$work/apt.log"; echo "apt-get would not install $name"; exit 1; }
done

"$root/usr/bin/bgm" ports >/dev/null
# The shared library's form in C++ and C; the static one's is the installation test's.
cmake -DSOURCE="$source/tests/packaging/installed_consumer" -DPREFIX="$root/usr" -DLIBDIR=lib -DBINARY="$work/consumer" \
      -DCXX="$cxx" -DCC="$cc" -DFORMS=default -P "$source/tests/packaging/installed_consumer/build_and_run.cmake"
echo "the packages build and run programs that record notes"
