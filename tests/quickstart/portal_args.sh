#!/usr/bin/env bash
# The sample portal's command line: a bad option and a port file it cannot write each end the
# program with status 2 and one line on standard error (the second naming the path), not an abort.
#
#   portal_args.sh SAMPLE_PORTAL
set -uo pipefail
portal=$1
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
failed=0

# Runs the portal with the given arguments, bounded in time; checks the status and standard error.
expect() {
  local want_line=$1
  shift
  local rc
  timeout 30 "$portal" "$@" >"$workdir/out" 2>"$workdir/err"
  rc=$?
  local lines
  lines=$(wc -l <"$workdir/err")
  if [ "$rc" -ne 2 ] || [ "$lines" -ne 1 ] || ! grep -qF -- "$want_line" "$workdir/err"; then
    echo "FAIL: sample_portal $*: status $rc (want 2), standard error ($lines lines, want 1 with '$want_line'):" >&2
    cat "$workdir/err" >&2
    failed=1
  fi
}

expect "usage: sample_portal" --no-such-option
expect "usage: sample_portal" --port-file
expect "cannot write '$workdir/missing/address'" --port-file "$workdir/missing/address"
[ -e "$workdir/missing" ] && { echo "FAIL: the missing folder was created" >&2; failed=1; }
exit $failed
