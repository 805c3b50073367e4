#!/usr/bin/env bash
# Runs scripts/test.sh in a throwaway checkout where the install, cmake, ctest and sudo are
# stand-ins, to check what the script itself decides: a build step that writes into the checkout
# fails the run whatever settings the caller's environment has that would hide the write, and a
# program no package provides stops it before anything is built.
#   bash test_script_test.sh PATH/TO/scripts
set -uo pipefail
scripts="$(cd "$1" && pwd)"
passed=0
failed=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/fake"
# The stand-in build imports one of the checkout's Python modules from another, as the real
# build's icon scripts do, and notes that it ran.
cat >"$work/fake/cmake" <<'FAKE'
#!/usr/bin/env bash
if [ "$1" = "--build" ]; then
    touch "$FAKE_BUILD_RAN"
    python3 -c 'import sys; sys.path.insert(0, "tools"); import helper' || exit 1
fi
FAKE
cat >"$work/fake/ctest" <<'FAKE'
#!/usr/bin/env bash
echo "100% tests passed, 0 tests failed out of 1"
FAKE
printf '#!/usr/bin/env bash\n"$@"\n' >"$work/fake/sudo"
chmod +x "$work/fake/"*

# new_checkout NAME PROGRAM...: a committed checkout with the real test.sh and program check, an
# install that installs nothing, and a program list of PROGRAMs; prints its path.
new_checkout() {
    local checkout="$work/$1"
    shift
    mkdir -p "$checkout/scripts" "$checkout/tools"
    cp "$scripts/test.sh" "$scripts/check-programs.sh" "$checkout/scripts/"
    printf '#!/usr/bin/env bash\n[ "${1:-}" != "--packages" ] || echo bash\n' >"$checkout/scripts/install-deps.sh"
    printf '%s\n' "$@" >"$checkout/scripts/programs.txt"
    printf 'VALUE = 1\n' >"$checkout/tools/helper.py"
    printf '/build*/\n' >"$checkout/.gitignore"
    git -C "$checkout" init -q
    git -C "$checkout" add -A
    git -C "$checkout" -c user.name=test -c user.email=test@localhost commit -q -m checkout
    echo "$checkout"
}

# run_case NAME WANT-STATUS WANT-TEXT WANT-BUILT CHECKOUT [VAR=VALUE...]: runs the checkout's
# test.sh with the settings given added to the environment; it must exit WANT-STATUS, print
# WANT-TEXT, and have run the build (WANT-BUILT 1) or not (0).
run_case() {
    local name="$1" want_status="$2" want_text="$3" want_built="$4" checkout="$5" status=0 built=0 ok=1
    shift 5
    rm -f "$work/built"
    env "$@" PATH="$work/fake:$PATH" FAKE_BUILD_RAN="$work/built" XDG_CONFIG_HOME="$work/config" \
        bash "$checkout/scripts/test.sh" >"$work/out" 2>&1 </dev/null || status=$?
    [ ! -e "$work/built" ] || built=1
    if [ "$status" -ne "$want_status" ] || [ "$built" -ne "$want_built" ] || ! grep -qF -- "$want_text" "$work/out"; then
        ok=0
    fi
    if [ "$ok" -eq 1 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name (exit $status, built $built; wanted exit $want_status, built $want_built, '$want_text'):"
        cat "$work/out"
    fi
    # The next case starts from a clean checkout.
    git -C "$checkout" clean -q -f -d -x
}

checkout="$(new_checkout writes bash)"
# A user's own git ignore list, which would hide the byte code from git status.
mkdir -p "$work/config/git"
printf '__pycache__/\n*.pyc\n' >"$work/config/git/ignore"
written="tools/__pycache__/helper.cpython-"
run_case "byte code written with PYTHONDONTWRITEBYTECODE set by the caller" 1 "$written" 1 "$checkout" \
    PYTHONDONTWRITEBYTECODE=1
run_case "byte code written with PYTHONPYCACHEPREFIX set by the caller" 1 "$written" 1 "$checkout" \
    PYTHONPYCACHEPREFIX="$work/pycache"
run_case "byte code written, hidden only by the user's git ignore list" 1 "$written" 1 "$checkout"

# Without the import writing byte code (the real build runs Python with -B) the run passes.
sed -i 's/python3 -c/python3 -B -c/' "$work/fake/cmake"
run_case "a build that writes nothing into the checkout" 0 "every stage passed" 1 "$checkout" \
    PYTHONDONTWRITEBYTECODE=1

checkout="$(new_checkout missing bash gmr-no-such-program)"
run_case "a program no package provides stops the run before the build" 1 \
    "check-programs: gmr-no-such-program is not installed" 0 "$checkout"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
