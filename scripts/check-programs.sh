#!/usr/bin/env bash
# Checks that every program in a list comes from a Debian package that a fresh machine gets from
# install-deps.sh: one it names, one those depend on (however deeply, through Depends and
# Pre-Depends, as apt installs them without recommends), or an essential package or one of
# priority required and what those need, which every Debian system has. A program the developer's machine has for another reason
# would otherwise pass every test there and fail on a fresh machine.
#   bash scripts/check-programs.sh LIST PACKAGE...
# LIST holds program names, separated by spaces or lines ("#" starts a comment); the PACKAGEs are install-deps.sh's
# (bash scripts/install-deps.sh --packages). Prints one line for each program that fails, naming
# it and its package, and exits 1; prints nothing and exits 0 when all pass.
set -euo pipefail

list="$1"
shift

# Every copy of each program on the PATH, and the files that may stand for it in dpkg's lists: a
# copy may be an alternatives link (awk) or sit on the other side of the merged /usr
# (/usr/bin/bash, shipped as /bin/bash). "-" stands for a program with no copy. A program passes
# when any copy does: a wrapper of the machine's own in /usr/local/bin, say, does not hide the
# packaged one behind it, which a fresh machine has.
declare -A candidates=()
copies=()
while read -r program; do
    [ -n "$program" ] || continue
    paths="$(type -aP "$program" || true)"
    if [ -z "$paths" ]; then
        copies+=("$program"$'\t-')
        continue
    fi
    while read -r path; do
        real="$(readlink -f "$path")"
        candidates[$path]="$path $real ${path#/usr} ${real#/usr} /usr$path /usr$real"
        copies+=("$program"$'\t'"$path")
    done <<<"$paths"
done < <(sed 's/#.*//' "$list" | tr -s ' \t' '\n\n')

# One look-up for every file: dpkg-query reads its whole file lists each time it runs.
declare -A owner=()
if [ "${#candidates[@]}" -gt 0 ]; then
    # "package[:arch][, other]: /path"; a file it does not know only gets a line on stderr.
    while IFS= read -r line; do
        case "$line" in "diversion by"*) continue ;; esac
        package="${line%%: /*}"
        package="${package%%,*}"
        file="${line#*: }"
        [ -n "${owner[$file]+set}" ] || owner[$file]="${package%%:*}"
    done < <(printf '%s\n' ${candidates[@]} | sort -u | xargs dpkg-query -S 2>/dev/null || true)
fi

# One line for each copy: "name<TAB>path<TAB>package", with "-" for what is missing.
owners="$(
    for copy in "${copies[@]}"; do
        program="${copy%%$'\t'*}"
        path="${copy#*$'\t'}"
        package="-"
        if [ "$path" != "-" ]; then
            for file in ${candidates[$path]}; do
                if [ -n "${owner[$file]+set}" ]; then
                    package="${owner[$file]}"
                    break
                fi
            done
        fi
        printf '%s\t%s\t%s\n' "$program" "$path" "$package"
    done
)"

# Every installed package: name, status, essential, priority, what it provides, what it needs.
installed="$(dpkg-query -W -f='${Package}\t${Status}\t${Essential}\t${Priority}\t${Provides}\t${Pre-Depends}, ${Depends}\n')"

read -r -d '' reach <<'AWK' || true
function trim(text) { gsub(/^[ \t]+|[ \t]+$/, "", text); return text }
# A dependency's name without its version, architecture qualifier or spaces.
function bare(name) { sub(/\(.*/, "", name); name = trim(name); sub(/:.*/, "", name); return name }
# Marks what a name means on this machine: the installed package of that name and every installed
# package that provides it. Returns whether there was one.
function take(name,    found, i, count, who) {
    if (name in is_installed) { want(name); found = 1 }
    count = split(providers[name], who, " ")
    for (i = 1; i <= count; i++) if (who[i] != "") { want(who[i]); found = 1 }
    return found
}
function want(package) {
    if (package in reached) return
    reached[package] = 1
    queue[++queued] = package
}
FNR == NR {
    if ($2 !~ /install ok installed/) next
    is_installed[$1] = 1
    # Essential packages and those of priority required are on every Debian system: debootstrap's
    # smallest variant installs exactly those, and apt itself is one of them.
    essential[$1] = ($3 == "yes" || $4 == "required")
    needs[$1] = $6
    count = split($5, provided, ",")
    for (i = 1; i <= count; i++) providers[bare(provided[i])] = providers[bare(provided[i])] " " $1
    next
}
{ named[$0] = 1 }
END {
    for (package in named) take(package)
    for (package in essential) if (essential[package]) want(package)
    # Breadth first through what each reached package needs; of "a | b" apt installs the first
    # it can, so the first alternative present here is the one taken.
    for (at = 1; at <= queued; at++) {
        count = split(needs[queue[at]], dependency, ",")
        for (i = 1; i <= count; i++) {
            choices = split(dependency[i], alternative, "|")
            for (j = 1; j <= choices; j++) if (bare(alternative[j]) != "" && take(bare(alternative[j]))) break
        }
    }
    for (package in reached) print package
}
AWK

reached="$(printf '%s\n' "$@" | awk -F '\t' "$reach" <(printf '%s\n' "$installed") -)"

# A program's verdict is its best copy's: one in a package reached passes; else a copy in some
# package names that package, else a copy outside any package is named, else it is missing.
declare -A verdict rank
order=()
while IFS=$'\t' read -r program path package; do
    [ -n "$program" ] || continue
    [ -n "${rank[$program]+set}" ] || { order+=("$program"); rank[$program]=0; }
    if [ "$path" = "-" ]; then
        level=1 line="$program is not installed: no package install-deps.sh installs holds it"
    elif [ "$package" = "-" ]; then
        level=2 line="$program ($path) belongs to no Debian package: install-deps.sh cannot install it"
    elif ! grep -qxF "$package" <<<"$reached"; then
        level=3 line="$program ($path) is in the package $package, which install-deps.sh neither names nor pulls in"
    else
        level=4 line=""
    fi
    if [ "$level" -gt "${rank[$program]}" ]; then
        rank[$program]=$level
        verdict[$program]="$line"
    fi
done <<<"$owners"

failed=0
for program in "${order[@]}"; do
    if [ -n "${verdict[$program]}" ]; then
        echo "check-programs: ${verdict[$program]}" >&2
        failed=1
    fi
done
exit "$failed"
