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
timeout --kill-after=10 "$limit" "$quickstart" "$address" >tour.txt || status=$?
cat tour.txt
[ "$status" -ne 124 ] || echo "run.sh: the quickstart took longer than $limit s" >&2
[ "$status" -eq 0 ] || exit "$status"

# What the tour prints is there to use: every file it names exists, and no table stands over a bare
# position index named "SYMBOL" (0, 1, 2, ...).
while read -r path; do
  [ -s "$path" ] || { echo "run.sh: the quickstart names $path, which it did not keep" >&2; exit 1; }
done < <(sed -n -e 's/^Chart: //p' -e 's/.* written to \([^ ]*\) .*/\1/p' tour.txt)
if awk 'previous ~ /^SYMBOL *$/ && /^0 / { found = 1 } { previous = $0 } END { exit !found }' tour.txt; then
  echo "run.sh: the quickstart prints a table over a position index named SYMBOL" >&2
  exit 1
fi
