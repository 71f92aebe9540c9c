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

    # Nothing that the line has already, nor what zu-position refuses beside
    # it: one mode only; --gpx with neither --json, --supported nor --list;
    # --count only with --follow, --satellite-only only with --last,
    # --with-cached only with --gpx.
    local -A drop=()
    local word option offer=()
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        drop[$word]=1
        case $word in
        --once | --follow | --supported | --last | --list)
            drop[--once]=1 drop[--follow]=1 drop[--supported]=1 drop[--last]=1 drop[--list]=1
            ;;&
        --once | --supported | --last | --list) drop[--count]=1 ;;&
        --once | --follow | --supported | --list) drop[--satellite-only]=1 ;;&
        --supported | --list | --json) drop[--gpx]=1 drop[--with-cached]=1 ;;
        --gpx | --with-cached) drop[--json]=1 drop[--supported]=1 drop[--list]=1 ;;
        --count)
            drop[--once]=1 drop[--supported]=1 drop[--last]=1 drop[--list]=1 drop[--satellite-only]=1
            ;;
        --satellite-only)
            drop[--once]=1 drop[--follow]=1 drop[--supported]=1 drop[--list]=1 drop[--count]=1
            ;;
        esac
    done
    for option in --once --follow --supported --last --list --provider --timeout --interval \
        --methods --count --satellite-only --json --gpx --with-cached --verbose --help --version; do
        [ -n "${drop[$option]:-}" ] || offer+=("$option")
    done
    COMPREPLY=($(compgen -W "${offer[*]}" -- "$cur"))
}
complete -F _zu_position zu-position
