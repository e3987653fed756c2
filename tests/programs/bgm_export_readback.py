"""bgm export read back with mido, as another program reads it: every note at
the schedule's tick with its key, velocity and, unless --ring, its length;
the tempo, the loop markers and controller 111 where players look.

usage: bgm_export_readback.py BGM SCHEDULE_DUMP WORK_DIR SCORE...
MUSIC_RUN_PROGRAMS_WITH, when set, is the command that runs the two programs
(a cross build's emulator). Exits 77 (skipped) when mido is not installed."""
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
bgm, dump, work = sys.argv[1:4]
scores = sys.argv[4:]


def schedule(score, volume):
    lines = subprocess.run(run_with + [dump, score, str(volume)], check=True, capture_output=True, text=True).stdout.splitlines()
    _, speed, _, length = lines[0].split()
    notes = [tuple(int(x) for x in line.split()) for line in lines[1:]]
    return int(speed), int(length), notes


def read_back(path):
    """Per voice track: (tick, key, velocity, length or None) of each note-on."""
    midi = mido.MidiFile(path)
    tracks = []
    for track in midi.tracks:
        tick = 0
        events = []
        for message in track:
            tick += message.time
            events.append((tick, message))
        tracks.append(events)
    return midi, tracks


def notes_of(events):
    notes, open_notes = [], collections.defaultdict(collections.deque)
    for tick, m in events:
        if m.type == "note_on" and m.velocity > 0:
            open_notes[(m.channel, m.note)].append(len(notes))
            notes.append([tick, m.note, m.velocity, None])
        elif m.type == "note_off" or (m.type == "note_on" and m.velocity == 0):
            index = open_notes[(m.channel, m.note)].popleft()
            notes[index][3] = tick - notes[index][0]
    return [tuple(n) for n in notes]


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


modes = [
    ([], 79, 480, 1, False),
    (["--ring"], 79, 480, 1, True),
    (["--loops", "3", "--volume", "100"], 100, 480, 3, False),
    (["--resolution", "960", "--ring", "--loops", "2"], 79, 960, 2, True),
]
for score in scores:
    for options, volume, resolution, loops, ring in modes:
        name = f"{os.path.basename(score)} {' '.join(options)}"
        out = os.path.join(work, "readback.mid")
        subprocess.run(run_with + [bgm, "export", score, "-o", out] + options, check=True)
        speed, length, scheduled = schedule(score, volume)
        factor = resolution // 32
        midi, tracks = read_back(out)
        check(midi.type == 1, f"{name}: format {midi.type}")
        check(midi.ticks_per_beat == resolution, f"{name}: {midi.ticks_per_beat} ticks a beat")

        conductor = tracks[0]
        tempos = [m.tempo for _, m in conductor if m.type == "set_tempo"]
        check(tempos == [speed * 1000], f"{name}: tempo {tempos}, speed {speed}")
        markers = [(t, m.text) for t, m in conductor if m.type == "marker"]
        end = length * factor * loops
        check(markers == [(0, "loopStart"), (end, "loopEnd")], f"{name}: markers {markers}")
        for index, track in enumerate(tracks):
            check(track[-1][1].type == "end_of_track" and track[-1][0] == end, f"{name}: track {index} ends early")
        loop_start = [(t, m.value) for t, m in tracks[1] if m.type == "control_change" and m.control == 111]
        check(loop_start == [(0, 0)], f"{name}: controller 111 {loop_start}")

        expected = collections.defaultdict(list)
        for loop in range(loops):
            for voice, tick, step_length, key, velocity in scheduled:
                expected[voice].append(
                    ((loop * length + tick) * factor, key, velocity, None if ring else step_length * factor))
        for voice in range(2):
            found = notes_of(tracks[voice + 1]) if voice + 1 < len(tracks) else []
            check(sorted(found) == sorted(expected[voice]),
                  f"{name}: voice {voice + 1}: read back {sorted(found)[:6]}..., scheduled {sorted(expected[voice])[:6]}...")
        os.remove(out)

for failure in failures:
    print("FAIL", failure)
print(f"{len(scores) * len(modes)} exports read back, {len(failures)} failures")
sys.exit(1 if failures else 0)
