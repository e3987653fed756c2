#!/usr/bin/env python3
"""The score guide's examples of directives, and the sample scores that hold
directive lines, play as the guide says they may: no problem in their
directives or their voices as they play, notes in every pass, a #loop
reached on the first pass, and bgm exports them.

An example is an indented block of the guide's Directives section that
begins with the tempo line.

usage: guide_examples.py GUIDE DIRECTED_SCORE_DUMP BGM WORK_DIR SCORE...
"""
import os
import re
import subprocess
import sys


def examples(guide):
    """The indented blocks of the Directives section that begin with a number."""
    text = open(guide, encoding="utf-8").read()
    section = re.search(r"^## Directives\n(.*?)^## ", text, re.S | re.M).group(1)
    found, block = [], []
    for line in section.split("\n") + [""]:
        if line.startswith("    ") or (block and line == ""):
            block.append(line[4:])
            continue
        while block and block[-1] == "":
            block.pop()
        if block and re.fullmatch(r"-?\d+", block[0]):
            found.append("\n".join(block) + "\n")
        block = []
    return found


def check(dump, bgm, work, name, path):
    failures = []
    run = subprocess.run([dump, path], capture_output=True, text=True)
    for line in run.stdout.splitlines():
        if line.startswith("problem"):
            failures.append(f"{name}: {line}")
    if run.returncode not in (0, 1) or not run.stdout.startswith("speed "):
        failures.append(f"{name}: directed_score_dump ended with {run.returncode}: {run.stderr.strip()}")
        return failures
    passes = re.findall(r"^pass (\w+) length (\d+)( loop \d+)?$", run.stdout, re.M)
    notes = run.stdout.count(" note ")
    if notes == 0 or not passes or int(passes[0][1]) == 0:
        failures.append(f"{name}: plays nothing")
    if "\n#loop" in open(path, encoding="utf-8").read() and (len(passes) != 2 or not passes[0][2]):
        failures.append(f"{name}: the first pass does not reach its #loop")
    out = os.path.join(work, "example.mid")
    export = subprocess.run([bgm, "export", path, "-o", out], capture_output=True, text=True)
    if export.returncode != 0:
        failures.append(f"{name}: bgm export ended with {export.returncode}")
    return failures


def main():
    guide, dump, bgm, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    failures, checked = [], 0
    found = examples(guide)
    if not found:
        failures.append("the guide's Directives section shows no example score")
    for number, example in enumerate(found, 1):
        path = os.path.join(work, f"example{number}.txt")
        with open(path, "w", encoding="utf-8") as f:
            f.write(example)
        failures += check(dump, bgm, work, f"example {number} of the guide", path)
        checked += 1
    for score in sys.argv[5:]:
        if any(line.lstrip(" \t").startswith("#") for line in open(score, encoding="utf-8")):
            failures += check(dump, bgm, work, os.path.basename(score), score)
            checked += 1
    for failure in failures:
        print("FAIL", failure)
    print(f"{checked} scores, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
