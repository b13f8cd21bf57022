#!/usr/bin/env bash
# cairn parse: the description on standard output and status 0, or the
# engine's message on standard error and status 1.
set -u
cairn=$1
failures=0

# expect NAME STATUS STDOUT STDERR [STDIN] -- ARGUMENTS...
expect() {
  local name=$1 status=$2 stdout=$3 stderr=$4 stdin=$5
  shift 6
  local out err code errors
  errors=$(mktemp)
  out=$(printf '%s' "$stdin" | "$cairn" parse "$@" 2>"$errors")
  code=$?
  err=$(cat "$errors")
  rm -f "$errors"
  if [ "$code" != "$status" ] || [ "$out" != "$stdout" ] || [ "$err" != "$stderr" ]; then
    printf 'FAILED %s\n  status %s, stdout:\n%s\n  stderr:\n%s\n' "$name" "$code" "$out" "$err"
    failures=$((failures + 1))
  fi
}

expect "statement" 0 $'ALTER TABLE\ntable: itzarn\nencrypted with: \'***\'' "" "" -- \
  "ALTER TABLE itzarn ENCRYPTED WITH 'it''s'"
expect "script on standard input" 1 $'SELECT\ncolumn: *\nfrom: t' \
  "Cairn Engine Error # 11949 SQL parsing error - Expected SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, DROP, RENAME, EMPTY, OPTIMIZE, EXPORT, IMPORT, VERIFY, REPAIR, UPGRADE, START, ROLLBACK, or COMMIT but instead found SELEC in SQL statement at line 3, column 1" \
  $'SELECT * FROM t;\r\n\r\nSELEC 1' --
expect "filter" 0 "filter: (EQ Name 'abc')" "" "" -- --filter "Name = 'abc'"
expect "filter error" 1 "" \
  "Cairn Engine Error # 10051 Filter error for the table 'itzarn' - Missing ' in filter expression at line 1, column 12" \
  "" -- --filter --table itzarn "Name = 'abc"
expect "usage" 2 "" "usage: cairn parse [--filter [--table NAME]] [TEXT]" "" -- --table

exit $((failures > 0))
