#!/bin/sh
# The test-model generator's command line: options are options (never a directory name), a bad
# command line writes nothing, and a good one writes the model.
# Usage: make_test_model_options.sh GENERATOR
set -u
generator=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# arguments | expected status
for entry in "-h|0" "--help|0" "--bogus|2" "-x model|2" "--size huge model|2" "--size|2" \
             "a b|2" "|2" "--write-input in.raw model|2"; do
  args=${entry%|*}
  want=${entry##*|}
  # shellcheck disable=SC2086
  "$generator" $args >out.txt 2>err.txt
  got=$?
  [ "$got" = "$want" ] || fail "'$args' ended with $got, not $want: $(cat err.txt)"
  grep -q '^usage:' out.txt err.txt || fail "'$args' printed no usage"
  leftover=$(ls -A | grep -v '^out.txt$' | grep -v '^err.txt$')
  [ -z "$leftover" ] || fail "'$args' wrote $leftover"
  rm -rf -- ./* ./.[!.]* 2>/dev/null
done
"$generator" --size tiny model >/dev/null 2>err.txt || fail "--size tiny model: $(cat err.txt)"
[ -s model/config.json ] || fail "--size tiny model wrote no model"
"$generator" --write-input in.raw >/dev/null 2>err.txt || fail "--write-input: $(cat err.txt)"
[ -s in.raw ] || fail "--write-input wrote no input"
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "the generator's options are options"
