#!/usr/bin/env python3
"""Keeps scripts/programs.txt, the programs whose packages test.sh checks before it builds, true
to the sources: every program the scripts call and the tests start (through a shell, or Xvfb
directly) is on it, and nothing is on it that none of them runs any more.

    python3 program_list_test.py CHECKOUT
"""
import glob
import os
import re
import sys

# Shell words that are not programs, and the commands that run the words after them.
SHELL_WORDS = set("""
    if then else elif fi for while until do done case esac in function select time
    alias bg builtin cd command declare echo eval exec exit export false fg getopts hash jobs kill
    let local printf pwd read readonly break continue mapfile return set shift shopt source test trap true type ulimit
    umask unset wait [ [[ ]] ] . : !
""".split())
# A runner's own leading words: how many to skip, then its options (and their values) are skipped.
RUNNERS = {"exec": 0, "command": 0, "nice": 0, "env": 0, "timeout": 1, "as_root": 0, "sudo": 0,
           "step": 1, "run_stage": 2, "time": 0}
# Not checked: sudo is how a user without root runs the install that brings everything else, so it
# cannot come from that install.
NOT_CHECKED = {"sudo"}
PROGRAM = re.compile(r"^[A-Za-z][A-Za-z0-9_.+-]*$")


def tokens(text):
    """Words and operators of a shell text. Quoted text stays inside its word, command
    substitutions are returned as ("sub", text) to scan on their own, heredoc bodies and comments
    are dropped."""
    out, word, i, pending_heredocs = [], "", 0, []
    subs = []

    def flush():
        nonlocal word
        if word:
            out.append(word)
            word = ""

    def substitution(start):
        """The text of $( ... ) starting after its "(", and the index after its ")"."""
        depth, j, quote = 1, start, None
        while j < len(text):
            c = text[j]
            if quote:
                if c == quote:
                    quote = None
                elif c == "\\" and quote == '"':
                    j += 1
            elif c in "'\"":
                quote = c
            elif c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
                if depth == 0:
                    return text[start:j], j + 1
            j += 1
        return text[start:], j

    while i < len(text):
        c = text[i]
        if c == "\\" and text[i + 1:i + 2] == "\n":
            i += 2
            continue
        if c == "#" and not word:
            while i < len(text) and text[i] != "\n":
                i += 1
            continue
        if c == "'":
            # A C++ literal may end inside a quote that the code closes after adding a value.
            end = text.find("'", i + 1)
            end = len(text) if end < 0 else end
            word += text[i:end + 1]
            i = end + 1
            continue
        if c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                if text[j] == "\\":
                    j += 2
                    continue
                if text.startswith("$(", j) and not text.startswith("$((", j):
                    inner, j = substitution(j + 2)
                    subs.append(inner)
                    continue
                j += 1
            word += text[i:j + 1]
            i = j + 1
            continue
        if text.startswith("$((", i):
            end = text.find("))", i)
            end = len(text) if end < 0 else end + 2
            word += text[i:end]
            i = end
            continue
        if text.startswith("$(", i):
            inner, i = substitution(i + 2)
            subs.append(inner)
            word += "$(...)"
            continue
        if c == "\n":
            flush()
            out.append(";")
            for tag in pending_heredocs:
                end = re.compile(r"^\s*" + re.escape(tag) + r"\s*$", re.M).search(text, i + 1)
                i = end.end() if end else len(text)
            pending_heredocs = []
            i += 1
            continue
        if text.startswith("<<", i) and not text.startswith("<<<", i):
            flush()
            tag = re.match(r"<<-?\s*['\"]?(\w+)['\"]?", text[i:])
            if tag:
                pending_heredocs.append(tag.group(1))
                i += tag.end()
                continue
        if c in " \t":
            flush()
            i += 1
            continue
        if c in ";|&()":
            # Redirections such as 2>&1 and >&2 stay inside their word.
            if c == "&" and (word.endswith(">") or word.endswith("<") or text[i + 1:i + 2] == ">"):
                word += c
                i += 1
                continue
            flush()
            op = text[i:i + 2] if text[i:i + 2] in (";;", "||", "&&") else c
            out.append(op)
            i += len(op)
            continue
        word += c
        i += 1
    flush()
    return out, subs


