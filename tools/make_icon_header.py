#!/usr/bin/env python3
"""Writes the editor's icon header from the icon table.

    make_icon_header.py <icon table> <output header>

The table is fonts/icon_map.txt (read as tools/remap_icon_font.py reads it). Each line becomes the
macro GMR_ICON_<EDITOR_NAME>, the code point as a UTF-8 string literal for labels that join it to
more text, and the constant kIcon<EditorName> holding the same string; kEditorIcons lists them all
with their code points, in the table's order, for the tests. The header is written only when its
text changes, so an edit to a comment of the table rebuilds nothing.
Any failure prints one line naming the cause, writes nothing and exits 1.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from remap_icon_font import read_table_with_names, replace_file, run_reporting  # noqa: E402


def macro_name(editor_name):
    return "GMR_ICON_" + re.sub(r"(?<=[a-z0-9])(?=[A-Z])", "_", editor_name).upper()


def utf8_literal(code_point):
    return '"' + "".join(f"\\x{byte:02x}" for byte in chr(code_point).encode("utf-8")) + '"'


def header_text(table_path):
    rows = read_table_with_names(table_path)
    lines = [
        "// The editor's icons: one UTF-8 string per code point of fonts/icon_map.txt, where the remapped",
        "// icon font draws the glyph that table names. Written at build time by tools/make_icon_header.py;",
        "// edit the table, not this file.",
        "#pragma once",
        "",
    ]
    width = max(len(macro_name(name)) for _, _, name, _ in rows)
    for code_point, icon, name, _ in rows:
        lines.append(f"#define {macro_name(name).ljust(width)} {utf8_literal(code_point)} // U+{code_point:04X} {icon}")
    lines += ["", "#include <cstdint>", "", "namespace gmr_editor {", ""]
    for _, _, name, _ in rows:
        lines.append(f"inline constexpr const char *kIcon{name} = {macro_name(name)};")
    lines += [
        "",
        "struct EditorIcon {",
        "    const char *name; // the table's editor name",
        "    const char *utf8;",
        "    uint32_t code_point;",
        "};",
        "",
        "inline constexpr EditorIcon kEditorIcons[] = {",
    ]
    for code_point, _, name, _ in rows:
        lines.append(f'    {{"{name}", kIcon{name}, 0x{code_point:04X}}},')
    lines += ["};", "", "} // namespace gmr_editor", ""]
    return "\n".join(lines)


def main(argv):
    if len(argv) != 3:
        print(f"usage: {argv[0]} <icon table> <output header>", file=sys.stderr)
        return 2
    table_path, output = argv[1], os.path.abspath(argv[2])

    def write():
        data = header_text(table_path).encode("utf-8")
        try:
            with open(output, "rb") as current:
                if current.read() == data:
                    return
        except OSError:
            pass
        replace_file(output, data)

    return run_reporting("make_icon_header", output, write)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
