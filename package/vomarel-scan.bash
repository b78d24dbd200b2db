# bash completion for vomarel-scan: its options, the words of --curable and --incurable,
# and file names for PATH, --database and --log. Needs nothing but bash itself.
# tests/package checks that every long option of --help is offered here.

_vomarel_scan() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=""
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "--curable=he": bash splits at '=', so the option is the word before the '='.
    if [[ $cur == "=" ]]; then
        cur=""
    elif [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    local options="-h --help -d --database -l --log --append -j --jobs --json -q --quiet
                   --no-progress --curable --incurable --no-quarantine --quarantine-list
                   --restore --force --quarantine-purge --older-than --list-signatures
                   --explain-matcher --no-matcher-cache --version"
    COMPREPLY=()
    case $prev in
        --curable)
            mapfile -t COMPREPLY < <(compgen -W "none heal kill" -- "$cur")
            return ;;
        --incurable)
            mapfile -t COMPREPLY < <(compgen -W "none kill" -- "$cur")
            return ;;
        -j | --jobs | --restore | --older-than)
            return ;;  # a number: nothing to offer
        -d | --database | -l | --log)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _vomarel_scan vomarel-scan
