# Completion of tarnwick-cli for bash: its commands and options, backup files for FILE, folders
# where a folder is asked for, and the section and key names of `settings`, as the tool lists them.

_tarnwick_cli_settings() {
    # "SECTION<tab>KEY<tab>VALUE" lines; the names are the same for every user.
    "${words[0]}" settings list 2>/dev/null | cut -f1,2
}

_tarnwick_cli() {
    local cur prev words cword
    _init_completion || return

    if ((cword == 1)); then
        COMPREPLY=($(compgen -W 'backup list restore verify settings help --help --version' \
            -- "$cur"))
        return
    fi

    local command=${words[1]} options
    case $command in
        backup)
            case $prev in
                --to) _filedir -d; return ;;
                --name) return ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--to --name --append --overwrite --help' -- "$cur"))
                return
            fi
            _filedir
            ;;
        list | restore | verify)
            case $prev in
                --under) _filedir -d; return ;;
                --on-exists) COMPREPLY=($(compgen -W 'overwrite skip' -- "$cur")); return ;;
            esac
            case $command in
                list) options='-0 --help' ;;
                restore) options='--under --on-exists --all --help' ;;
                verify) options='--help' ;;
            esac
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W "$options" -- "$cur"))
                return
            fi
            # The first word that is neither an option nor an option's value is the backup file.
            local i file=
            for ((i = 2; i < cword; i++)); do
                case ${words[i]} in
                    --under | --on-exists) ((i++)) ;;
                    -*) ;;
                    *) file=${words[i]}; break ;;
                esac
            done
            if [[ -z $file ]]; then
                _filedir tkw
            elif [[ $command != verify ]]; then
                _filedir  # PATHs as they were backed up
            fi
            ;;
        settings)
            case $cword in
                2)
                    COMPREPLY=($(compgen -W 'list get set set-file-types' -- "$cur"))
                    ;;
                3)
                    [[ ${words[2]} == @(get|set) ]] &&
                        COMPREPLY=($(compgen -W "$(_tarnwick_cli_settings | cut -f1 | sort -u)" \
                            -- "$cur"))
                    ;;
                4)
                    [[ ${words[2]} == @(get|set) ]] &&
                        COMPREPLY=($(compgen -W "$(_tarnwick_cli_settings |
                            awk -F '\t' -v section="${words[3]}" '$1 == section { print $2 }')" \
                            -- "$cur"))
                    ;;
            esac
            ;;
    esac
} &&
    complete -F _tarnwick_cli tarnwick-cli
