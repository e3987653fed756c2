#!/usr/bin/env python3
"""The shared library exports what the public headers declare, and nothing else.

    exported_api_test.py CLANG INCLUDE_DIR SHARED_LIBRARY NM

Every function that a header in INCLUDE_DIR declares and does not define
inline must be exported by the shared library, or a program linking it fails
to link (a declaration without MUSIC_API, or with no definition in the
library). Every function the library exports must be declared there: the
rest is hidden. The declarations are read by clang, which gives their
mangled names; the exports by nm. Exits 77 (skipped) without clang.
"""
import glob
import json
import os
import shutil
import subprocess
import sys

FUNCTION_KINDS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}
# The names that the declarations of the headers contain: namespace music,
# MusicPlayer, MusicList and music_* (all hold "usic"), BGM and key2num.
TOP_LEVEL_NAMES = ("usic", "BGM", "key2num")


def declared_functions(clang, include_dir):
    headers = ["music.h", "music_c.h"] + sorted(
        "music/" + os.path.basename(h) for h in glob.glob(os.path.join(include_dir, "music", "*.h")))
    unit = "".join('#include "%s"\n' % h for h in headers)
    found = {}

    def walk(node):
        if node.get("kind") in FUNCTION_KINDS and "mangledName" in node:
            has_body = any(child.get("kind") == "CompoundStmt" for child in node.get("inner", []))
            if not (has_body or node.get("explicitlyDefaulted") or node.get("explicitlyDeleted") or node.get("pure")
                    or node.get("isImplicit")):
                found[node["mangledName"]] = node.get("name", "")
        for child in node.get("inner", []):
            walk(child)

    decoder = json.JSONDecoder()
    for name in TOP_LEVEL_NAMES:
        dump = subprocess.run(
            [clang, "-std=c++20", "-I" + include_dir, "-fsyntax-only", "-x", "c++", "-", "-Xclang", "-ast-dump=json",
             "-Xclang", "-ast-dump-filter", "-Xclang", name],
            input=unit, capture_output=True, text=True, check=True).stdout
        # One JSON object a declaration, each on a line of its own (after
        # "Dumping NAME:", but for the first).
        dump = "\n" + dump
        at = 0
        while True:
            at = dump.find("\n{", at)
            if at < 0:
                break
            node, at = decoder.raw_decode(dump, at + 1)
            walk(node)
    return found


def exported_functions(nm, library):
    listing = subprocess.run([nm, "--dynamic", "--defined-only", library], capture_output=True, text=True,
                             check=True).stdout
    strong, everything = set(), set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            everything.add(fields[2])
            if fields[1] == "T":  # the library's own code; W, V and u are inline and template copies
                strong.add(fields[2])
    return strong, everything


def as_declared(symbol):
    """A constructor's or destructor's variants as the one that clang names."""
    for variant, declared in (("C2E", "C1E"), ("D2E", "D1E"), ("D0E", "D1E")):
        symbol = symbol.replace(variant, declared)
    return symbol


def demangled(symbols):
    return subprocess.run(["c++filt"], input="\n".join(sorted(symbols)), capture_output=True, text=True).stdout


def main():
    clang, include_dir, library, nm = sys.argv[1:5]
    if not shutil.which(clang):
        print("skipped: no %s here to read the headers' declarations" % clang)
        return 77
    declared = declared_functions(clang, include_dir)
    strong, everything = exported_functions(nm, library)
    if len(declared) < 50:
        print("the headers' declarations were not read: %d found" % len(declared))
        return 1
    failed = False
    missing = set(declared) - everything
    if missing:
        failed = True
        print("declared in the public headers but not exported by %s (MUSIC_API?):\n%s" % (library, demangled(missing)))
    undeclared = {symbol for symbol in strong if as_declared(symbol) not in declared}
    if undeclared:
        failed = True
        print("exported by %s but declared in no public header:\n%s" % (library, demangled(undeclared)))
    if not failed:
        print("%d functions declared, all exported; %d exported, all declared" % (len(declared), len(strong)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
