#!/usr/bin/env bash
# The bash completion of vexacap as bash runs it: sourced, then asked as bash asks on Tab. What it
# offers is checked against the tool's own --help texts.
# Usage: completion_test.sh COMPLETION_SCRIPT VEXACAP
set -euo pipefail
script=$1 vexacap=$2
failed=0
# shellcheck source=/dev/null
source "$script"
[[ "$(complete -p vexacap)" == *"-F _vexacap"* ]] || { echo "no completion for vexacap" >&2; exit 1; }

# What Tab offers after the words of `line` (the last one being completed, "" for a new one).
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ "$1" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$1 COMP_POINT=${#1}
  COMPREPLY=()
  _vexacap vexacap "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {  # expect LINE WORD...: every WORD is offered
  local line=$1 offered
  shift
  offered=$(complete_line "$line")
  for word in "$@"; do
    if ! grep -qxF -- "$word" <<<"$offered"; then
      echo "completing '$line': $word is not offered; offered: $(tr '\n' ' ' <<<"$offered")" >&2
      failed=1
    fi
  done
}

expect_exactly() {  # expect_exactly LINE WORD...: these and nothing else
  local line=$1 offered wanted
  shift
  offered=$(complete_line "$line")
  wanted=$(printf '%s\n' "$@" | sort)
  if [[ "$offered" != "$wanted" ]]; then
    echo "completing '$line' offers: $(tr '\n' ' ' <<<"$offered"); wanted: $*" >&2
    failed=1
  fi
}

# The commands, as `vexacap --help` lists them.
mapfile -t commands < <("$vexacap" --help |
  awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1; next } { on = 0 }')
[[ ${#commands[@]} -ge 10 ]] || { echo "vexacap --help lists no commands" >&2; exit 1; }
expect_exactly "vexacap " "${commands[@]}" --help
expect_exactly "vexacap ca" capture

# The settings `set` changes, as `vexacap set --help` lists them (those not read only).
mapfile -t settings < <("$vexacap" set --help |
  awk '/^Settings/ { on = 1; next } on && /^  / && !/read only/ { print $1 }')
[[ ${#settings[@]} -ge 20 ]] || { echo "vexacap set --help lists no settings" >&2; exit 1; }
expect "vexacap set 0 " "${settings[@]}"
expect_exactly "vexacap set 0 exp" exposure
expect_exactly "vexacap set 0 exposure 300 ga" gain gamma
expect_exactly "vexacap capture 0 --set black" black-level
expect_exactly "vexacap capture 0 --format " rgb grey
expect_exactly "vexacap capture 0 --dn" --dng
expect "vexacap capture 0 --" --count --out --raw --dng --png --pnm --set --timeout --help
expect_exactly "vexacap isp --rotate 2" 270
expect_exactly "vexacap get 0 gain exp" exposure
expect_exactly "vexacap params " show save load export import
expect_exactly "vexacap params ex" export
expect_exactly "vexacap user-data 0 --h" --hex --help
[[ $failed -eq 0 ]] && echo "the completion offers the commands, options and settings of the tool"
exit $failed
