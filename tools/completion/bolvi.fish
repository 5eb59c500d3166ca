# SPDX-License-Identifier: MIT
# fish completion for bolvi: commands, options and entries, all asked of the
# tool itself (bolvi __complete ...).

function __bolvi_command
    set -l words (commandline -opc)
    for w in $words[2..-1]
        if not string match -q -- '-*' $w
            echo $w
            return 0
        end
    end
    return 1
end

function __bolvi_words
    set -l cmd (__bolvi_command)
    set -l token (commandline -ct)
    set -l before (commandline -opc)
    if test -n "$cmd"; and test "$before[-1]" = --starter
        bolvi __complete starters 2>/dev/null
    else if test -n "$cmd"; and test "$before[-1]" = --desktop
        bolvi __complete desktops 2>/dev/null
    else if test -z "$cmd"
        if string match -q -- '-*' $token
            bolvi __complete options 2>/dev/null
        else
            bolvi __complete commands 2>/dev/null
        end
    else if string match -q -- '-*' $token
        bolvi __complete options $cmd 2>/dev/null
    else if test "$cmd" = help
        bolvi __complete commands 2>/dev/null
    else if test "$cmd" = add
        # The command to run and its arguments: nothing of the tool's.
        return 0
    else if contains -- $cmd enable disable; and string match -qr -- '^--desktop(=|$)' $before
        # Switched for one desktop: any entry may be on or off there.
        bolvi __complete entries 2>/dev/null
    else
        bolvi __complete entries $cmd 2>/dev/null
    end
end

complete -c bolvi -f -a '(__bolvi_words)'
