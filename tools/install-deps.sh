#!/usr/bin/env bash
# Installs, with apt-get, what building and testing Mapjumper needs and is not yet there.
# With "tests": also the real things the end-to-end tests run (the source ports, the Freedoom
# IWAD, DOSBox, Xvfb) and strace, which holds system calls up; with "demo": the source port and
# the IWAD the demo plays; with "screenshots": what tools/screenshots.sh runs. These are wanted,
# not needed: one that the system's package lists do not have is named and left out, and the
# tests that need it say that they were skipped.
set -euo pipefail
packages=(g++ make cmake pkg-config libncurses-dev ncurses-base libzip-dev zlib1g-dev
          nlohmann-json3-dev libgtest-dev libbenchmark-dev tmux python3 procps)
# clang also for the Release build with both compilers, which every full run does.
[ "${MAPJUMPER_FUZZ:-}" = 1 ] && packages+=(clang libclang-rt-dev)
# The Debian package's build (its Build-Depends and build-essential) and checks.
[ "${MAPJUMPER_PACKAGE:-}" = 1 ] &&
    packages+=(build-essential debhelper dpkg-dev lintian devscripts file man-db)
wanted=()
for extra in "$@"; do
    case $extra in
        # Every Debian source port (doom-engine) that runs headless, for contrib/DOOM's words;
        # prboom-plus installs dsda-doom. Xvfb: a display for a port's window.
        tests) wanted+=(chocolate-doom crispy-doom prboom-plus woof-doom freedoom dosbox strace
                        xvfb) ;;
        demo) wanted+=(chocolate-doom freedoom) ;;
        # tools/screenshots.sh: a virtual X display, xterm and its font, a window's picture
        # (xwd, xwininfo), ImageMagick, and the game it shows.
        screenshots) wanted+=(xvfb xterm fonts-dejavu-core x11-apps x11-utils imagemagick
                              chocolate-doom freedoom) ;;
        *) echo "install-deps.sh: unknown list $extra (tests, demo, screenshots)" >&2; exit 2 ;;
    esac
done

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}
missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
missing_wanted=()
for package in "${wanted[@]}"; do
    installed "$package" || missing_wanted+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_wanted[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: installing ${missing[*]} ${missing_wanted[*]} needs root, and sudo is" \
             "not installed: run this as root, or install sudo" >&2
        exit 1
    fi
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
available=()
for package in "${missing_wanted[@]}"; do
    if apt-cache show "$package" >/dev/null 2>&1; then
        available+=("$package")
    else
        echo "Not available here, left out: $package"
    fi
done
if [ ${#available[@]} -gt 0 ]; then
    echo "Installing: ${available[*]}"
    $sudo apt-get install -y -qq --no-install-recommends "${available[@]}" ||
        echo "Could not install ${available[*]}; the tests that need them are skipped"
fi
