# bash completion for tracetext-cli                          -*- shell-script -*-
# Its options, the values of those that take a word, and .rmd recordings for the operands.

_tracetext_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The value of --info is optional, so it is one only when joined by "=".
    if $split && [[ $prev == --info ]]; then
        COMPREPLY=($(compgen -W 'text json' -- "$cur"))
        return
    fi

    case $prev in
        -f | --format)
            COMPREPLY=($(compgen -W 'samples mv' -- "$cur"))
            return
            ;;
        -c | --channel)
            COMPREPLY=($(compgen -W 'a b both' -- "$cur"))
            return
            ;;
        -s | --separator)
            COMPREPLY=($(compgen -W 'tab space semicolon comma' -- "$cur"))
            return
            ;;
        -d | --decimal)
            COMPREPLY=($(compgen -W '. , locale' -- "$cur"))
            return
            ;;
        -t | --type)
            COMPREPLY=($(compgen -W 'text csv npy wav svg' -- "$cur"))
            return
            ;;
        -o | --output)
            _filedir
            return
            ;;
        -O | --output-dir)
            _filedir -d
            return
            ;;
        # A number or a size: nothing to offer.
        --rate | --split | --from | --to | --reduce | --reduce-to | --size | -j | --jobs | \
            --block-size)
            return
            ;;
    esac
    $split && return

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--type= --format= --channel= --separator= --decimal=
            --output= --output-dir= --header --index --rate= --split= --from= --to= --reduce=
            --reduce-to= --size= --info --no-clobber --jobs= --block-size= --quiet --help
            --version -t -f -c -s -d -o -O -n -j -q -h -V' \
            -- "$cur"))
        [[ ${COMPREPLY-} == *= ]] && compopt -o nospace
        return
    fi

    _filedir rmd
} &&
    complete -F _tracetext_cli tracetext-cli

# ex: filetype=sh
