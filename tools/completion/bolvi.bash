# SPDX-License-Identifier: MIT
# bash completion for bolvi: commands, options and entries, all asked of the
# tool itself (bolvi __complete ...).

_bolvi()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local tool=${COMP_WORDS[0]}
    local cmd= i options_done= for_desktop=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            --) [[ -n $cmd ]] && options_done=1 ;;
            --desktop | --desktop=*) [[ -z $options_done ]] && for_desktop=1 ;;
            -*) ;;
            *) if [[ -z $cmd ]]; then cmd=${COMP_WORDS[i]}; fi ;;
        esac
    done

    # An id holds a colon, at which bash splits words: complete the whole
    # text before the cursor, and hand back what follows its last colon.
    local strip=
    if [[ -n ${COMP_LINE-} ]]; then
        local line=${COMP_LINE:0:COMP_POINT}
        local word=${line##*[[:space:]]}
        if [[ $word == *:* ]]; then
            cur=$word
            strip=${word%"${word##*:}"}
        fi
    fi

    local IFS=$'\n' words
    if [[ -n $cmd && $COMP_CWORD -gt 1 && ${COMP_WORDS[COMP_CWORD-1]} == --starter ]]; then
        words=$("$tool" __complete starters 2>/dev/null)
    elif [[ -n $cmd && $COMP_CWORD -gt 1 && ${COMP_WORDS[COMP_CWORD-1]} == --desktop ]]; then
        words=$("$tool" __complete desktops 2>/dev/null)
    elif [[ -z $cmd ]]; then
        if [[ $cur == -* ]]; then
            words=$("$tool" __complete options 2>/dev/null)
        else
            words=$("$tool" __complete commands 2>/dev/null)
        fi
    elif [[ $cur == -* && -z $options_done ]]; then
        words=$("$tool" __complete options "$cmd" 2>/dev/null)
    elif [[ $cmd == help ]]; then
        words=$("$tool" __complete commands 2>/dev/null)
    elif [[ $cmd == add || ($cmd == set && -n $options_done) ]]; then
        # The command to run, then its own arguments: the shell's words.
        COMPREPLY=($(compgen -c -- "$cur"))
        return
    elif [[ -n $for_desktop && ($cmd == enable || $cmd == disable) ]]; then
        # Switched for one desktop: any entry may be on or off there.
        words=$("$tool" __complete entries 2>/dev/null)
    else
        words=$("$tool" __complete entries "$cmd" 2>/dev/null)
    fi
    # Entry names come from files: matched as plain text, never expanded
    # (compgen -W would expand them), and quoted for the command line.
    COMPREPLY=()
    local w
    while IFS= read -r w; do
        [[ -n $w && $w == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "${w#"$strip"}")")
    done <<<"$words"
}
complete -F _bolvi bolvi
