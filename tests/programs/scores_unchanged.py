#!/usr/bin/env python3
"""Every score of the project that holds no error plays and exports as it did
before the score directives came: its schedule (each note-on's voice, tick,
length, key and velocity) and its MIDI files, byte for byte, against the
digests recorded then in scores_unchanged.txt.

usage: scores_unchanged.py BGM SCHEDULE_DUMP SOURCE_DIR WORK_DIR [--record]
"""
import hashlib
import os
import subprocess
import sys

MANIFEST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scores_unchanged.txt")
# The score files of the project: samples, test fixtures, fuzz seeds.
FOLDERS = ["scores", "tests", "fuzz/seeds", "fuzz/regressions", "bench", "examples"]


def score_files(source):
    found = []
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in files:
                path = os.path.join(root, name)
                if name == "CMakeLists.txt" or not (name.endswith(".txt") or "/fuzz/" in path):
                    continue
                found.append(os.path.relpath(path, source))
    return sorted(found)


def digests(bgm, dump, path, work):
    out = os.path.join(work, "unchanged.mid")
    result = []
    for options in ([], ["--loops", "2", "--ring", "--volume", "100"]):
        if os.path.exists(out):
            os.remove(out)
        run = subprocess.run([bgm, "export", path, "-o", out] + options,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if run.returncode != 0:
            # Refused then (too long for a file, no time for the notes): refused still.
            result.append(f"refused:{run.returncode}")
            continue
        with open(out, "rb") as f:
            result.append(hashlib.sha256(f.read()).hexdigest())
    schedule = subprocess.run([dump, path, "79"], check=True, capture_output=True).stdout
    result.append(hashlib.sha256(schedule).hexdigest())
    return result


def main():
    bgm, dump, source, work = sys.argv[1:5]
    record = "--record" in sys.argv[5:]
    os.makedirs(work, exist_ok=True)
    if record:
        lines = []
        for path in score_files(source):
            full = os.path.join(source, path)
            errors = subprocess.run([bgm, "check", full], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode
            if errors != 0:
                continue
            lines.append(" ".join([path] + digests(bgm, dump, full, work)))
        with open(MANIFEST, "w") as f:
            f.write("# score  export  export --loops 2 --ring --volume 100  schedule at 79\n")
            f.write("\n".join(lines) + "\n")
        print(f"recorded {len(lines)} scores")
        return 0
    failures = 0
    count = 0
    with open(MANIFEST) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            path, *expected = line.split()
            count += 1
            got = digests(bgm, dump, os.path.join(source, path), work)
            for what, want, have in zip(["export", "export --loops 2 --ring", "schedule"], expected, got):
                if want != have:
                    print(f"{path}: {what} differs from before (was {want[:12]}, now {have[:12]})")
                    failures += 1
    print(f"{count} scores, {failures} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
