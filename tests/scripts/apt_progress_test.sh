#!/usr/bin/env bash
# Feeds scripts/apt-progress.awk the output of apt-get installs written here, as apt and dpkg
# print it, and checks what the terminal gets (the count of packages, the download's end, a line
# at each tenth of the unpacking and setting up, nothing for an install with nothing to do) and
# that the log keeps every line.
#   bash apt_progress_test.sh PATH/TO/scripts
set -uo pipefail
scripts="$(cd "$1" && pwd)"
failed=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# apt_output UPGRADED NEW: what apt-get install prints installing that many packages.
apt_output() {
    local upgraded="$1" new="$2" total=$(($1 + $2)) i
    echo "Reading package lists..."
    echo "$upgraded upgraded, $new newly installed, 0 to remove and 7 not upgraded."
    [ "$total" -gt 0 ] || return 0
    echo "Need to get 3,210 kB of archives."
    for i in $(seq 1 "$total"); do echo "Get:$i mirror bookworm/main amd64 package$i 1.0 [1,000 B]"; done
    echo "Fetched 3,210 kB in 2s (1,605 kB/s)"
    for i in $(seq 1 "$total"); do
        echo "Selecting previously unselected package package$i."
        echo "Preparing to unpack .../package$i.deb ..."
        echo "Unpacking package$i (1.0) ..."
    done
    for i in $(seq 1 "$total"); do echo "Setting up package$i (1.0) ..."; done
    echo "Processing triggers for libc-bin (2.36-9) ..."
}

# check NAME UPGRADED NEW WANT-LINES...: the terminal shows exactly WANT-LINES (each without the
# "install-deps:   " in front), and the log every line apt printed.
check() {
    local name="$1" upgraded="$2" new="$3"
    shift 3
    apt_output "$upgraded" "$new" >"$work/apt"
    : >"$work/log"
    awk -v logfile="$work/log" -f "$scripts/apt-progress.awk" <"$work/apt" >"$work/shown" 2>&1
    if [ "$#" -gt 0 ]; then printf 'install-deps:   %s\n' "$@" >"$work/want"; else : >"$work/want"; fi
    if ! diff -u "$work/want" "$work/shown"; then
        echo "FAILED: $name: the terminal's lines differ (above)"
        failed=$((failed + 1))
    fi
    if ! cmp -s "$work/apt" "$work/log"; then
        echo "FAILED: $name: the log is not apt's whole output"
        failed=$((failed + 1))
    fi
}

# A fresh machine's install: hundreds of packages, still one line a tenth.
check "four hundred packages: no more lines than five" 12 388 \
    "400 packages to fetch, unpack and set up" \
    "fetched 3,210 kB in 2s (1,605 kB/s)" \
    "10%: 80 of 400 unpacked, 0 set up" \
    "20%: 160 of 400 unpacked, 0 set up" \
    "30%: 240 of 400 unpacked, 0 set up" \
    "40%: 320 of 400 unpacked, 0 set up" \
    "50%: 400 of 400 unpacked, 0 set up" \
    "60%: 400 of 400 unpacked, 80 set up" \
    "70%: 400 of 400 unpacked, 160 set up" \
    "80%: 400 of 400 unpacked, 240 set up" \
    "90%: 400 of 400 unpacked, 320 set up" \
    "100%: 400 of 400 unpacked, 400 set up"
check "everything already installed: nothing shown" 0 0

if [ "$failed" -ne 0 ]; then
    echo "$failed checks failed"
    exit 1
fi
echo "apt progress: all checks passed"
