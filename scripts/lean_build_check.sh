#!/usr/bin/env bash
# Builds the demonstration without FluidSynth and RtMidi into build-lean/ and
# checks what such a build promises: none of their libraries linked, the
# default output saying once that there is no synthesizer, an explicit `none`
# saying nothing, `file:` recording as in any build, and a program built
# against its installation linking none of those libraries either.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-lean
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMUSIC_WITH_FLUIDSYNTH=OFF -DMUSIC_WITH_RTMIDI=OFF \
    -DMUSIC_BUILD_DEMO=ON >/dev/null
cmake --build "$build_dir" -j2 --target try bgm >/dev/null
try="$PWD/$build_dir/try"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "lean build: $*" >&2; failed=1; }

linked=$(ldd "$try")
for library in libfluidsynth librtmidi libjack libSDL2 libX11 libwayland; do
    grep -q "$library" <<<"$linked" && fail "try links $library"
done
echo "lean build: try links $(wc -l <<<"$linked") libraries"

# The demonstration: a score name, two numbers, a key.
run_try() {
    (cd scores && printf 'twinkle\n1 2\nq' | env "$@" "$try" >"$work/stdout" 2>"$work/stderr") || fail "try failed with $*"
}
expected="music: default output (synth): this build has no synthesizer (built without FluidSynth); playing silently (output none)"
run_try -u BGM_OUTPUT
[[ "$(cat "$work/stderr")" == "$expected" ]] || fail "the default output said \"$(cat "$work/stderr")\", not \"$expected\""
run_try BGM_OUTPUT=none
[[ -s "$work/stderr" ]] && fail "BGM_OUTPUT=none said \"$(cat "$work/stderr")\""
run_try BGM_OUTPUT=port
grep -q "built without RtMidi" "$work/stderr" || fail "BGM_OUTPUT=port said \"$(cat "$work/stderr")\""
run_try BGM_OUTPUT="file:$work/out.mid"
[[ "$(head -c 4 "$work/out.mid" 2>/dev/null)" == MThd ]] || fail "file: wrote no MIDI file"
"$build_dir/bgm" ports >/dev/null || fail "bgm ports failed"
"$build_dir/bgm" export scores/twinkle.txt -o "$work/twinkle.mid" || fail "bgm export failed"
render_status=0
"$build_dir/bgm" render scores/twinkle.txt -o "$work/twinkle.wav" 2>"$work/stderr" || render_status=$?
[[ $render_status -eq 2 ]] && grep -q "render is not built in" "$work/stderr" ||
    fail "bgm render without FluidSynth exited $render_status saying \"$(cat "$work/stderr")\""

# Programs built against the lean installation, shared and static, link none
# of them either.
cmake -DSOURCE="$PWD/tests/packaging/installed_consumer" -DINSTALL="$build_dir" -DPREFIX="$work/prefix" -DLIBDIR=lib \
      -DBINARY="$work/consumer" -DCXX=c++ -DCC=cc -P tests/packaging/installed_consumer/build_and_run.cmake \
      >"$work/consumer.log" 2>&1 ||
    { cat "$work/consumer.log" >&2; fail "a program could not be built against the installation"; }
for app in "$work"/consumer/cmake*/app "$work"/consumer/cmake*/app_static "$work"/consumer/*app-music*; do
    linked=$(LD_LIBRARY_PATH="$work/prefix/lib" ldd "$app" 2>/dev/null) || fail "ldd cannot read $app"
    grep -q "not found" <<<"$linked" && fail "$(basename "$app") needs a library that is not found"
    grep -q libfluidsynth <<<"$linked" && fail "$(basename "$app") links libfluidsynth"
done

[[ $failed -eq 0 ]] && echo "lean build: passed"
exit $failed
