#!/usr/bin/env python3
"""Every name that the public headers declare in namespace musiclib is also
in musiclib/names.h, so that a program calls it as music::NAME."""
import pathlib
import re
import sys

include = pathlib.Path(sys.argv[1])
names_h = (include / "musiclib" / "names.h").read_text(encoding="utf-8")

declaration_patterns = [
    re.compile(r"^(?:class|struct) (\w+)(?: final)?(?: : [^{;]*)? \{"),
    re.compile(r"^enum class (\w+)"),
    re.compile(r"^using (\w+) ="),
    re.compile(r"^inline constexpr [^=({]*?\b(\w+)\s*(?:\{|=)"),
    re.compile(r"^(?:constexpr )?[\w:<>,\s*&]+?[\s*&](\w+)\("),
]
offered = set(re.findall(r"using (\w+) = ::musiclib", names_h))
offered |= set(re.findall(r"auto& (\w+) = ::musiclib", names_h))
offered |= set(re.findall(r"FUNCTION\((?:[\w:]+, )?(\w+)\)", names_h))

missing = []
for header in sorted((include / "musiclib").glob("*.h")):
    inside = False  # namespace musiclib, or one nested in it
    body = False    # a class's or function's body that starts at column 0
    for line in header.read_text(encoding="utf-8").splitlines():
        if line[:1].isspace() or not line:
            continue
        if re.match(r"^namespace \w+(::\w+)? \{", line):
            inside = inside or line.startswith("namespace musiclib")
            continue
        if line.startswith("}"):
            if body:
                body = False
            elif not re.match(r"^\}\s*//\s*namespace \w+$", line) or "musiclib" in line:
                inside = False
            continue
        if not inside:
            continue
        for pattern in declaration_patterns:
            found = pattern.match(line)
            if found:
                if found.group(1) not in offered:
                    missing.append(f"{header.name}: {found.group(1)}")
                break
        body = body or line.rstrip().endswith("{")

if missing:
    print("not in musiclib/names.h, so not reachable as music::NAME:", *missing, sep="\n  ")
    sys.exit(1)
print(f"{len(offered)} names offered as music::NAME")
