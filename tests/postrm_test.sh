#!/bin/sh
# korva-lab's postrm as dpkg runs it for a package installed under another
# root (DPKG_ROOT): a purge takes the service's history from that root, and a
# plain removal keeps it.
set -eu
postrm="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for dir in var/lib/private/korva-lab var/lib/korva-lab; do
    mkdir -p "$root/$dir"
    echo run >"$root/$dir/runs.db"
done

DPKG_ROOT="$root" sh "$postrm" remove
for dir in var/lib/private/korva-lab var/lib/korva-lab; do
    [ -f "$root/$dir/runs.db" ] || { echo "a removal took $dir"; exit 1; }
done

DPKG_ROOT="$root" sh "$postrm" purge
for dir in var/lib/private/korva-lab var/lib/korva-lab; do
    [ ! -e "$root/$dir" ] || { echo "the purge left $dir under DPKG_ROOT"; exit 1; }
done
[ -d "$root/var/lib/private" ] || { echo "the purge took more than its own folder"; exit 1; }
echo "postrm honours DPKG_ROOT"
