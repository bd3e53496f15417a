#!/usr/bin/env bash
# Installs, with apt-get, what building and testing Mapjumper needs and is not yet there.
set -euo pipefail
packages=(g++ make cmake pkg-config libncurses-dev ncurses-base libgtest-dev libbenchmark-dev
          tmux python3 procps)
# clang also for the Release build with both compilers, which every full run does.
[ "${MAPJUMPER_FUZZ:-}" = 1 ] && packages+=(clang libclang-rt-dev)
[ "${MAPJUMPER_PACKAGE:-}" = 1 ] && packages+=(dpkg-dev file man-db lintian)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
