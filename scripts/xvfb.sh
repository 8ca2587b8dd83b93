# Sourced by the scripts: starts a virtual display (Xvfb, 1280x720 unless a size such as 640x360
# is given) and exports DISPLAY. The display is stopped when the sourcing shell exits.
# It does not reset when its last client leaves: a reset refuses connections for a moment, and
# a busy machine's next client (the start-up probe's successor, or vulkaninfo connecting several
# times in a row) can land in that moment and fail to connect.
start_virtual_display() {
  local size=${1:-1280x720}
  local number
  for number in $(seq 90 140); do
    if [ ! -e "/tmp/.X${number}-lock" ] && [ ! -e "/tmp/.X11-unix/X${number}" ]; then
      Xvfb ":${number}" -screen 0 "${size}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
      SOLVENNE_XVFB_PID=$!
      trap 'kill "$SOLVENNE_XVFB_PID" 2>/dev/null || true' EXIT
      export DISPLAY=":${number}"
      local tries
      for tries in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1 || [ -e "/tmp/.X11-unix/X${number}" ]; then
          sleep 0.2
          return 0
        fi
        sleep 0.1
      done
      echo "Xvfb did not start on :${number}" >&2
      return 1
    fi
  done
  echo "No free display number for Xvfb" >&2
  return 1
}
