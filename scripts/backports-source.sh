#!/usr/bin/env bash
# Writes the apt source of bookworm-backports for install-deps.sh, on the same archive as the
# machine's own bookworm source (its first URI and its Signed-By), so that the install works on
# whatever mirror the machine is set up with. Adds nothing when the machine's sources already list
# bookworm-backports. Reads deb822 ".sources" files and one-line "sources.list" files; a file it
# cannot read stops it with one line naming the file, before anything is written.
#
#   bash scripts/backports-source.sh [ROOT]    # ROOT: the folder holding etc/apt, "/" by default
set -euo pipefail

root="${1:-/}"
apt="${root%/}/etc/apt"
target="$apt/sources.list.d/glimmora-backports.sources"

files=()
[ -f "$apt/sources.list" ] && files+=("$apt/sources.list")
shopt -s nullglob
# apt itself reads only these two kinds of name; "*.disabled" and the like are not sources.
for file in "$apt"/sources.list.d/*.list "$apt"/sources.list.d/*.sources; do
    # This script's own earlier output is rewritten, never taken as the machine's.
    [ "$file" = "$target" ] || files+=("$file")
done
if [ "${#files[@]}" -eq 0 ]; then
    echo "install-deps: no apt source file under $apt to take the archive address from" >&2
    exit 1
fi

# Prints "error<TAB>file<TAB>reason", "backports", or the lines of the source to write.
read -r -d '' parser <<'AWK' || true
function fail_at(file, line, why) {
    if (!failed) printf "error\t%s\t%s (line %d)\n", file, why, line
    failed = 1
    exit 1
}
function fail(why) { fail_at(FILENAME, FNR, why) }
function trim(text) { sub(/^[ \t\n]+/, "", text); sub(/[ \t\n]+$/, "", text); return text }
function has_word(list, word,    parts, count, i) {
    count = split(trim(list), parts, /[ \t\n]+/)
    for (i = 1; i <= count; i++) if (parts[i] == word) return 1
    return 0
}
function first_word(list,    parts) { split(trim(list), parts, /[ \t\n]+/); return parts[1] }
function note(uris, suites, signed_by) {
    if (has_word(suites, "bookworm-backports")) backports = 1
    if (main_uri == "" && has_word(suites, "bookworm")) {
        main_uri = first_word(uris)
        main_signed_by = signed_by
    }
}
function end_stanza(    missing) {
    if (!in_stanza) return
    in_stanza = 0
    missing = !("types" in field) || !("uris" in field) || !("suites" in field)
    if (missing) fail_at(stanza_file, stanza_line, "a stanza without Types, URIs or Suites")
    if (tolower(trim(field["enabled"])) != "no" && has_word(field["types"], "deb"))
        note(field["uris"], field["suites"], field["signed-by"])
    delete field
}
FNR == 1 { end_stanza(); key = ""; deb822 = FILENAME ~ /\.sources$/ }
deb822 && /^#/ { next }
deb822 && /^[ \t]*$/ { end_stanza(); key = ""; next }
deb822 && /^[ \t]/ {
    if (key == "") fail("a continuation line outside any field")
    field[key] = field[key] "\n" $0
    next
}
deb822 {
    colon = index($0, ":")
    if (colon < 2) fail("a line that is neither a field nor a comment")
    key = tolower(substr($0, 1, colon - 1))
    if (key !~ /^[a-z0-9-]+$/) fail("a line that is neither a field nor a comment")
    if (!in_stanza) { stanza_file = FILENAME; stanza_line = FNR }
    in_stanza = 1
    field[key] = substr($0, colon + 1)
    next
}
{
    line = $0
    sub(/#.*/, "", line)
    line = trim(line)
    if (line == "") next
    count = split(line, word, /[ \t]+/)
    if (word[1] != "deb" && word[1] != "deb-src") fail("a line that starts with neither deb nor deb-src")
    at = 2
    signed_by = ""
    if (word[2] ~ /^\[/) {
        options = ""
        for (;;) {
            if (at > count) fail("an option list without its closing ]")
            options = options " " word[at]
            if (word[at++] ~ /\]$/) break
        }
        gsub(/[\[\]]/, " ", options)
        option_count = split(trim(options), option, /[ \t]+/)
        for (i = 1; i <= option_count; i++)
            if (tolower(option[i]) ~ /^signed-by=/) signed_by = " " substr(option[i], 11)
    }
    if (at + 1 > count) fail("a source line without an address and a suite")
    if (word[1] == "deb") note(word[at], word[at + 1], signed_by)
}
END {
    if (failed) exit 1
    end_stanza()
    if (failed) exit 1
    if (backports) { print "backports"; exit 0 }
    if (main_uri == "") { print "error\t-\tno source lists the bookworm suite"; exit 1 }
    print "Types: deb"
    print "URIs: " main_uri
    print "Suites: bookworm-backports"
    print "Components: main"
    if (trim(main_signed_by) != "") print "Signed-By:" main_signed_by
}
AWK

status=0
result="$(awk "$parser" "${files[@]}")" || status=$?
case "$result" in
error*)
    IFS=$'\t' read -r _ file reason <<<"$result"
    if [ "$file" = "-" ]; then
        echo "install-deps: the apt sources under $apt list no bookworm suite to take the backports address from" >&2
    else
        echo "install-deps: cannot read the apt source file $file: $reason" >&2
    fi
    exit 1
    ;;
esac
if [ "$status" -ne 0 ]; then
    echo "install-deps: reading the apt sources under $apt failed" >&2
    exit 1
fi

if [ "$result" = "backports" ]; then
    # A copy of ours beside the machine's own would make apt warn of every entry twice.
    rm -f "$target"
    echo "install-deps: the apt sources already list bookworm-backports"
    exit 0
fi

# Written beside the target and moved over it, so an interrupted run leaves no half a source.
temporary="$(mktemp "$target.XXXXXX")"
trap 'rm -f "$temporary"' EXIT
printf '%s\n' "$result" >"$temporary"
chmod 644 "$temporary"
mv -f "$temporary" "$target"
trap - EXIT
