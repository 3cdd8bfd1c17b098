# shellcheck shell=bash
# Sourced by the demo steps, which run in the demo's folder. Every command the
# demo shows is a line that a person can paste there, once kelvor is on the
# path or an alias (the demo's last lines say how): paths with blanks in
# quotes, the public key named where a file is verified.
#
#   quoted WORD         WORD as the shell reads it back (in double quotes when
#                       it holds anything but letters, digits and ./_:=,+-)
#   shown LINE [NOTE]   prints "$ LINE" (and "# NOTE"), then runs LINE, with
#                       kelvor standing for the demo's $KELVOR
quoted() {
  case $1 in
    '' | *[!A-Za-z0-9./_:=,+-]*) printf '"%s"' "$1" ;;
    *) printf '%s' "$1" ;;
  esac
}

kelvor() { "$KELVOR" "$@"; }

shown() {
  echo "\$ $1${2:+   # $2}"
  eval "$1"
}
