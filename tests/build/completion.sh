#!/usr/bin/env bash
# The bash completion of tarnwick-cli, driven as bash drives it: each case sets the words of a
# command line, runs the completion function and compares what it offers.
#   completion.sh TARNWICK_CLI SOURCE_DIR
set -uo pipefail
cli=$(realpath "$1")
source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$work/files/sub"
: > "$work/files/a.tkw"
: > "$work/files/b.txt"
cd "$work/files"

. /usr/share/bash-completion/bash_completion
. "$source_dir/resources/completion/tarnwick-cli.bash"

failed=0
# offers "LINE" "EXPECTED": the completion of the last word of LINE (a trailing blank starts a new
# word) must be EXPECTED, the words sorted and joined by blanks.
offers() {
    local line=$1 expected=$2
    read -r -a COMP_WORDS <<< "$line"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_WORDS[0]=$cli
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$cli${line#tarnwick-cli}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tarnwick_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    got=${got% }
    if [[ $got != "$expected" ]]; then
        echo "FAIL: '$line' offers '$got', expected '$expected'" >&2
        failed=1
    fi
}

offers 'tarnwick-cli ' '--help --version backup help list restore settings verify'
offers 'tarnwick-cli re' 'restore'
offers 'tarnwick-cli --v' '--version'
offers 'tarnwick-cli backup --' '--append --help --name --overwrite --to'
offers 'tarnwick-cli backup --to ' 'sub'
offers 'tarnwick-cli list ' 'a.tkw sub'
offers 'tarnwick-cli list -0 ' 'a.tkw sub'
offers 'tarnwick-cli list a.tkw ' 'a.tkw b.txt sub'
offers 'tarnwick-cli verify a.tkw ' ''
offers 'tarnwick-cli restore --under sub ' 'a.tkw sub'
offers 'tarnwick-cli restore a.tkw --on-exists ' 'overwrite skip'
offers 'tarnwick-cli restore a.tkw --a' '--all'
offers 'tarnwick-cli settings ' 'get list set set-file-types'
offers 'tarnwick-cli settings get BackupOptions_' 'BackupOptions_A BackupOptions_B_A BackupOptions_B_B BackupOptions_B_C'
offers 'tarnwick-cli settings set BackupOptions_A Del' 'DeleteOriginalFilesAfterBackup'
offers 'tarnwick-cli settings list ' ''
[ "$failed" -eq 0 ] && echo ok
exit "$failed"
