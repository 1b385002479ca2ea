#!/usr/bin/env bash
# The bash completion of pellanor-batch, driven in bash as the shell drives
# it (bash-completion's own helpers): options, subcommands, every field
# name of the tool's table, units, formats, and file names where a file is
# due.
# Usage: completion_test.sh PELLANOR_BATCH COMPLETION_FILE
set -uo pipefail
batch=$(realpath "$1")
completion=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"
# Outside a real completion compopt refuses to work; what it would set
# (no space after NAME=) is not what is tested here.
compopt() { :; }
failures=0

# Completes the line (the last word may be empty) and prints the words.
complete_line() {
  local line=$1
  COMP_LINE=$line
  COMP_POINT=${#line}
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _pellanor_batch pellanor-batch "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local line=$1 want=$2 got
  got=$(complete_line "$line" | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' completes to '$got', not '$want'"
    failures=$((failures + 1))
  fi
}

cd "$work" || exit 1
touch sweep.csv sweep.json plot.png notes.txt
mkdir folder

expect "pellanor-batch --se" "--seed --set"
expect "pellanor-batch --set foo" "food1= food2="
expect "pellanor-batch --sweep foraging_catch_probability" "foraging_catch_probability2_tb= foraging_catch_probability_tb="
expect "pellanor-batch --set p1=0.0" ""
expect "pellanor-batch --unit " "h m s"
expect "pellanor-batch --list-fields --format " "markdown tsv"
expect "pellanor-batch me" "merge"
expect "pellanor-batch " "merge replay"
expect "pellanor-batch --out " "folder sweep.csv"
expect "pellanor-batch --out=sw" "sweep.csv"
expect "pellanor-batch --plot " "folder plot.png"
expect "pellanor-batch --manifest " "folder sweep.json"
expect "pellanor-batch replay " "folder sweep.json"
expect "pellanor-batch replay sweep.json --o" "--out-dir"
expect "pellanor-batch replay --" "--help --out-dir"
expect "pellanor-batch merge --h" "--help"
expect "pellanor-batch merge -- out.csv --" ""
expect "pellanor-batch replay sweep.json --out-dir " "folder"
expect "pellanor-batch merge out.csv " "folder sweep.csv sweep.json"
expect "pellanor-batch --seed " ""

# Every option of --help, merge --help and replay --help, and every
# control and short name of the table.
for command in "" "merge " "replay "; do
  # shellcheck disable=SC2086
  for option in $("$batch" $command--help | grep -o -- '^  --[a-z-]*' | sort -u); do
    complete_line "pellanor-batch $command$option" | grep -qx -- "$option" ||
      { echo "FAIL: no completion of $command$option"; failures=$((failures + 1)); }
  done
done
names=$(complete_line "pellanor-batch --set ")
while read -r name; do
  grep -qx -- "$name=" <<<"$names" || { echo "FAIL: no field name $name"; failures=$((failures + 1)); }
done < <("$batch" --list-fields --format tsv | tail -n +2 | cut -f2,3 | tr '\t' '\n' | grep -v '^$')

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "the completion completes options, subcommands, $(wc -l <<<"$names") field names and files"
