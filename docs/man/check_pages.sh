#!/usr/bin/env bash
# Checks the manual pages against the programs: each page renders without a warning, and every
# option (and vexacap command, and vexasim-run camera option) that the program's --help names
# appears in the rendered page, so that the pages and the programs do not drift apart.
# Usage: check_pages.sh MAN_DIR VEXACAP VEXASIM_RUN [LUMAVIEW]
set -euo pipefail
man_dir=$1 vexacap=$2 vexasim_run=$3 lumaview=${4:-}
failed=0

# The page as plain text, one line per paragraph-sized line: no hyphenation, no justification
# breaking a word, ASCII hyphens.
render() { groff -man -Tascii -rHY=0 -rLL=1000n -P-cbou "$1" 2>/dev/null; }

# Every "-x" or "--word" of a help text, each once.
options_of() { grep -oE '(^|[^A-Za-z0-9_-])--?[a-z][a-z0-9-]*' | sed 's/^[^-]*//' | sort -u; }

# Warnings of the formatter on the page: groff's (all of them), else mandoc's or nroff's.
check_renders() {
  local page=$1 warnings
  if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    if command -v man >/dev/null; then
      warnings+=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null | sed '1s/^/\n/')
    fi
  elif command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint -Wwarning "$page" 2>&1 || true)
  else
    warnings=$(nroff -man -ww "$page" 2>&1 >/dev/null)
  fi
  if [[ -n "$warnings" ]]; then
    echo "$page: the formatter warns:" >&2
    echo "$warnings" >&2
    failed=1
  fi
}

# Each of `words` (one a line) must be in the rendered `page` as a word of its own.
expect_in_page() {
  local page=$1 what=$2 words=$3 text word
  text=$(render "$page")
  while read -r word; do
    [[ -z "$word" ]] && continue
    if ! grep -qE -- "(^|[^A-Za-z0-9_-])$word([^A-Za-z0-9_-]|$)" <<<"$text"; then
      echo "$page: the $what $word of the --help is not in the page" >&2
      failed=1
    fi
  done <<<"$words"
}

command -v groff >/dev/null || { echo "check_pages.sh: groff is needed (Debian groff-base)" >&2; exit 1; }

# vexacap: the commands of its --help, and the options of its --help and of each command's.
page=$man_dir/vexacap.1
check_renders "$page"
overview=$("$vexacap" --help)
commands=$(awk '/^Commands:/ { on = 1; next } on && /^  [a-z]/ { print $1; next } { on = 0 }' <<<"$overview")
[[ $(wc -l <<<"$commands") -ge 10 ]] || { echo "vexacap --help lists no commands: $overview" >&2; exit 1; }
expect_in_page "$page" command "$commands"
helps=$overview
while read -r command; do helps+=$'\n'$("$vexacap" "$command" --help); done <<<"$commands"
expect_in_page "$page" option "$(options_of <<<"$helps")"

# vexasim-run: its options, and the options of a --camera.
page=$man_dir/vexasim-run.1
check_renders "$page"
help=$("$vexasim_run" --help)
expect_in_page "$page" option "$(options_of <<<"$help")"
camera_options=$(grep -oE '^    [a-z]+' <<<"$help" | tr -d ' ' | sort -u)
[[ $(wc -l <<<"$camera_options") -ge 15 ]] || { echo "no camera options in: $help" >&2; exit 1; }
expect_in_page "$page" "camera option" "$camera_options"

# lumaview, when it is built.
if [[ -n "$lumaview" ]]; then
  page=$man_dir/lumaview.1
  check_renders "$page"
  help=$("$lumaview" --help)
  expect_in_page "$page" option "$(options_of <<<"$help")"
  expect_in_page "$page" option "--help"
fi
[[ $failed -eq 0 ]] && echo "manual pages render and name every option of the programs' help"
exit $failed
