# Sourced by the scripts: starts a virtual display (Xvfb, 1280x720 unless a size such as 640x360
# is given), exports DISPLAY and sets SOLVENNE_XVFB_PID. The display is stopped when the sourcing
# shell exits.
# Xvfb chooses the display number itself (-displayfd): it takes the first number whose lock it
# can create and writes it back once it accepts connections, so runs started at the same moment
# never share a display, and no probe has to guess when the server is up.
# It does not reset when its last client leaves: a reset refuses connections for a moment, and
# a busy machine's next client (the start-up probe's successor, or vulkaninfo connecting several
# times in a row) can land in that moment and fail to connect.
start_virtual_display() {
  local size=${1:-1280x720}
  local channel number=""
  channel=$(mktemp -d "${TMPDIR:-/tmp}/solvenne-xvfb.XXXXXX") || return 1
  mkfifo "$channel/number"
  # The number comes through a named pipe rather than a descriptor of this shell, which every
  # program the shell starts would inherit.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$channel/number" \
    >/dev/null 2>&1 &
  SOLVENNE_XVFB_PID=$!
  trap 'kill "$SOLVENNE_XVFB_PID" 2>/dev/null || true' EXIT
  # Ends with no number when Xvfb exits without writing one (its end of the pipe closes).
  read -r -t 30 number <"$channel/number" || true
  rm -rf "$channel"
  if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    kill "$SOLVENNE_XVFB_PID" 2>/dev/null || true
    echo "Xvfb did not start a display" >&2
    return 1
  fi
  export DISPLAY=":${number}"
}
