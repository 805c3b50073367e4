#!/usr/bin/env bash
# Runs scripts/check-programs.sh against a made-up machine: programs in a temporary folder on the
# PATH and a dpkg-query that answers from a table of installed packages, so every verdict is
# checked without installing or removing anything.
#   bash check_programs_test.sh PATH/TO/check-programs.sh
set -uo pipefail
script="$1"
passed=0
failed=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/local" "$work/fake"

# The installed packages: name, status, essential, priority, provides, pre-depends and depends.
# "tools" is what the install names; it needs "middle", which needs a virtual package that
# "deep" provides, and of "absent | other" the first alternative is not installed, so "other" is
# pulled in; of "other | passed-over", both installed, only the first. "base" is of priority required, "core" essential; "loose" is installed but nothing
# needs it, and "gone" is removed but for its configuration.
ok="install ok installed"
{
    printf 'tools\t%s\t\toptional\t\t, middle (>= 1.2)\n' "$ok"
    printf 'middle\t%s\t\toptional\t\t, virtual-thing, absent | other:any, other | passed-over\n' "$ok"
    printf 'passed-over\t%s\t\toptional\t\t, \n' "$ok"
    printf 'deep\t%s\t\toptional\tvirtual-thing (= 2)\t, \n' "$ok"
    printf 'other\t%s\t\toptional\t\t, \n' "$ok"
    printf 'core\t%s\tyes\trequired\t\t, \n' "$ok"
    printf 'base\t%s\t\trequired\t\t, needed-by-base\n' "$ok"
    printf 'needed-by-base\t%s\t\toptional\t\t, \n' "$ok"
    printf 'loose\t%s\t\toptional\t\t, \n' "$ok"
    printf 'gone\tdeinstall ok config-files\t\toptional\t\t, \n'
} >"$work/status"

# Which package owns which file.
owners=(
    "tools:$work/bin/tool-named"
    "deep:$work/bin/tool-deep"
    "other:$work/bin/tool-alternative"
    "core:$work/bin/tool-essential"
    "needed-by-base:$work/bin/tool-under-essential"
    "loose:$work/bin/tool-loose"
    "passed-over:$work/bin/tool-passed-over"
    "gone:$work/bin/tool-gone"
    "tools:$work/bin/tool-wrapped"
)
for entry in "${owners[@]}"; do
    printf '%s: %s\n' "${entry%%:*}" "${entry#*:}" >>"$work/owners"
    printf '#!/bin/sh\n' >"${entry#*:}"
    chmod +x "${entry#*:}"
done
# Outside any package, ahead of the packaged programs on the PATH: programs of the machine's own
# (one a wrapper of a packaged one), and a link to a packaged one.
for program in tool-unpackaged tool-wrapped; do
    printf '#!/bin/sh\n' >"$work/local/$program"
    chmod +x "$work/local/$program"
done
ln -s "$work/bin/tool-deep" "$work/local/tool-link"

cat >"$work/fake/dpkg-query" <<FAKE
#!/usr/bin/env bash
if [ "\$1" = "-S" ]; then
    shift
    status=0
    for path in "\$@"; do
        awk -v path="\$path" 'substr(\$0, index(\$0, ": ") + 2) == path { print; found = 1 } END { exit !found }' \
            "$work/owners" || { echo "dpkg-query: no path found matching pattern \$path" >&2; status=1; }
    done
    exit \$status
fi
cat "$work/status"
FAKE
chmod +x "$work/fake/dpkg-query"

# check NAME EXPECTED-EXIT EXPECTED-LINE PROGRAM...: the packages named are "tools" and "nowhere"
# (which this machine lacks); a failure must print one line naming each failing program and its
# package.
check() {
    local name="$1" want_status="$2" want_line="$3" status=0
    shift 3
    printf '%s\n' "$@" >"$work/list"
    PATH="$work/fake:$work/local:$work/bin:$PATH" bash "$script" "$work/list" tools nowhere \
        >"$work/out" 2>"$work/err" || status=$?
    local said_right=0
    if [ -z "$want_line" ]; then
        [ -s "$work/err" ] || said_right=1
    elif [ "$(wc -l <"$work/err")" -eq 1 ] && grep -qF -- "$want_line" "$work/err"; then
        said_right=1
    fi
    if [ "$status" -eq "$want_status" ] && [ "$said_right" -eq 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name (exit $status, wanted $want_status with '$want_line'):"
        cat "$work/err"
    fi
}

check "a program of a package the install names" 0 "" tool-named
check "a program of a package it pulls in through a virtual package" 0 "" tool-deep
check "the first alternative missing, the second pulled in" 0 "" tool-alternative
check "a program of an essential package" 0 "" tool-essential
check "a program of a package an essential one needs" 0 "" tool-under-essential
check "a link outside any package to a packaged program" 0 "" tool-link
check "a machine's wrapper in front of the packaged program" 0 "" tool-wrapped
check "a program of an installed package nothing pulls in" 1 \
    "tool-loose ($work/bin/tool-loose) is in the package loose," tool-loose
check "the alternative apt would not have taken" 1 "in the package passed-over," tool-passed-over
check "a program of a package no longer installed" 1 "in the package gone," tool-gone
check "a program outside any package" 1 "tool-unpackaged ($work/local/tool-unpackaged) belongs to no Debian package" \
    tool-unpackaged
check "a program not installed at all" 1 "tool-missing is not installed" tool-missing
check "one failure among programs that pass" 1 "tool-missing is not installed" \
    tool-named tool-essential tool-missing tool-deep

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
