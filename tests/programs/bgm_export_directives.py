"""bgm export of a score with directives, read back with mido: an intro and a
#loop, a violin, a drum voice, a #tempo change and a voice whose notes end
with their steps (tests/programs/bgm_scores/intro_and_loop.txt). Programs and
channels, drums on channel 10, the tempo where it changes, the loop points at
the loop, --loops 2 as the intro and two loops, and each held note ended once.

usage: bgm_export_directives.py BGM WORK_DIR SCORE
MUSIC_RUN_PROGRAMS_WITH, when set, is the command that runs bgm (a cross
build's emulator). Exits 77 (skipped) when mido is not installed."""
import collections
import os
import shlex
import subprocess
import sys

try:
    import mido
except ImportError:
    print("python3-mido is not installed; skipped")
    sys.exit(77)

run_with = shlex.split(os.environ.get("MUSIC_RUN_PROGRAMS_WITH", ""))
bgm, work, score = sys.argv[1:4]
BEAT = 480
INTRO, LOOP = 2 * BEAT, 4 * BEAT

# Each voice's notes as (tick, key) in one pass from the top: the intro, then
# the loop; a later pass plays the loop's again.
INTRO_NOTES = [[(0, 60), (480, 62)], [(0, 36), (480, 42)], [(0, 55), (480, 55)]]
LOOP_NOTES = [[(0, 64), (480, 65), (960, 67), (1440, 69)], [(0, 36), (480, 36), (960, 38), (1440, 36)],
              [(0, 60), (960, 55)]]
LENGTHS = [[480] * 6, [480] * 6, [480, 480, 960, 960]]  # a pass's, from the top
CHANNELS = [0, 9, 2]
PROGRAMS = [40, None, 0]  # the violin; drums take none; the piano, asked for by no directive

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def absolute(track):
    tick, events = 0, []
    for message in track:
        tick += message.time
        events.append((tick, message))
    return events


def expected_notes(voice, loops):
    notes = [(tick, key) for tick, key in INTRO_NOTES[voice]]
    notes += [(INTRO + tick, key) for tick, key in LOOP_NOTES[voice]]
    for loop in range(1, loops):
        notes += [(INTRO + LOOP * loop + tick, key) for tick, key in LOOP_NOTES[voice]]
    return notes


for options, loops, ring in [([], 1, False), (["--loops", "2"], 2, False), (["--ring", "--loops", "2"], 2, True)]:
    name = " ".join(options) or "plain"
    out = os.path.join(work, "directives.mid")
    subprocess.run(run_with + [bgm, "export", score, "-o", out] + options, check=True, stderr=subprocess.DEVNULL)
    midi = mido.MidiFile(out)
    tracks = [absolute(track) for track in midi.tracks]
    end = INTRO + LOOP * loops
    check(len(tracks) == 4, f"{name}: {len(tracks)} tracks, not a tempo track and three voices")
    for index, track in enumerate(tracks):
        check(track[-1][1].type == "end_of_track" and track[-1][0] == end, f"{name}: track {index} ends at {track[-1][0]}")
    # The intro once and each loop at its tempo: 2 beats of 0.5 s, 4 of 0.4 s a loop.
    check(abs(midi.length - (1.0 + 1.6 * loops)) < 1e-6, f"{name}: {midi.length} s")

    conductor = tracks[0]
    tempos = [(t, m.tempo) for t, m in conductor if m.type == "set_tempo"]
    check(tempos == [(0, 500000), (INTRO, 400000)], f"{name}: tempos {tempos}")
    markers = [(t, m.text) for t, m in conductor if m.type == "marker"]
    check(markers == [(INTRO, "loopStart"), (end, "loopEnd")], f"{name}: markers {markers}")
    loop_start = [(t, m.value) for t, m in tracks[1] if m.type == "control_change" and m.control == 111]
    check(loop_start == [(INTRO, 0)], f"{name}: controller 111 {loop_start}")

    for voice in range(3):
        events = tracks[voice + 1]
        channel_messages = [(t, m) for t, m in events if not m.is_meta]
        channels = {m.channel for _, m in channel_messages if m.type != "control_change"}
        check(channels == {CHANNELS[voice]}, f"{name}: voice {voice + 1} on channels {channels}")
        programs = [(t, m.program) for t, m in channel_messages if m.type == "program_change"]
        expected_programs = [] if PROGRAMS[voice] is None else [(0, PROGRAMS[voice])] + [
            (INTRO + LOOP * loop, PROGRAMS[voice]) for loop in range(1, loops)]
        check(programs == expected_programs, f"{name}: voice {voice + 1} programs {programs}")
        first_note = next(i for i, (_, m) in enumerate(channel_messages) if m.type == "note_on")
        check(PROGRAMS[voice] is None or channel_messages[first_note - 1][1].type == "program_change",
              f"{name}: voice {voice + 1}'s program does not come before its first note")

        # Every note-off ends a note that sounds, once.
        open_notes, notes, stray = collections.defaultdict(list), [], 0
        for t, m in channel_messages:
            if m.type == "note_on" and m.velocity > 0:
                open_notes[m.note].append(len(notes))
                notes.append([t, m.note, None])
            elif m.type == "note_off" or (m.type == "note_on" and m.velocity == 0):
                if open_notes[m.note]:
                    index = open_notes[m.note].pop(0)
                    notes[index][2] = t - notes[index][0]
                else:
                    stray += 1
        check(stray == 0, f"{name}: voice {voice + 1} has {stray} note-offs that end no note")
        check([(t, k) for t, k, _ in notes] == expected_notes(voice, loops),
              f"{name}: voice {voice + 1} notes {[(t, k) for t, k, _ in notes]}")
        lengths = [length for _, _, length in notes]
        if not ring:
            expected = LENGTHS[voice] + LENGTHS[voice][len(INTRO_NOTES[voice]):] * (loops - 1)
        else:
            # Ringing, only the held voice's notes end: where the score ends them.
            expected = LENGTHS[voice] + LENGTHS[voice][len(INTRO_NOTES[voice]):] * (loops - 1) if voice == 2 else \
                [None] * len(notes)
        check(lengths == expected, f"{name}: voice {voice + 1} lengths {lengths}, not {expected}")
    os.remove(out)

for failure in failures:
    print("FAIL", failure)
print(f"3 exports read back, {len(failures)} failures")
sys.exit(1 if failures else 0)
