#!/usr/bin/env bash
# The exports check held against a fixture: a header with a declaration of every kind the check tells
# apart, and a small library that defines them all and exports only some. The check has to fail and
# name exactly the declarations the library does not export and the export no header declares
# (fixture/expected.txt), so a change of the compiler's dump that hides declarations cannot make the
# check pass unseen.
#
#   fixture.sh CLANG++ FIXTURE_LIBRARY
set -uo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
report=$("$here/declared.py" --clang "$1" --root "$here/fixture/include/halvane" --library "$2" \
  --include "$here/fixture/include" 2>&1 >/dev/null)
status=$?
if [ $status -ne 1 ]; then
  echo "FAIL: the check ends with $status over the fixture, not 1:" >&2
  printf '%s\n' "$report" >&2
  exit 1
fi
got=$(printf '%s\n' "$report" |
  sed -nE 's/^  (halvane\/[^:]*):[0-9]+: (.*)$/missing \1 \2/p; s/^  (halvane::.*)$/extra \1/p' | sort)
if ! diff <(sort "$here/fixture/expected.txt") <(printf '%s\n' "$got") >&2; then
  echo "FAIL: the check's findings over the fixture differ from fixture/expected.txt (< expected, > found)" >&2
  exit 1
fi
