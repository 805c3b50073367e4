#!/usr/bin/env bash
# Runs scripts/backports-source.sh against sample apt sources in temporary roots and checks the
# source it writes, or that it writes none.
#   bash backports_source_test.sh PATH/TO/backports-source.sh
set -uo pipefail
script="$1"
passed=0
failed=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A fresh root holding etc/apt/sources.list.d; prints its path.
new_root() {
    local root="$work/$1"
    mkdir -p "$root/etc/apt/sources.list.d"
    echo "$root"
}

result() { # name ok
    if [ "$2" -eq 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $1"; fi
}

target() { echo "$1/etc/apt/sources.list.d/glimmora-backports.sources"; }

# expect_written NAME ROOT EXPECTED: the run succeeds and writes exactly EXPECTED.
expect_written() {
    local name="$1" root="$2" expected="$3" ok=1
    if ! bash "$script" "$root" >"$work/out" 2>&1; then ok=0; cat "$work/out"; fi
    if [ "$(cat "$(target "$root")" 2>/dev/null)" != "$expected" ]; then
        ok=0
        echo "--- expected"; echo "$expected"; echo "--- written"; cat "$(target "$root")" 2>/dev/null
    fi
    result "$name" "$ok"
}

# expect_nothing NAME ROOT: the run succeeds and leaves no source of its own.
expect_nothing() {
    local ok=1
    if ! bash "$script" "$2" >"$work/out" 2>&1; then ok=0; cat "$work/out"; fi
    if [ -e "$(target "$2")" ]; then ok=0; echo "a source was written:"; cat "$(target "$2")"; fi
    result "$1" "$ok"
}

# expect_refused NAME ROOT FILE: the run fails with one line naming FILE and changes nothing.
expect_refused() {
    local name="$1" root="$2" file="$3" ok=1 before
    before="$(cd "$root" && find . -type f -exec md5sum {} + | sort)"
    if bash "$script" "$root" >"$work/out" 2>"$work/err"; then ok=0; echo "exit status 0"; fi
    if [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -qF "$file" "$work/err"; then
        ok=0; echo "expected one line naming $file:"; cat "$work/err"
    fi
    if [ "$(cd "$root" && find . -type f -exec md5sum {} + | sort)" != "$before" ]; then
        ok=0; echo "files under the root changed"
    fi
    result "$name" "$ok"
}

backports() { # uri [signed-by]
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main' "$1"
    if [ -n "${2:-}" ]; then printf '\nSigned-By: %s' "$2"; fi
}

# deb822: the first URI and the Signed-By of the bookworm stanza, not of the security one
# before it; a disabled backports stanza and a disabled file count for nothing.
root="$(new_root deb822)"
cat >"$root/etc/apt/sources.list.d/debian.sources" <<'SRC'
# security first, on another host
Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/security.gpg

Types: deb deb-src
# a comment inside a stanza
URIs: http://mirror.example/debian http://second.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/mirror.gpg

Enabled: no
Types: deb
URIs: http://old.example/debian
Suites: bookworm-backports
Components: main
SRC
printf 'deb http://other.example/debian bookworm-backports main\n' \
    >"$root/etc/apt/sources.list.d/other.list.disabled"
expect_written "deb822 source" "$root" "$(backports http://mirror.example/debian /usr/share/keyrings/mirror.gpg)"

# A key embedded in the stanza is copied with its continuation lines.
root="$(new_root embedded_key)"
cat >"$root/etc/apt/sources.list.d/debian.sources" <<'SRC'
Types: deb
URIs: https://mirror.example/debian/
Suites: bookworm
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 bWlycm9yIGtleQ==
 -----END PGP PUBLIC KEY BLOCK-----
SRC
expect_written "deb822 source with an embedded key" "$root" "$(backports https://mirror.example/debian/ "
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 bWlycm9yIGtleQ==
 -----END PGP PUBLIC KEY BLOCK-----" | sed 's/^Signed-By: $/Signed-By:/')"

# One-line sources: options in brackets, with or without spaces, and no Signed-By when the
# machine's line has none.
root="$(new_root one_line)"
cat >"$root/etc/apt/sources.list" <<'SRC'
# deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb-src http://mirror.example/debian bookworm main
deb [ arch=amd64 signed-by=/etc/apt/keyrings/mirror.gpg ] http://mirror.example/debian bookworm main non-free-firmware
deb http://security.example/debian-security bookworm-security main
SRC
expect_written "one-line source with options" "$root" \
    "$(backports http://mirror.example/debian /etc/apt/keyrings/mirror.gpg)"

root="$(new_root one_line_plain)"
printf 'deb http://mirror.example/debian bookworm main\n' >"$root/etc/apt/sources.list"
expect_written "one-line source without a key" "$root" "$(backports http://mirror.example/debian)"

# An earlier run's source on a fixed host is replaced by the machine's own archive.
root="$(new_root rewritten)"
printf 'deb [signed-by=/k.gpg] http://mirror.example/debian bookworm main\n' >"$root/etc/apt/sources.list"
backports http://fixed.example/debian /k.gpg >"$(target "$root")"
expect_written "earlier source rewritten" "$root" "$(backports http://mirror.example/debian /k.gpg)"

# Sources that already list backports get nothing added, and an earlier copy of ours goes.
root="$(new_root has_backports_deb822)"
printf 'Types: deb\nURIs: http://mirror.example/debian\nSuites: bookworm bookworm-backports\nComponents: main\n' \
    >"$root/etc/apt/sources.list.d/debian.sources"
backports http://mirror.example/debian >"$(target "$root")"
expect_nothing "deb822 sources already with backports" "$root"

root="$(new_root has_backports_one_line)"
printf 'deb http://mirror.example/debian bookworm main\n' >"$root/etc/apt/sources.list"
printf 'deb http://mirror.example/debian bookworm-backports main contrib\n' \
    >"$root/etc/apt/sources.list.d/backports.list"
expect_nothing "one-line sources already with backports" "$root"

# Files it cannot read, and sources with no bookworm suite: refused, nothing written.
refuse_case() { # name file-name contents
    local root
    root="$(new_root "refused_$2")"
    printf 'deb http://mirror.example/debian bookworm main\n' >"$root/etc/apt/sources.list"
    backports http://mirror.example/debian >"$(target "$root")"
    printf '%b' "$3" >"$root/etc/apt/sources.list.d/$2"
    expect_refused "$1" "$root" "$root/etc/apt/sources.list.d/$2"
}
refuse_case "deb822 line that is not a field" broken.sources 'Types: deb\nURIs http://mirror.example/debian\n'
refuse_case "deb822 stanza without URIs" short.sources 'Types: deb\nSuites: bookworm\n\nTypes: deb\n'
refuse_case "deb822 continuation before any field" lead.sources ' continued\nTypes: deb\n'
refuse_case "one-line source of an unknown type" odd.list 'rpm http://mirror.example/debian bookworm main\n'
refuse_case "one-line source with an open option list" open.list 'deb [arch=amd64 http://mirror.example/debian bookworm\n'
refuse_case "one-line source without a suite" bare.list 'deb http://mirror.example/debian\n'

root="$(new_root no_bookworm)"
printf 'deb http://mirror.example/debian trixie main\n' >"$root/etc/apt/sources.list"
bash "$script" "$root" >/dev/null 2>"$work/err"
result "no bookworm suite" "$([ $? -ne 0 ] && [ ! -e "$(target "$root")" ] && [ "$(wc -l <"$work/err")" -eq 1 ] && echo 1 || echo 0)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
