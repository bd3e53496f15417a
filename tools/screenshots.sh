#!/usr/bin/env bash
# Makes the pictures the README shows, from the real things under a virtual X display (Xvfb):
#   main-screen.png  Mapjumper on the demo folder, in xterm, two add-ons marked, a warp set;
#   game.png         the game it started: W.BAT written by Execute for them at E2M4 (CAVERN's
#                    level) and run by `mapjumper --play`, through contrib/DOOM, in
#                    chocolate-doom on Freedoom: Phase 1.
#
#   tools/screenshots.sh [OUTDIR]      (default: doc/)
#
# The programs are build/mapjumper and build/make_demo_wads (built when missing), or those
# named in MAPJUMPER_BIN and MAKE_DEMO_WADS. xterm runs tmux, which lets the script send keys
# and read the screen back, so that each picture is taken once the screen shows what it should.
# Needs Xvfb, xterm, xwd and xwininfo, ImageMagick, tmux, chocolate-doom and freedoom
# (tools/install-deps.sh screenshots); without one of them it says which and exits with 77.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-doc}
mkdir -p "$out"
out=$(cd "$out" && pwd)

port=/usr/games/chocolate-doom
iwad=/usr/share/games/doom/freedoom1.wad
# ImageMagick's own convert, by path: another convert may come first on PATH.
convert=/usr/bin/convert
for need in Xvfb:xvfb xterm:xterm xwd:x11-apps xwininfo:x11-utils tmux:tmux; do
    if ! command -v "${need%%:*}" >/dev/null; then
        echo "screenshots.sh: ${need%%:*} is missing (apt-get install ${need#*:})" >&2
        exit 77
    fi
done
for need in "$convert:imagemagick" "$port:chocolate-doom" "$iwad:freedoom"; do
    if [ ! -e "${need%%:*}" ]; then
        echo "screenshots.sh: ${need%%:*} is missing (apt-get install ${need#*:})" >&2
        exit 77
    fi
done

bin=${MAPJUMPER_BIN:-}
demo_wads=${MAKE_DEMO_WADS:-}
if [ -z "$bin" ] || [ -z "$demo_wads" ]; then
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)" --target mapjumper make_demo_wads >/dev/null
    bin=$root/build/mapjumper
    demo_wads=$root/build/make_demo_wads
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mapjumper-shots.XXXXXX")
socket=mj-shots-$$
xvfb=
game=
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    if [ -n "$game" ]; then kill -TERM -- "-$game" 2>/dev/null || true; fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 60 s for the command "$@" to succeed; $what names what is awaited.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    echo "screenshots.sh: gave up waiting for $what; the terminal showed:" >&2
    screen_text >&2 || true
    if [ -s "$work/game.log" ]; then
        echo "screenshots.sh: the game said:" >&2
        cat "$work/game.log" >&2
    fi
    exit 1
}

# The demo folder, with Freedoom as the game's IWAD, as tools/demo.sh makes it.
demo=$work/demo
mkdir "$demo"
"$demo_wads" "$demo" >/dev/null
ln -s "$iwad" "$demo/DOOM.WAD"

# A display of its own; Xvfb writes its number once it takes connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
wait_for "the X server" grep -q . "$work/display"
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# What the picture shows is the user's own terminal: no status line, the usual Esc.
cat >"$work/tmux.conf" <<'EOF'
set -g status off
set -g escape-time 10
set -g default-terminal tmux-256color
EOF
env -i PATH="/usr/bin:/bin" HOME="$work" DISPLAY="$DISPLAY" LANG=C.UTF-8 \
    xterm -fa 'DejaVu Sans Mono' -fs 12 -geometry 80x25+0+0 -bw 0 -b 4 -u8 \
    -xrm 'XTerm*allowBoldFonts: false' -T Mapjumper \
    -e sh -c 'echo "$WINDOWID" >"$1/xterm.id"; cd "$1/demo" &&
              exec tmux -L "$2" -f "$1/tmux.conf" new-session -s shots "$3"' \
    sh "$work" "$socket" "$bin" &
wait_for "xterm" test -s "$work/xterm.id"

