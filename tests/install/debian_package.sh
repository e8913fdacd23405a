#!/usr/bin/env bash
# The .deb as Debian's own tools judge it: CPack makes it from the build, it carries the
# machine-readable copyright file (with the embedded third-party parts and their licences), the
# Debian changelog and a maintainer with an address, and lintian finds no error in it. The test
# names its own maintainer, so it passes on an account with no DEBEMAIL and no git identity; a
# packager who gives none is told by cpack how to give one.
# Usage: debian_package.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/processes.sh"
work=$(mktemp -d)
on_exit 'rm -rf "$work"'
fail() {
  echo "FAIL: $*"
  exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup installs it)"

# Without a maintainer (what the configure step finds on a fresh account) the .deb stops with
# the project's hint, not only CPack's own message. dpkg-shlibdeps would run first on the whole
# build: the check comes before it, so this costs a second or two.
if cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/none" -D CPACK_PACKAGE_CONTACT= \
  >"$work/none.log" 2>&1; then
  fail "CPack made a .deb without a maintainer"
fi
grep -q "CORVANE_DEB_MAINTAINER" "$work/none.log" ||
  { cat "$work/none.log"; fail "a .deb without a maintainer does not say how to give one"; }

packager="Corvane package test <package-test@corvane.invalid>"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" -D CPACK_PACKAGE_CONTACT="$packager" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "CPack could not make the .deb"; }
deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
[ -n "$deb" ] || fail "CPack made no .deb: $(ls "$work")"

dpkg-deb -c "$deb" >"$work/contents"
for file in ./usr/share/doc/corvane/copyright ./usr/share/doc/corvane/changelog.gz; do
  grep -q " $file\$" "$work/contents" || fail "the package has no $file"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/corvane/copyright >"$work/copyright"
head -1 "$work/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "the copyright file is not in Debian's machine-readable form"
for part in "License: Expat" "License: OFL-1.1" "The Nunito Project Authors" "Meta Platforms"; do
  grep -q "$part" "$work/copyright" || fail "the copyright file does not name $part"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/corvane/changelog.gz |
  gzip -dc >"$work/changelog"
head -1 "$work/changelog" | grep -q "^corvane ($(dpkg-deb -f "$deb" Version)) " ||
  fail "the changelog does not start with this version"
# The description says whether the package carries the speech model, as its files show.
description=$(dpkg-deb -f "$deb" Description | tr '\n' ' ')
if grep -q "/resources/models/[^/]*/[^/]" "$work/contents"; then
  grep -q "the speech model this package carries" <<< "$description" ||
    fail "the package carries the speech model, but its description says: $description"
else
  grep -q "carries no speech model" <<< "$description" ||
    fail "the package carries no speech model, but its description says: $description"
fi
grep -qF -- " -- $packager  " "$work/changelog" ||
  fail "the changelog's trailer does not name the packager: $(tail -n 1 "$work/changelog")"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "$packager" ] || fail "the maintainer is not the packager's \"$packager\": $maintainer"

# Errors fail; warnings and notes are shown for whoever reads the log.
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
  cat "$work/lintian.log"
  fail "lintian finds errors in the package"
}
cat "$work/lintian.log"
echo "the package carries its copyright, changelog and maintainer, and lintian finds no error"
