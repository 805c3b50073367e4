#!/usr/bin/env bash
# Installs every Debian package Glimmora builds, tests and runs with, on a fresh Debian 12
# machine, as root. Safe to run again: apt skips what is already there.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: run as root (apt-get needs it)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
APT_OPTS=(-y -q --no-install-recommends -o Dpkg::Use-Pty=0)

# The Vulkan software driver comes from backports: bookworm's own lavapipe lacks descriptor
# indexing, which the renderer's bindless descriptors need. Only that one package is taken
# from there, on the same archive as the machine's own bookworm source.
bash "$(dirname "$0")/backports-source.sh" /

PACKAGES=(
    build-essential cmake pkg-config ccache git
    libvulkan-dev vulkan-tools vulkan-validationlayers
    libshaderc-dev glslang-dev glslang-tools spirv-tools
    libglfw3-dev libx11-dev libimgui-dev libfreetype-dev libxxhash-dev libstb-dev
    libmd4c-dev libzip-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth x11-apps imagemagick
    xdg-utils xdotool
    fonts-lato python3-fonttools
)

missing_packages() {
    local p
    for p in "${PACKAGES[@]}" mesa-vulkan-drivers; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
    done
}

if [ -n "$(missing_packages)" ]; then
    apt-get update -q
    apt-get install "${APT_OPTS[@]}" "${PACKAGES[@]}"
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

# The editor's icon font comes from the npm package pinned by fonts/package-lock.json. npm is
# Debian's when the machine has none of its own; an install that already matches the lock file
# is kept, so a second run needs no registry.
fonts_folder="$(cd "$(dirname "$0")/../fonts" && pwd)"
if ! command -v npm >/dev/null 2>&1; then
    apt-get update -q
    apt-get install "${APT_OPTS[@]}" npm
fi
if ! npm ls --prefix "$fonts_folder" --depth=0 >/dev/null 2>&1 ||
   [ ! -f "$fonts_folder/node_modules/lucide-static/font/lucide.ttf" ]; then
    (cd "$fonts_folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
if [ ! -f "$fonts_folder/node_modules/lucide-static/font/lucide.ttf" ]; then
    echo "install-deps: the icon font is missing under $fonts_folder/node_modules/lucide-static/font/" >&2
    exit 1
fi
echo "install-deps: all packages present"