screen_text() {
    tmux -L "$socket" capture-pane -p -t shots 2>/dev/null
}
shows() {
    screen_text | grep -qF -- "$1"
}
press() {
    tmux -L "$socket" send-keys -t shots "$@"
}
# Whether the part $2 (an ImageMagick geometry) of the X window $1 is as the last call saw it:
# the window is drawn and does not change any more.
steady() {
    xwd -silent -id "$1" -out "$work/probe.xwd" 2>/dev/null || return 1
    local now
    now=$("$convert" "xwd:$work/probe.xwd" -crop "$2" +repage rgb:- | md5sum)
    [ "$now" = "$(cat "$work/steady" 2>/dev/null)" ] && return 0
    echo "$now" >"$work/steady"
    return 1
}
# Takes a picture of the X window $1 into the PNG $2, small and without a time stamp.
shoot() {
    xwd -silent -id "$1" -out "$work/shot.xwd"
    "$convert" "xwd:$work/shot.xwd" -strip -colors 256 -define png:exclude-chunks=date,time \
        "PNG8:$2"
}

wait_for "the main screen" shows "A·About"
wait_for "the catalogue's add-ons" shows "CASTLE"
# The selection starts on slot 1; CASTLE is the third add-on of the sorted list, CAVERN
# three below it. Mark those two, and warp to CAVERN's level, E2M4.
press Down Down m
wait_for "the mark on CASTLE" shows "* CASTLE"
press Down Down Down m
wait_for "the mark on CAVERN" shows "* CAVERN"
press w
wait_for "the warp box" shows "Warp to Episode & Mission"
press Up Right Right Right Enter
wait_for "the warp" shows "Warp is  2 - 4"
wait_for "xterm to draw it" steady "$(cat "$work/xterm.id")" 100%x100%+0+0
shoot "$(cat "$work/xterm.id")" "$out/main-screen.png"

# The game: W.BAT written for the marked add-ons, then the session quit.
press e
wait_for "the batch file box" shows "ABOUT TO WRITE A BATCHFILE!"
press Enter
wait_for "W.BAT" test -s "$demo/W.BAT"
press q y
wait_for "the end of the session" sh -c '! tmux -L "$0" has-session -t shots 2>/dev/null' "$socket"

# chocolate-doom in a window of its own size, without sound; its settings in a home of its
# own. contrib/DOOM is the game, with the port pinned.
mkdir -p "$work/.local/share/chocolate-doom"
cat >"$work/.local/share/chocolate-doom/chocolate-doom.cfg" <<'EOF'
fullscreen 0
window_width 640
window_height 480
startup_delay 0
EOF
printf 'snd_sfxdevice 0\nsnd_musicdevice 0\nscreenblocks 10\n' >"$work/.local/share/chocolate-doom/default.cfg"
(
    cd "$demo"
    exec setsid env -i PATH="$root/contrib:/usr/bin:/bin" HOME="$work" DISPLAY="$DISPLAY" \
        LANG=C.UTF-8 SDL_AUDIODRIVER=dummy MAPJUMPER_PORT="$port" \
        "$bin" --play >"$work/game.log" 2>&1
) &
game=$!

game_window() {
    xwininfo -root -tree 2>/dev/null | awk '/Chocolate Doom/ && / 640x480\+/ { print $1; exit }'
}
wait_for "the game's window" sh -c 'xwininfo -root -tree | grep -q "Chocolate Doom.* 640x480+"'
window=$(game_window)
# The level is drawn once the screen melt is over: the status bar, the last to be uncovered,
# then spans the bottom of the window, each of 32 strips of it lit.
drawn() {
    xwd -silent -id "$window" -out "$work/probe.xwd" 2>/dev/null || return 1
    local darkest
    darkest=$("$convert" "xwd:$work/probe.xwd" -gravity south -crop 100%x4%+0+0 +repage \
        -colorspace gray -resize '32x1!' -format '%[fx:minima]' info:)
    awk -v d="$darkest" 'BEGIN { exit !(d > 0.08) }'
}
wait_for "the level on the game's screen" drawn
# The weapon is raised at the start of a level: the view, above the status bar and its
# moving face, must be still.
rm -f "$work/steady"
wait_for "the raised weapon" steady "$window" 100%x80%+0+0
shoot "$window" "$out/game.png"
kill -TERM -- "-$game"
wait "$game" 2>/dev/null || true
game=
echo "screenshots.sh: wrote $out/main-screen.png and $out/game.png"
