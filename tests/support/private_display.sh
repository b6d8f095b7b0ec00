#!/bin/sh
# Runs a command on an X display of its own, so that tests which map
# windows, click menus or read window geometry never see another test's
# windows when CTest runs them in parallel. Xvfb picks a free display
# number itself (-displayfd), which cannot race another launcher. Without
# -noreset Xvfb resets whenever its last client leaves and refuses the
# clients that connect meanwhile; a test that starts hosts one after
# another would then fail now and then to open the display.
set -u
# The ThreadSanitizer run asks for no display at all: without one the page
# engine (WebKitGTK and GLib, not instrumented, so their own locks are
# invisible to the sanitizer) never starts, and tests that need X skip.
if [ "${ZARVEL_NO_DISPLAY:-}" = 1 ]; then
  unset DISPLAY
  exec "$@"
fi
fd_file=$(mktemp)
trap 'rm -f "$fd_file"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$fd_file" 2>/dev/null &
xvfb=$!
i=0
until [ -s "$fd_file" ]; do
  if ! kill -0 "$xvfb" 2>/dev/null || [ $i -ge 1000 ]; then
    echo "private_display: Xvfb did not start" >&2
    exit 1
  fi
  i=$((i + 1))
  sleep 0.01
done
DISPLAY=":$(head -n 1 "$fd_file")"
export DISPLAY
"$@"
status=$?
# Xvfb now and then misses a SIGTERM that lands just before it blocks
# waiting for clients, and then waits forever (seen under load): repeat
# the signal until it has exited, and end it hard after five seconds.
exited() {
  [ "$(cut -d' ' -f3 "/proc/$xvfb/stat" 2>/dev/null || echo Z)" = Z ]
}
kill "$xvfb" 2>/dev/null
i=0
until exited; do
  i=$((i + 1))
  if [ $i -ge 500 ]; then
    kill -9 "$xvfb" 2>/dev/null
    break
  fi
  [ $((i % 50)) -eq 0 ] && kill "$xvfb" 2>/dev/null
  sleep 0.01
done
wait "$xvfb" 2>/dev/null
exit $status
