#!/usr/bin/env bash
# Builds the Debian package as a distribution does and checks it: two builds of this tree
# (the second from the source package that the first made), in two folders, at two times, in
# other time zones, locales and umasks, and as root and as another user, give byte-identical
# .deb files; lintian finds no warning in the .changes (which names the .dsc and the .deb
# files); the package installs with apt, its program is hardened, and remove and purge leave
# no file behind. The trees are copied into a temporary folder first, because
# dpkg-buildpackage writes its results into the parent of the tree it builds. Installing
# needs root (or sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo

work=$(mktemp -d "${TMPDIR:-/tmp}/mapjumper-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"   # apt reads the .deb as its own user

# The tree as it is, without builds: the files git knows of (changes included) or, outside a
# clone, everything but the build folders.
copy_tree() {
    mkdir -p "$1"
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                [ -e "$file" ] && printf '%s\0' "$file"
            done | tar --null -c -T - | tar -x -C "$1"
    else
        tar -c --exclude='./build*' --exclude=./demo --exclude=./.git . | tar -x -C "$1"
    fi
}

echo "== package: build (source and binary)"
first=$work/one/mapjumper
copy_tree "$first"
(cd "$first" && dpkg-buildpackage -us -uc) >"$work/one.log" 2>&1 ||
    { tail -n 60 "$work/one.log"; echo "check-package.sh: dpkg-buildpackage failed" >&2; exit 1; }

echo "== package: second build, from the source package, elsewhere and otherwise"
# Built from the source package that the first build made, so that also shows the source
# package to hold all that the build needs.
second=$work/second/build/folder/mapjumper
mkdir -p "${second%/*}"
dpkg-source -x "$work"/one/mapjumper_*.dsc "$second" >"$work/second.log" 2>&1 ||
    { cat "$work/second.log"; echo "check-package.sh: dpkg-source -x failed" >&2; exit 1; }
# Its files get the time of now, as a later clone has: dpkg-deb sets every time after the
# changelog's date to that date (a tree is not older than its own changelog).
find "$second" -exec touch -h {} +
# Run by root, the second build is done by an unprivileged user, as build machines do: the
# unit tests then run without root's powers too.
as_builder=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody:nogroup "$work/second"
    as_builder=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$work/second")
fi
(cd "$second" && umask 002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 \
    "${as_builder[@]}" dpkg-buildpackage -us -uc -b) >"$work/second.log" 2>&1 ||
    { tail -n 60 "$work/second.log"; echo "check-package.sh: second build failed" >&2; exit 1; }
debs=()
for deb in "$work"/one/*.deb; do
    debs+=("$deb")
    name=${deb##*/}
    if ! cmp -s "$deb" "$work/second/build/folder/$name"; then
        echo "check-package.sh: $name differs between the two builds:" >&2
        diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$work/second/build/folder/$name") >&2 || true
        exit 1
    fi
done
echo "the same bytes: ${debs[*]##*/}"

echo "== package: lintian"
lintian --pedantic --display-info --fail-on warning "$work"/one/mapjumper_*.changes

echo "== package: install, use, remove, purge"
deb=$(ls "$work"/one/mapjumper_*.deb)
dbgsym=$(ls "$work"/one/mapjumper-dbgsym_*.deb)
export DEBIAN_FRONTEND=noninteractive
# apt-get, its output kept in a log that is shown when it fails.
apt() {
    $sudo apt-get -y -q "$@" >"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log"; echo "check-package.sh: apt-get $* failed" >&2; exit 1; }
}
if dpkg-query -W mapjumper >/dev/null 2>&1; then apt purge mapjumper; fi
# Each path of the package that is not there before the install must be gone after the purge.
mapfile -t paths < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep .)
new=()
for path in "${paths[@]}"; do
    [ -e "$path" ] || [ -L "$path" ] || new+=("$path")
done
apt install "$deb"
diff <(printf '%s\n' "${paths[@]}" | sort) <(dpkg -L mapjumper | grep -v '^/\.$' | sort) ||
    { echo "check-package.sh: dpkg -L differs from the package's files" >&2; exit 1; }
/usr/games/mapjumper --version
man -w mapjumper
# DOOM II's game command and its page are links to DOOM's.
[ "$(readlink /usr/games/mapjumper-doom2)" = mapjumper-doom ] ||
    { echo "check-package.sh: /usr/games/mapjumper-doom2 is not a link to mapjumper-doom" >&2; exit 1; }
man -w mapjumper-doom2
test -f /usr/share/doc/mapjumper/README.md.gz
# Debian 12 builds its C start files (Scrt1.o, crti.o) without control flow protection, so no
# program linked on it is marked for it: that one check cannot pass here.
hardening-check --nocfprotection /usr/games/mapjumper
# The debug symbols are those of this program.
build_id=$(readelf -n /usr/games/mapjumper | sed -n 's/^ *Build ID: //p')
dpkg-deb -c "$dbgsym" | grep "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" >/dev/null ||
    { echo "check-package.sh: $dbgsym lacks the debug file of build id $build_id" >&2; exit 1; }

apt remove mapjumper
if [ -e /usr/games/mapjumper ]; then
    echo "check-package.sh: /usr/games/mapjumper is still there after the remove" >&2
    exit 1
fi
# With no configuration files the remove already forgot the package; dpkg purges whatever is
# left either way (apt-get knows a package that came from a file only while it is installed).
$sudo dpkg --purge mapjumper >/dev/null
if dpkg-query -W -f='${Status}\n' mapjumper 2>/dev/null | grep -qv "not-installed"; then
    echo "check-package.sh: dpkg still knows mapjumper after the purge" >&2
    exit 1
fi
left=()
for path in "${new[@]}" /var/lib/dpkg/info/mapjumper.*; do
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
if [ ${#left[@]} -gt 0 ]; then
    echo "check-package.sh: left behind after the purge: ${left[*]}" >&2
    exit 1
fi
echo "package checked: reproducible, lintian-clean, hardened, installs and purges cleanly"
