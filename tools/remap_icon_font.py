#!/usr/bin/env python3
"""Writes the editor's icon font: the installed icon font's glyphs at the editor's code points.

    remap_icon_font.py <icon font folder> <icon table> <output font> [<dependency file>]

The icon font folder is the npm package's "font" folder (lucide.ttf beside codepoints.json, which
names each icon's code point in that font). The table gives each code point the editor uses the
icon drawn there (fonts/icon_map.txt). The output holds only those glyphs, mapped from those code
points and nothing else, with the input's timestamps, so the same inputs give the same bytes.
The dependency file, in make's form, names every input read.
Any failure prints one line naming the cause, writes nothing and exits 1.
"""

import io
import json
import logging
import os
import re
import sys

INSTALL_HINT = "run scripts/install-deps.sh (as root) to install it"


class Failure(Exception):
    pass


def read_table(path):
    """The (code point, icon name, where) triples of the table, in its order."""
    return [(code_point, icon, where) for code_point, icon, _, where in read_table_with_names(path)]


def read_table_with_names(path):
    """The (code point, icon name, editor name, where) rows of the table, in its order."""
    try:
        with open(path, encoding="utf-8") as table:
            lines = table.read().splitlines()
    except OSError as error:
        raise Failure(f"cannot read the icon table '{path}': {error.strerror}")
    rows = []
    seen = {}
    seen_names = {}
    for number, text in enumerate(lines, 1):
        fields = text.split("#", 1)[0].split()
        if not fields:
            continue
        where = f"{path}:{number}"
        if len(fields) != 3:
            raise Failure(f"{where}: expected '<code point> <icon name> <editor name>'")
        try:
            code_point = int(fields[0], 16)
        except ValueError:
            raise Failure(f"{where}: '{fields[0]}' is not a hexadecimal code point")
        if not 0xE000 <= code_point <= 0xF8FF:
            raise Failure(f"{where}: U+{code_point:04X} is not a private-use code point")
        if code_point in seen:
            raise Failure(f"{where}: U+{code_point:04X} is already given on line {seen[code_point]}")
        seen[code_point] = number
        editor_name = fields[2]
        if not re.fullmatch(r"[A-Z][A-Za-z0-9]*", editor_name):
            raise Failure(f"{where}: the editor name '{editor_name}' is not a capitalised identifier")
        if editor_name in seen_names:
            raise Failure(f"{where}: the editor name '{editor_name}' is already given on line {seen_names[editor_name]}")
        seen_names[editor_name] = number
        rows.append((code_point, fields[1], editor_name, where))
    if not rows:
        raise Failure(f"{path}: the icon table names no icon")
    return rows


def remap(font_folder, table_path, output):
    try:
        from fontTools import subset
        from fontTools.ttLib import TTFont
    except ImportError:
        raise Failure(f"the Python module fontTools is missing (package python3-fonttools): {INSTALL_HINT}")

    font_path = os.path.join(font_folder, "lucide.ttf")
    names_path = os.path.join(font_folder, "codepoints.json")
    for path in (font_path, names_path):
        if not os.path.isfile(path):
            raise Failure(f"missing '{path}' of the npm package lucide-static: {INSTALL_HINT}")
    pairs = read_table(table_path)
    try:
        with open(names_path, encoding="utf-8") as names_file:
            icon_code_points = json.load(names_file)
    except (OSError, ValueError) as error:
        raise Failure(f"cannot read '{names_path}': {error}")

    # The package's font carries a few stray bytes in its glyph-name table that fontTools warns
    # about on every read; they do not reach the output.
    logging.getLogger("fontTools").setLevel(logging.ERROR)
    font = TTFont(font_path, recalcTimestamp=False)
    source_cmap = font.getBestCmap()
    mapping = {}
    for code_point, name, where in pairs:
        source = icon_code_points.get(name)
        glyph = source_cmap.get(source) if isinstance(source, int) else None
        if glyph is None:
            raise Failure(f"{where}: the icon font has no icon named '{name}'")
        mapping[code_point] = glyph

    # One Windows Unicode BMP table and its Unicode-platform twin, holding only the editor's
    # code points; the subsetter then drops every glyph nothing maps to.
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
    tables = []
    for platform, encoding in ((0, 3), (3, 1)):
        table = cmap_format_4(4)
        table.platformID, table.platEncID, table.language = platform, encoding, 0
        table.cmap = dict(mapping)
        tables.append(table)
    font["cmap"].tables = tables

    options = subset.Options()
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF"]
    options.name_IDs = ["*"]
    options.notdef_outline = True
    options.recalc_timestamp = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(mapping))
    subsetter.subset(font)

    out = io.BytesIO()
    font.save(out)
    return out.getvalue(), [font_path, names_path, table_path]


def escaped(path):
    return path.replace("$", "$$").replace(" ", "\\ ").replace("#", "\\#")


def replace_file(output, data):
    """Writes `data` to a temporary beside `output`, then moves it over `output`."""
    os.makedirs(os.path.dirname(output), exist_ok=True)
    temporary = output + ".tmp"
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, output)


def run_reporting(program, output, action):
    """Runs `action`; a Failure, or an OSError while writing `output`, prints one line and gives 1."""
    try:
        action()
    except Failure as failure:
        print(f"{program}: {failure}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{program}: cannot write '{output}': {error.strerror}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    if len(argv) not in (4, 5):
        print(f"usage: {argv[0]} <icon font folder> <icon table> <output font> [<dependency file>]", file=sys.stderr)
        return 2
    font_folder, table_path, output = argv[1], argv[2], os.path.abspath(argv[3])

    def write():
        data, inputs = remap(font_folder, table_path, output)
        replace_file(output, data)
        if len(argv) == 5:
            with open(argv[4], "w", encoding="utf-8") as depends:
                depends.write(escaped(output) + ":")
                for path in inputs:
                    depends.write(" \\\n  " + escaped(os.path.abspath(path)))
                depends.write("\n")

    return run_reporting("remap_icon_font", output, write)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
