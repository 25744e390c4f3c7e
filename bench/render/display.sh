# Sourced by the render benchmarks: a scratch folder ($out) and an X display of our own ($display)
# at 1280x720, both gone when the script exits. The server picks and names the display, so two
# runs started together never share one. $me names the script in its errors.
out=$(mktemp -d)
xvfb=
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$out"' EXIT
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$out/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $out/display ]] && break; sleep 0.1; done
[[ -s $out/display ]] || { echo "$me: Xvfb did not start" >&2; exit 1; }
display=:$(head -n1 "$out/display")
