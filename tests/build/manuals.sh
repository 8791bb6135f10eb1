#!/usr/bin/env bash
# The manual pages: each renders without a warning, and the tool's page names every command and
# option its help names, so the two cannot drift apart.
#   manuals.sh TARNWICK_CLI MANUAL_DIR
set -euo pipefail
cli=$1
pages=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
for page in tarnwick.1.gz tarnwick-cli.1.gz; do
    [ -s "$pages/$page" ] || fail "no manual page $page"
    warnings=$(MANWIDTH=80 man --warnings -l "$pages/$page" 2>&1 > /dev/null) || fail "man cannot show $page"
    [ -z "$warnings" ] || fail "$page: $warnings"
done
text=$(MANWIDTH=200 man -l "$pages/tarnwick-cli.1.gz" 2> /dev/null | col -b)
help=$(env -i PATH=/usr/bin:/bin HOME=/nonexistent "$cli" --help)
words=$( (grep -oE -- '(^| |\[|\(|\|)--?[a-z0-9][a-z0-9-]*' <<< "$help" | tr -d ' [(|'
          grep -oE '^usage: tarnwick-cli [a-z]+' <<< "$help" | awk '{ print $3 }'
          grep -oE 'settings (list|get|set|set-file-types)' <<< "$help" | awk '{ print $2 }') | sort -u)
[ -n "$words" ] || fail "no commands or options found in the help"
for word in $words; do
    grep -qwF -- "$word" <<< "$text" || fail "the manual page does not name $word"
done
echo ok
