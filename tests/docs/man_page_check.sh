#!/usr/bin/env bash
# bgm's man page: groff formats it without a warning, and it speaks of every
# command and every long option that bgm's own help lists, so that a new one
# cannot go unmentioned. Usage: man_page_check.sh BGM MAN_PAGE
set -euo pipefail
bgm="$1"
page="$2"
if ! command -v groff >/dev/null; then
    echo "groff is not installed (Debian: groff-base)"
    exit 77
fi

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null)
if [[ -n "$warnings" ]]; then
    echo "groff warns about $page:"
    echo "$warnings"
    exit 1
fi

# The page as a reader sees it, without bold or underline.
text=$(groff -man -Tascii -P-c -P-b -P-o -P-u "$page" 2>/dev/null)
failed=0
commands=$("$bgm" help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[[ -n "$commands" ]] || { echo "bgm help lists no commands"; exit 1; }
for command in $commands; do
    if ! grep -qE "^ {7}$command( |$)" <<<"$text"; then
        echo "the man page has no entry for the command $command"
        failed=1
    fi
    for option in $("$bgm" help "$command" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
        [[ "$option" == --help ]] && continue
        if ! grep -qF -- "$option" <<<"$text"; then
            echo "the man page does not mention $command's option $option"
            failed=1
        fi
    done
done
for option in $("$bgm" --help | sed -n '/^Options:/,/^$/p' | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "$option" <<<"$text" || { echo "the man page does not mention bgm's option $option"; failed=1; }
done
exit $failed