def programs_in_shell(text, functions=None):
    """The programs a shell text runs; functions are the names the text's script defines."""
    found = set()
    words, subs = tokens(text)
    if functions is None:
        functions = {words[i] for i in range(len(words) - 2) if words[i + 1] == "(" and words[i + 2] == ")"}
    for inner in subs:
        found |= programs_in_shell(inner, functions)
    at_command, skip, in_case, case_pattern, in_array = True, 0, False, False, False
    for i, word in enumerate(words):
        if in_array:
            in_array = word != ")"
            continue
        if word.endswith("=") and words[i + 1:i + 2] == ["("]:
            in_array = True  # an array's words are not commands
            continue
        if in_array:
            continue
        if word in (";", "|", "||", "&&", "&", "(", ")", "!", "{", "}"):
            if case_pattern and word == ")":
                case_pattern = False
            at_command = True
            continue
        if word == ";;":
            case_pattern, at_command = True, False
            continue
        if word == "case":
            in_case = True
        if in_case and word == "in":
            case_pattern, at_command = True, False
            continue
        if word == "esac":
            in_case = case_pattern = False
        if word == "-exec" and i + 1 < len(words) and PROGRAM.match(words[i + 1]):
            found.add(words[i + 1])  # find runs it
        if case_pattern or not at_command:
            continue
        if skip > 0:
            skip -= 1
            continue
        if word.startswith("-") or word.isdigit() or re.match(r"^\w+=", word):
            continue  # a runner's option or a variable set for the command
        if word == "trap" and i + 1 < len(words) and words[i + 1][:1] in "'\"":
            found |= programs_in_shell(words[i + 1][1:-1])
        if word in RUNNERS:
            skip = RUNNERS[word]
            if word in ("nice", "env", "timeout"):
                found.add(word)
            continue
        if word in SHELL_WORDS - {"exec", "command", "time"}:
            at_command = word in ("if", "then", "else", "elif", "do", "while", "until", "!", "time")
            continue
        at_command = False
        if word in functions or not PROGRAM.match(word):
            continue
        found.add(word)
    return found - NOT_CHECKED


# The calls in C++ that hand a command to a shell or start a program, and the text they are given
# first: the leading string literal, joined to the literals that follow it with a placeholder where
# the code adds a value.
CALL = re.compile(r"\b(RunCommand|system|popen|execvpe?|execlp|posix_spawnp|command\s*=)\s*\(*\s*(?:std::string\()?\s*\"")


def programs_in_cpp(text):
    found = set()
    for match in CALL.finditer(text):
        literal = re.match(r'"((?:[^"\\]|\\.)*)"', text[match.end() - 1:])
        if literal:
            found |= programs_in_shell(literal.group(1).replace("\\\"", "\""))
    return found


# What ctest starts for a test that is not one of the project's programs.
TEST_COMMAND = re.compile(r"add_test\(\s*NAME\s+\S+\s+COMMAND\s+([A-Za-z][\w.+-]*)")


def main():
    root = sys.argv[1]
    ran = {}
    for path in sorted(glob.glob(os.path.join(root, "scripts", "*.sh")) +
                       glob.glob(os.path.join(root, "tests", "scripts", "*.sh"))):
        for program in programs_in_shell(open(path).read()):
            ran.setdefault(program, os.path.relpath(path, root))
    for path in sorted(glob.glob(os.path.join(root, "tests", "**", "*.cpp"), recursive=True) +
                       glob.glob(os.path.join(root, "tests", "**", "*.h"), recursive=True)):
        for program in programs_in_cpp(open(path).read()):
            ran.setdefault(program, os.path.relpath(path, root))

    for path in sorted(glob.glob(os.path.join(root, "tests", "**", "CMakeLists.txt"), recursive=True)):
        for program in TEST_COMMAND.findall(open(path).read()):
            ran.setdefault(program, os.path.relpath(path, root))

    listed = set()
    for line in open(os.path.join(root, "scripts", "programs.txt")):
        listed.update(line.split("#")[0].split())

    failures = [f"{program} is run by {ran[program]} but is not in scripts/programs.txt"
                for program in sorted(set(ran) - listed)]
    failures += [f"{program} is in scripts/programs.txt but nothing runs it"
                 for program in sorted(listed - set(ran))]
    for failure in failures:
        print("FAILED:", failure)
    if "--print" in sys.argv:
        for program in sorted(ran):
            print(program, ran[program])
    print(f"{len(ran)} programs run, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
