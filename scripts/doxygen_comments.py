#!/usr/bin/env python3
"""Turns the documentation comments of public headers into Doxygen's.

Doxygen reads only `///` and `/** */`. This changes comment markers and
nothing else: a file's top comment gets a `\\file` line; a run of `//` lines
directly above a declaration becomes `///`, and a `/* */` block there `/** */`;
a comment after a declaration on its line becomes `///<` (`/**<`). Comments
inside function bodies and initializers, and those followed by a blank line
(about a group of declarations), stay as they are. Running it again changes
nothing. Usage: doxygen_comments.py HEADER...
"""
import re
import sys

SCOPE = re.compile(r'\b(namespace|class|struct|union|enum)\b|\bextern\s+""')  # its "C" emptied as every literal
NOT_A_DECLARATION = re.compile(r'^(#|}|public:|private:|protected:|//|/\*|\*)')


def code_of(line, in_block):
    """The line's code, without comments and with string and character
    literals emptied, and whether a /* */ comment is still open at its end."""
    code = []
    i = 0
    while i < len(line):
        if in_block:
            end = line.find('*/', i)
            if end < 0:
                return ''.join(code), True
            i = end + 2
            in_block = False
        elif line.startswith('//', i):
            break
        elif line.startswith('/*', i):
            in_block = True
            i += 2
        elif line[i] in '"\'':
            quote = line[i]
            j = i + 1
            while j < len(line) and line[j] != quote:
                j += 2 if line[j] == '\\' else 1
            code.append(quote * 2)
            i = j + 1
        else:
            code.append(line[i])
            i += 1
    return ''.join(code), in_block


def is_declaration(line):
    stripped = line.strip()
    return bool(stripped) and not NOT_A_DECLARATION.match(stripped)


def convert(lines):
    out = []
    stack = []          # True for a namespace's, class's or extern "C"'s brace
    since = ''          # code since the last ; { or }
    in_block = False
    seen_code = False   # code other than the include guard
    i = 0

    def in_body():
        return not all(stack)

    while i < len(lines):
        line = lines[i]
        stripped = line.lstrip()
        indent = line[:len(line) - len(stripped)]

        # A run of whole-line // comments.
        if not in_block and not in_body() and stripped.startswith('//') and not stripped.startswith(('///', '//!')):
            j = i
            while j < len(lines) and lines[j].lstrip().startswith('//') and not lines[j].lstrip().startswith('///'):
                j += 1
            run = lines[i:j]
            following = lines[j] if j < len(lines) else ''
            if not seen_code:
                out.append(indent + '/// \\file\n')
                out.extend(l.replace('//', '///', 1) for l in run)
            elif is_declaration(following):
                out.extend(l.replace('//', '///', 1) for l in run)
            else:
                out.extend(run)
            seen_code = True
            i = j
            continue

        # A /* */ block that starts a line.
        if not in_block and not in_body() and stripped.startswith('/*') and not stripped.startswith(('/**', '/*!')):
            j = i
            while '*/' not in lines[j]:
                j += 1
            block = lines[i:j + 1]
            following = lines[j + 1] if j + 1 < len(lines) else ''
            if not seen_code:
                first = block[0].replace('/*', '/** \\file\n' + indent + ' *', 1)
                out.append(first)
                out.extend(block[1:])
            elif is_declaration(following):
                out.append(block[0].replace('/*', '/**', 1))
                out.extend(block[1:])
            else:
                out.extend(block)
            seen_code = True
            i = j + 1
            continue

        if stripped.startswith(('///', '/**')):
            seen_code = True  # converted before: its file's comment has been seen
        body_before = in_body()
        code, in_block_after = code_of(line, in_block)
        for character in code:
            if character == '{':
                stack.append(bool(SCOPE.search(since)))
                since = ''
            elif character == '}':
                if stack:
                    stack.pop()
                since = ''
            elif character == ';':
                since = ''
            else:
                since += character
        since += ' '
        code_text = code.strip()
        if code_text and not re.match(r'#\s*(pragma\s+once|ifndef|define|endif)\b', code_text):
            seen_code = True

        # A comment after a declaration on its own line.
        if (not in_block and not in_block_after and not body_before and not in_body()
                and code_text.endswith((';', ','))):
            trailing = re.search(r'(\s)//(?![/!<])(\s*)(\S.*)$', line)
            block_trailing = re.search(r'(\s)/\*(?![*!<])(\s*)(\S.*\*/)\s*$', line)
            if trailing and not trailing.group(3).startswith('NOLINT') and code_of(line[:trailing.start() + 1], False)[0].strip() == code_text:
                line = line[:trailing.start() + 1] + '///<' + trailing.group(2) + trailing.group(3) + '\n'
            elif block_trailing and code_of(line[:block_trailing.start() + 1], False)[0].strip() == code_text:
                line = line[:block_trailing.start() + 1] + '/**<' + block_trailing.group(2) + block_trailing.group(3) + '\n'
        in_block = in_block_after
        out.append(line)
        i += 1
    return out


def main():
    for path in sys.argv[1:]:
        with open(path, encoding='utf-8') as file:
            lines = file.readlines()
        converted = convert(lines)
        if converted != lines:
            with open(path, 'w', encoding='utf-8') as file:
                file.writelines(converted)


if __name__ == '__main__':
    main()
