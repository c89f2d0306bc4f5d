#!/usr/bin/env bash
# Starts the sample portal on a free loopback port, runs the quickstart against it in a scratch
# directory (its charts go there) and exits with the quickstart's status. The portal is stopped and
# the directory removed on every exit path; either program taking too long fails the run.
#
#   run.sh SAMPLE_PORTAL QUICKSTART [SECONDS]
set -euo pipefail
portal=$1
quickstart=$2
limit=${3:-240}

workdir=$(mktemp -d)
portal_pid=""
cleanup() {
  if [ -n "$portal_pid" ]; then kill "$portal_pid" 2>/dev/null || true; wait "$portal_pid" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$portal" --port-file "$workdir/address" >/dev/null &
portal_pid=$!
# The address is complete once its line ends.
for _ in $(seq 1 200); do
  [ -s "$workdir/address" ] && [ "$(tail -c 1 "$workdir/address" | od -An -c | tr -d ' ')" = '\n' ] && break
  kill -0 "$portal_pid" 2>/dev/null || { echo "run.sh: the sample portal exited early" >&2; exit 1; }
  sleep 0.1
done
address=$(head -n 1 "$workdir/address" 2>/dev/null || true)
[[ $address == http://127.0.0.1:* ]] || { echo "run.sh: the sample portal gave no address" >&2; exit 1; }

cd "$workdir"
status=0
timeout --kill-after=10 "$limit" "$quickstart" "$address" || status=$?
[ "$status" -ne 124 ] || echo "run.sh: the quickstart took longer than $limit s" >&2
exit "$status"
