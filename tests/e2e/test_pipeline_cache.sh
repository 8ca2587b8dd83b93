#!/usr/bin/env bash
# The pipeline cache on disk: the first run writes one that this device accepts; a damaged one,
# one of another device, or a pipe in its place, costs one warning and is replaced by a good one;
# a place where it cannot be written costs one warning. Every run ends normally, without a validation message.
source "$(dirname "$0")/lib.sh"
use_private_display 640x360

export SOLVENNE_VALIDATION=1
export VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT
export XDG_CACHE_HOME="$WORK_DIR/cache"
cache="$XDG_CACHE_HOME/solvenne/pipeline-cache.bin"

# u32 (least significant byte first) at a byte offset of a file.
read_u32() {
  od -An -tu4 --endian=little -j "$2" -N 4 "$1" | tr -d ' '
}

# run_once NAME WARNINGS: one run of a frame; it ends with exit code 0, WARNINGS lines on
# standard error (each a "Warning: pipeline cache" line) and no validation message.
run_once() {
  local name=$1 warnings=$2
  start_app_via env SOLVENNE_CAPTURE_FRAMES=1 SOLVENNE_CAPTURE_DIR="$WORK_DIR" "$STAGE_DIR/solvenne"
  wait_app 120
  [ "$APP_STATUS" = 0 ] || fail "$name: exit code $APP_STATUS, expected 0"
  local messages
  messages=$(validation_messages)
  [ -z "$messages" ] || fail "$name: validation messages: $(echo "$messages" | head -n 3)"
  [ "$(app_errors | grep -c .)" = "$warnings" ] ||
    fail "$name: expected $warnings line(s) on standard error, got: $(app_errors)"
  [ "$(app_errors | grep -vc '^Warning: pipeline cache ')" = 0 ] ||
    fail "$name: unexpected standard error: $(app_errors)"
}

# The cache file is there and starts with the header the first run wrote.
expect_good_cache() {
  [ -f "$cache" ] || fail "$1: no $cache"
  cmp -s -n 32 "$cache" "$WORK_DIR/header" || fail "$1: $cache does not start with the header"
  [ -z "$(find "$(dirname "$cache")" -name '*.partial-*')" ] || fail "$1: a partial file is left"
}

run_once "first run" 0
[ -s "$cache" ] || fail "first run: no cache at $cache"
[ "$(read_u32 "$cache" 0)" -ge 32 ] || fail "first run: header length $(read_u32 "$cache" 0)"
[ "$(read_u32 "$cache" 0)" -le "$(stat -c %s "$cache")" ] || fail "first run: cut-off header"
[ "$(read_u32 "$cache" 4)" = 1 ] || fail "first run: header version $(read_u32 "$cache" 4)"
head -c 32 "$cache" >"$WORK_DIR/header"
cp "$cache" "$WORK_DIR/good.bin"
echo "ok: first run wrote $(stat -c %s "$cache") bytes"

# The program's own check accepts what it wrote.
run_once "second run" 0
expect_good_cache "second run"
echo "ok: second run"

head -c 4096 /dev/urandom >"$cache"
run_once "random bytes" 1
app_errors | grep -q 'ignored' || fail "random bytes: the warning does not say it was ignored"
expect_good_cache "random bytes"
echo "ok: random bytes: $(app_errors)"

head -c 20 "$WORK_DIR/good.bin" >"$cache"
run_once "truncated" 1
expect_good_cache "truncated"
echo "ok: truncated: $(app_errors)"

cp "$WORK_DIR/good.bin" "$cache"
byte=$(od -An -tu1 -j 20 -N 1 "$cache" | tr -d ' ')
printf "\\$(printf '%03o' $((byte ^ 0xff)))" | dd of="$cache" bs=1 seek=20 conv=notrunc status=none
cmp -s "$cache" "$WORK_DIR/good.bin" && fail "other device: the UUID byte did not change"
run_once "other device" 1
app_errors | grep -q 'another device' || fail "other device: the warning does not name the cause"
expect_good_cache "other device"
echo "ok: other device: $(app_errors)"

# A pipe in the cache's place is not read (reading it would wait for a writer for good).
rm -f "$cache"
mkfifo "$cache"
run_once "pipe" 1
expect_good_cache "pipe"
echo "ok: pipe: $(app_errors)"

# Tests run as root, so a mode does not stop writes: a file stands where the directory goes.
rm -rf "$XDG_CACHE_HOME/solvenne"
echo "not a directory" >"$XDG_CACHE_HOME/solvenne"
run_once "unwritable" 1
app_errors | grep -q 'not saved' || fail "unwritable: the warning does not say it was not saved"
[ "$(cat "$XDG_CACHE_HOME/solvenne")" = "not a directory" ] || fail "unwritable: the file changed"
echo "ok: unwritable: $(app_errors)"
echo "PASS"
