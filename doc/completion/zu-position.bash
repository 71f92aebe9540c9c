# bash completion for zu-position

_zu_position()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}

    case $prev in
    --methods)
        COMPREPLY=($(compgen -W 'all satellite non-satellite none' -- "$cur"))
        return
        ;;
    --provider)
        # The providers of the plug-ins that this zu-position finds.
        local providers
        providers=$("${COMP_WORDS[0]}" --list 2>/dev/null | awk '{ print $1 }')
        COMPREPLY=($(compgen -W "$providers" -- "$cur"))
        return
        ;;
    --timeout | --interval | --count)
        # A number: nothing to offer.
        return
        ;;
    esac

    COMPREPLY=($(compgen -W '--once --follow --supported --last --list
        --provider --timeout --interval --methods --count --satellite-only
        --json --gpx --with-cached --verbose --help --version' -- "$cur"))
}
complete -F _zu_position zu-position
