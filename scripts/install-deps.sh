#!/usr/bin/env bash
# Installs every Debian package Glimmora builds, tests and runs with, on a fresh Debian 12
# machine, as root, and the editor's icon font from the npm registry. Safe to run again: apt
# skips what is already there, and an icon font that matches the lock file is kept.
#   bash scripts/install-deps.sh [log-file]
#   bash scripts/install-deps.sh --packages    # prints the Debian packages it installs, one a line
# apt's and npm's whole output goes to the log file (by default
# /var/log/glimmora-install-deps.log), the previous run's is kept beside it as *.prev.log; the
# terminal gets one line per step and, while apt installs, a few lines of its progress
# (scripts/apt-progress.awk), or on a failure the log's last lines and its path.
set -euo pipefail

# x11-apps holds xwd and x11-utils xwininfo, which the tests capture and measure windows with;
# libxtst-dev lets the tests move the pointer to absolute places, as a pen tablet does.
PACKAGES=(
    build-essential cmake pkg-config ccache git lld
    libvulkan-dev vulkan-tools vulkan-validationlayers
    libshaderc-dev glslang-dev glslang-tools spirv-tools
    libglfw3-dev libx11-dev libimgui-dev libfreetype-dev libxxhash-dev libstb-dev
    libmd4c-dev libzip-dev libspng-dev libpng-dev zlib1g-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth x11-apps x11-utils imagemagick libxtst-dev
    xdg-utils xdotool
    fonts-lato python3-fonttools
)
# The Vulkan software driver, taken from bookworm-backports (below), and npm, installed when no
# npm is there: a machine's own npm may come from another package that provides it.
if [ "${1:-}" = "--packages" ]; then
    printf '%s\n' "${PACKAGES[@]}" mesa-vulkan-drivers npm
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: run as root (apt-get needs it)" >&2
    exit 1
fi

log="${1:-/var/log/glimmora-install-deps.log}"
# The last run's log stays beside the new one, which belongs to the owner of its folder (the user
# who owns the checkout, for the scripts' logs under build/), although this runs as root.
if [ -e "$log" ]; then
    mv -f "$log" "${log%.log}.prev.log"
fi
echo "== install-deps.sh, $(date -u '+%Y-%m-%d %H:%M UTC')" >"$log"
chown --reference="$(dirname "$log")" "$log"

# step TEXT COMMAND... runs one step with its output appended to the log. An apt-get install's
# output also goes through apt-progress.awk, which shows how far it has got: on a fresh machine
# it runs for minutes.
step() {
    local text="$1" status=0
    shift
    echo "install-deps: $text"
    echo "== $text" >>"$log"
    if [ "$1 ${2:-}" = "apt-get install" ]; then
        "$@" 2>&1 | awk -v logfile="$log" -f "$(dirname "$0")/apt-progress.awk" || status=$?
    else
        "$@" >>"$log" 2>&1 || status=$?
    fi
    if [ "$status" -ne 0 ]; then
        tail -n 20 "$log" >&2
        echo "install-deps: failed: $text; the whole output: $log" >&2
        exit 1
    fi
}

export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y -q --no-install-recommends -o Dpkg::Use-Pty=0)

# The Vulkan software driver comes from backports: bookworm's own lavapipe lacks descriptor
# indexing, which the renderer's bindless descriptors need. Only that one package is taken
# from there, on the same archive as the machine's own bookworm source.
bash "$(dirname "$0")/backports-source.sh" /

missing_packages() {
    local p
    for p in "${PACKAGES[@]}" mesa-vulkan-drivers; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

# The icon font needs npm; Debian's comes with its Node.js (about 360 packages, 160 MB), so on a
# machine without npm the first install takes a few minutes more. It joins the one apt run.
if ! command -v npm >/dev/null 2>&1; then
    PACKAGES+=(npm)
fi

missing="$(missing_packages | wc -l)"
if [ "$missing" -gt 0 ]; then
    step "reading the package lists (apt-get update)" apt-get update -q
    step "installing $missing missing packages and what they need (apt-get install)" \
        apt-get install "${APT_OPTS[@]}" "${PACKAGES[@]}"
    step "installing the Vulkan software driver from bookworm-backports" \
        apt-get install "${APT_OPTS[@]}" -t bookworm-backports mesa-vulkan-drivers
fi

# Check that everything really is there before anything tries to build with it.
missing="$(missing_packages | tr '\n' ' ')"
if [ -n "$missing" ]; then
    echo "install-deps: packages still missing: $missing" >&2
    exit 1
fi
if ! ls /usr/share/vulkan/icd.d/lvp_icd*.json >/dev/null 2>&1; then
    echo "install-deps: the lavapipe driver manifest is missing under /usr/share/vulkan/icd.d/" >&2
    exit 1
fi

# The editor's icon font comes from the npm registry: the package pinned by
# fonts/package-lock.json, installed without running any of its scripts.
fonts_folder="$(cd "$(dirname "$0")/../fonts" && pwd)"
icon_font="$fonts_folder/node_modules/lucide-static/font/lucide.ttf"
if ! npm ls --prefix "$fonts_folder" --depth=0 >/dev/null 2>&1 || [ ! -f "$icon_font" ]; then
    registry="$(npm config get registry 2>/dev/null || echo 'the npm registry')"
    echo "install-deps: fetching the icon font (npm package lucide-static) from $registry"
    echo "== npm ci in $fonts_folder" >>"$log"
    start_line=$(($(wc -l <"$log") + 1))
    if ! (cd "$fonts_folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >>"$log" 2>&1; then
        # npm names a network or certificate failure by its error code.
        if tail -n "+$start_line" "$log" |
            grep -qE 'E(CONNREFUSED|CONNRESET|TIMEDOUT|NOTFOUND|AI_AGAIN|NETUNREACH|HOSTUNREACH|PROXY)|CERT|certificate|network'; then
            echo "install-deps: npm could not reach $registry for the icon font (lucide-static);" \
                "behind a proxy, give npm its address and certificate authority" \
                "(npm config set proxy PROXY; npm config set https-proxy PROXY;" \
                "npm config set cafile /path/to/company-ca.pem) and run again; npm's output: $log" >&2
        else
            echo "install-deps: npm could not install the icon font (lucide-static) in $fonts_folder; npm's output: $log" >&2
        fi
        exit 1
    fi
fi
if [ ! -f "$icon_font" ]; then
    echo "install-deps: the icon font is missing under $fonts_folder/node_modules/lucide-static/font/" >&2
    exit 1
fi
echo "install-deps: all packages present" | tee -a "$log"
