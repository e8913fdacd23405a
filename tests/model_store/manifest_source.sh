#!/bin/bash
# The build's manifest check: a good file becomes a source with its exact bytes; each bad file is
# refused with the reason and leaves no source behind. Given the model's files, the check places
# them in the resources' model directory; a file missing or of another size stops it.
# Usage: manifest_source.sh CHECKER GOOD_MANIFEST MODEL_FILES
set -u
checker=$1
good=$2
files=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

[ -s "$good" ] || { echo "FAIL: no manifest at $good (build lib_packaged_manifest_test)"; exit 1; }
if "$checker" "$good" "$work/good.cpp" 2>"$work/err"; then
  grep -q 'builtin_manifest_text' "$work/good.cpp" || fail "the good manifest's source has no text"
  bytes=$(wc -c <"$good")
  printf '%s' "$(grep -o '0x[0-9a-f][0-9a-f],' "$work/good.cpp" | wc -l)" | grep -qx "$bytes" ||
    fail "the source does not hold the file's $bytes bytes"
else
  fail "the good manifest was refused: $(cat "$work/err")"
fi

# name | how the good file is changed | what the refusal says
cases=(
  "not JSON|s/^{/[/|not a model manifest"
  "sizes do not add up|s/\"sizeBytes\": \\([0-9]*\\)\$/\"sizeBytes\": 1\\1/|\"sizeBytes\" is 1"
  "short digest|0,/\"sha256\": \"[0-9a-f]/s/\"sha256\": \"[0-9a-f]/\"sha256\": \"/|file \"config.json\": \"sha256\" is not 64 hexadecimal digits"
  "another model|s/\"id\": \"[^\"]*\"/\"id\": \"someone\\/else\"/|\"id\" is not"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name script says <<<"$entry"
  bad="$work/bad.json"
  sed "$script" "$good" >"$bad"
  cmp -s "$bad" "$good" && { fail "$name: the case changed nothing"; continue; }
  echo "stale" >"$work/bad.cpp"
  if "$checker" "$bad" "$work/bad.cpp" 2>"$work/err"; then
    fail "$name: accepted"
  else
    grep -qF "$bad: $says" "$work/err" || fail "$name: the refusal says '$(cat "$work/err")'"
  fi
  [ -e "$work/bad.cpp" ] && fail "$name: a source was left behind"
done

# The model files placed as a packager's build places them.
resources="$work/resources"
directory=$(sed -n 's/.*"directory": *"\([^"]*\)".*/\1/p' "$good")
mkdir -p "$resources/models/$directory"
echo stale >"$resources/models/$directory/left-from-before"
if "$checker" "$good" "$work/placed.cpp" "$files" "$resources" 2>"$work/err"; then
  diff -r "$files" "$resources/models/$directory" >/dev/null ||
    fail "the placed model directory is not the model's files: $(diff -rq "$files" "$resources/models/$directory")"
else
  fail "the model files were refused: $(cat "$work/err")"
fi

# name | how the files are changed | what the refusal says
file_cases=(
  "a file missing|rm \"\$copy/config.json\"|the model file \"config.json\" is not in"
  "a file of another size|printf x >>\"\$copy/config.json\"|config.json has"
)
for entry in "${file_cases[@]}"; do
  IFS='|' read -r name change says <<<"$entry"
  copy="$work/files-$RANDOM"
  cp -r "$files" "$copy"
  eval "$change"
  rm -rf "$work/placed" && mkdir -p "$work/placed"
  if "$checker" "$good" "$work/bad.cpp" "$copy" "$work/placed" 2>"$work/err"; then
    fail "$name: accepted"
  else
    grep -qF "$says" "$work/err" || fail "$name: the refusal says '$(cat "$work/err")'"
  fi
  [ -e "$work/bad.cpp" ] && fail "$name: a source was left behind"
  [ -e "$work/placed/models/$directory" ] && fail "$name: files were placed"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "manifest checker: all cases as expected"
