#!/usr/bin/env bash
# The shared library's exports: no test seam (those are declared in src/, never in an installed
# header), and every function or object of the library's own namespaces outside its detail and
# anonymous namespaces exported, so a public declaration without HALVANE_API cannot slip through (the
# tests link the static library and would not notice). Which functions of the detail namespaces are
# exported, the module helpers that the installed headers declare, declared.py holds against the
# headers themselves.
#
#   check.sh SHARED_LIBRARY STATIC_LIBRARY
set -uo pipefail
shared=$1
static=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

nm -DC --defined-only "$shared" | cut -d' ' -f3- | sort -u >"$work/exported"
if grep -E '_for_testing' "$work/exported" >"$work/leaks"; then
  echo "FAIL: the shared library exports test seams ($(wc -l <"$work/leaks")):" >&2
  head -n 40 "$work/leaks" >&2
  status=1
fi

# Strong definitions (code, data, read-only data, bss) of the library's namespaces in its objects.
nm -C --defined-only --extern-only "$static" 2>/dev/null | awk '$2 ~ /^[TDBR]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  grep -E '^(halvane::|(vtable|typeinfo|typeinfo name) for halvane::)' |
  grep -vE '::detail::|\(anonymous namespace\)|_for_testing' | sort -u >"$work/defined"
comm -23 "$work/defined" "$work/exported" >"$work/missing"
if [ -s "$work/missing" ]; then
  echo "FAIL: defined in the library but not exported ($(wc -l <"$work/missing")); mark the declaration" \
    "HALVANE_API (halvane/version.hpp) or, if it is internal, move it into a detail namespace of a src/ header:" >&2
  head -n 40 "$work/missing" >&2
  status=1
fi
[ -s "$work/defined" ] || { echo "FAIL: no definitions read from $static" >&2; status=1; }
exit $status
