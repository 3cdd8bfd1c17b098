# bash completion for kelvor(1): the commands, the options of each command
# and kelvor's own (which go before or after the command), the model names
# that kelvor models lists, file names where a command takes a file. The suite
# compares these lists with what kelvor --help offers.

_kelvor() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=''
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local global="--port --model --image --json"
  local commands="x-reading fiscal-memory-reading detail-tape identification download basic-software mf-image
    type-e mf-mirror mfd-mirror scan z-payload records seal verify check show key explain models"
  COMPREPLY=()

  # The command (and key's own command) among the words before the cursor;
  # the values of the options that take one are skipped.
  local i word command='' subcommand='' positionals=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --port | --model | --image | --mf | --mfd | --rz | --public-key | --jobs | --from | --public-out | \
        --max-problems | --type | --line | --today)
        i=$((i + 1)) ;;
      --interval) i=$((i + 3)) ;;
      -*) ;;
      *)
        if [[ -z $command ]]; then
          command=$word
        elif [[ $command == key && -z $subcommand ]]; then
          subcommand=$word
        else
          positionals=$((positionals + 1))
        fi
        ;;
    esac
  done

  case $prev in
    --port)
      mapfile -t COMPREPLY < <(compgen -W "COM1 COM2 COM3 COM4 $(compgen -G '/dev/tty[SAU]*')" -- "$cur")
      return ;;
    --model)
      # The names hold blanks ("QT510 USB"): each is one reply, quoted.
      local name
      while IFS= read -r name; do
        [[ -n $name && $name == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$name")")
      done < <("${COMP_WORDS[0]}" models 2>/dev/null | tail -n +2 | cut -f1)
      return ;;
    --jobs | --interval | --max-problems | --line | --today) return ;;
    --type)
      mapfile -t COMPREPLY < <(compgen -W "E01 E02 E03 E04 E05 E06 E07 E08 E09 E10 E11 E12 E13 E14 E15 E16 E17 E18
        E19 E20 E21 E22 EAD" -- "$cur")
      return ;;
    --image | --mf | --mfd | --rz | --public-key | --from | --public-out)
      compopt -o default 2>/dev/null
      return ;;
  esac

  local options='' values='' files=''
  case $command in
    '') options+=" --version" values=$commands ;;
    fiscal-memory-reading) ((positionals == 0)) && values="c C d D" ;;
    detail-tape | download) ((positionals == 0)) && values="0 1 2" ;;
    type-e)
      options="--mf --mfd --rz --interval"
      ((positionals == 0)) && values="0 1 2 3" ;;
    mf-mirror | z-payload) files=1 ;;
    records) options="--summary --all-records" files=1 ;;
    mfd-mirror) options="--interval" files=1 ;;
    seal) options="--record" files=1 ;;
    verify) options="--public-key --jobs" files=1 ;;
    check) options="--strict --submission --today --rules --public-key --max-problems" files=1 ;;
    show) options="--type --line" files=1 ;;
    explain) options="--all" ;;
    key)
      case $subcommand in
        '') values="make public check" ;;
        make) options="--from --public-out --force" ;;
      esac
      ;;
  esac
  # --image opens a session on a memory image: only these commands run one
  # without a printer, and the others refuse it.
  case $command in
    '' | type-e | mf-mirror | mfd-mirror | scan | z-payload) ;;
    *) global=${global/ --image/} ;;
  esac
  options+=" $global --help"

  local words
  if [[ $cur == -* ]]; then
    words=$options
  elif [[ -n $values ]]; then
    words=$values
  else
    [[ -n $files ]] && compopt -o default 2>/dev/null
    return
  fi
  mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}
complete -F _kelvor kelvor
