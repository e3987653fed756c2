#!/usr/bin/env bash
# Builds the Debian package and checks it without changing the machine: its
# dependencies name the package of every library bgm links and of the
# FluidSynth that the synthesizer loads, apt-get
# resolves them, and its contents, unpacked into a folder of their own, build
# and run a program through both the CMake package and pkg-config.
#   debian_package_test.sh BUILD_DIR SOURCE_DIR CXX WORK_DIR
# Exits 77 (skipped) where there is no cpack, dpkg-deb or apt-get.
set -euo pipefail
build=$1 source=$2 cxx=$3 work=$4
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
packages=("$work"/package/music_*.deb)
deb=${packages[0]}
[[ ${#packages[@]} -eq 1 && -f "$deb" ]] || { echo "cpack made no single music_*.deb"; exit 1; }
dpkg-deb --info "$deb"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for file in usr/include/music.h usr/lib/libmusic.a usr/lib/cmake/music/musicConfig.cmake usr/lib/pkgconfig/music.pc \
            usr/bin/bgm; do
    [[ -e "$root/$file" ]] || { echo "the package holds no /$file"; exit 1; }
done

# Every shared library that bgm names comes from a package named in
# Depends (the libraries those load are their packages' business).
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/^ *//; s/ *$//')
loaded=$(ldd "$root/usr/bin/bgm")
for needed in $(objdump -p "$root/usr/bin/bgm" | awk '$1 == "NEEDED" {print $2}'); do
    library=$(awk -v name="$needed" '$1 == name && $3 ~ /^\// {print $3}' <<<"$loaded")
    [[ -n "$library" ]] || { echo "bgm needs $needed, which is not found"; exit 1; }
    owner=$(dpkg-query -S "$(readlink -f "$library")" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -z "$owner" ]] && owner=$(dpkg-query -S "$library" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -n "$owner" ]] || { echo "no Debian package holds $library"; exit 1; }
    grep -Fxq "$owner" <<<"$depends" || { echo "Depends does not name $owner, which holds $library"; exit 1; }
done

# FluidSynth is loaded by the synthesizer, not linked, so no NEEDED line
# names it: Depends must name its runtime package all the same.
fluidsynth=$(sed -n 's/^MUSIC_FLUIDSYNTH_RUNTIME_FILE:INTERNAL=//p' "$build/CMakeCache.txt")
if [[ -n "$fluidsynth" ]]; then
    owner=$(dpkg-query -S "$fluidsynth" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -z "$owner" ]] && owner=$(dpkg-query -S "$(readlink -f "$fluidsynth")" 2>/dev/null | head -1 | cut -d: -f1) || true
    [[ -n "$owner" ]] || { echo "no Debian package holds $fluidsynth"; exit 1; }
    grep -Fxq "$owner" <<<"$depends" || { echo "Depends does not name $owner, which holds $fluidsynth, the synthesizer's"; exit 1; }
    if grep -Fxq libfluidsynth-dev <<<"$depends"; then
        echo "Depends names FluidSynth's development files, which nothing links"
        exit 1
    fi
fi

# Resolves against the packages this machine knows, installing nothing.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || {
    cat "$work/apt.log"
    exit 1
}
grep -q "^Inst music " "$work/apt.log" || { cat "$work/apt.log"; echo "apt-get would not install music"; exit 1; }

"$root/usr/bin/bgm" ports >/dev/null
cmake -DSOURCE="$source/tests/packaging/installed_consumer" -DPREFIX="$root/usr" -DLIBDIR=lib -DBINARY="$work/consumer" \
      -DCXX="$cxx" -P "$source/tests/packaging/installed_consumer/build_and_run.cmake"
echo "the package builds and runs a program that records notes"
