#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora under tests/fuzz/corpus/ and their dictionaries.

The seeds are small on purpose: a library with every item kind, every section and every line
kind, settings of every type, and the hostile shapes each reader must refuse (truncated, wrong
magic, offsets and counts past the data). The text form's dictionary and the seeds that name every
key are made from the library's own key tables and section codes, read from its sources, so a key
added there reaches the fuzzer at the next run of this script (a library test fails until then).
Cases a fuzzing run found live in each target's "regressions" folder, which this script keeps.
Run it again after changing it; its output is checked in.
"""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
LIBRARY_SOURCES = os.path.join(HERE, "..", "..", "GlimmoraLib")


def library_source(name):
    with open(os.path.join(LIBRARY_SOURCES, name)) as f:
        return f.read()


def string_table(source, name):
    """The string literals of the C array `name`, in order."""
    match = re.search(r"\b%s\[[^\]]*\]\s*=\s*\{(.*?)\};" % re.escape(name), library_source(source), re.S)
    if not match:
        raise SystemExit("no table %s in %s" % (name, source))
    return re.findall(r'"([^"]*)"', match.group(1))


GRAPH_TYPES = ("gmr_data_type_property_graph", "gmr_data_type_transform_graph")


def text_keys():
    """(type, key) for every key the data-type dictionary registers, in registration order."""
    groups = re.findall(r"GMR_KEY_GROUP\((gmr_data_type_\w+), (\w+)\)", library_source("gmr_dictionaries.cpp"))
    if not groups:
        raise SystemExit("no key groups in gmr_dictionaries.cpp")
    return [(kind, key) for kind, table in groups for key in string_table("gmr_dictionaries.cpp", table)]


def section_codes():
    """Section code values by name, from the public header."""
    codes = dict(re.findall(r"\b(gmr_section_\w+) = (\d+),", library_source("glimmora.h")))
    if not codes:
        raise SystemExit("no section codes in glimmora.h")
    return {name: int(value) for name, value in codes.items()}


def package(entries, version=4, creator=0, inventory_magic=b"INV!", magic=b"GMR!", claims=None):
    """A package image as the library writes it: header, entry bytes, inventory. `claims` maps
    entry names to the sizes their inventory records claim in place of the true ones."""
    body = b""
    inventory = b""
    offset = 64
    for name, data in entries:
        raw = name.encode() + b"\0"
        claimed = (claims or {}).get(name, len(data))
        inventory += struct.pack("<I", len(raw)) + raw + struct.pack("<QQ", claimed, offset)
        body += data
        offset += len(data)
    header = magic + struct.pack("<IQQQ", version, 0, offset, creator) + b"\0" * 32
    return header + body + inventory_magic + struct.pack("<I", len(entries)) + inventory


def shared_bytes_package(text, names, region):
    """A library package of `text` whose inventory lists every name of `names` over the one run of
    bytes `region`: the inventory says only where an entry lies, so only the reader's check keeps
    entries from sharing their bytes."""
    head = package([("data.txt", text.encode()), (names[0], region)])
    inventory_offset = struct.unpack_from("<Q", head, 16)[0]
    region_offset = inventory_offset - len(region)
    count_at = inventory_offset + 4
    body = bytearray(head)
    struct.pack_into("<I", body, count_at, 1 + len(names))
    for name in names[1:]:
        raw = name.encode() + b"\0"
        body += struct.pack("<I", len(raw)) + raw + struct.pack("<QQ", len(region), region_offset)
    return bytes(body)


FLARE = b"\x89PNG flare frames"
SMOKE = b"smoke"

# A library with a folder, effects, a particle emitter with a path, forces and force graphs, a
# ribbon with two paths, a sub-effect inside an emitter, and shapes.
LIBRARY_TEXT = """16776966
flare.png,0,4,64,64,0,0
smoke.png,0,1,32,32,1
16776967
16776973
name=Folder
16776960
name=Sparks
sort_passes=2
loop_length=1.500000
draw_order_by_age=8
16776964
transform_roll,0.000000,0.000000,0,0.000000,0.000000,0.000000,0.000000
global_life,0.000000,1.000000,1,-0.100000,1.000000,0.100000,1.000000
global_life,1.000000,0.500000,0,0.900000,0.500000,1.100000,0.500000
16776965
16776987
global_life,easing_type=1,use_bezier_sampling=1,multi_node=4,enable_oscillator=2,oscillator_type=1,oscillator_frequency=2.000000,oscillator_amplitude=0.500000,oscillator_offset_x=0.000000,oscillator_offset_y=0.000000
16776988
16776968
frames=32
frame_width=256.000000
animation_flags=5
seed=7
zoom=1.000000
camera_isometric=0
sprite_data_seed=3
sprite_data_playback_speed=1.000000
16776969
16776975
preview_camera_fov=60.000000
preview_camera_isometric_scale=0.000000
preview_camera_view_mode=1
16776976
16776962
name=Embers
image_play_once=512
random_color=1
image_hash=1234567890123
spawn_amount=40
emission_direction=2
noise_algorithm=2
layer=1
billboard_option=2
vector_align_type=1
run_on_gpu=0
color_interpolation_mode=1
path_mode_node=4
path_extrusion_type=1
path_node_count=3
path_rotation_range=10.000000
16776989
0.0,0.0,0.0
1.0,2.0,0.5
-1.5,3.25,0.0
16776990
16776995
force3,0,0,1,1,2.000000,0.000000,0.000000,-1.000000,0.000000
force3,1,1,2,1,3.500000,10.000000,0.000000,0.000000,0.000000,5.000000
force3,2,2,0,1,1.000000,0.000000,0.000000,0.000000,0.000000,4.000000,0.000000,1.000000,0.000000,0.500000,0.250000
force2,3,3,1,1,1.000000,0.000000,0.000000,0.000000,2.000000,1.000000,0.200000
force,4,4,0,1,0.0,0.0,1.0,0,0,0,0,0,1.000000,0,0
force3,5,4,1,1,1.000000,0.000000,2,0.000000,0.000000,0.000000,3.000000
16776996
16776997
force_wave_0,0.000000,1.000000,0,0.000000,0.000000,0.000000,0.000000
16776998
16776999
force_wave_0,easing_type=2,use_bezier_sampling=0,multi_node=0,enable_oscillator=2,oscillator_type=0,oscillator_frequency=1.000000,oscillator_amplitude=1.000000,oscillator_offset_x=0.000000,oscillator_offset_y=0.000000
16777000
16776964
transform_pitch,0.000000,0.500000,0,0.000000,0.000000,0.000000,0.000000
base_life,0.000000,2.000000,0,0.000000,0.000000,0.000000,0.000000
overtime_red,0.000000,1.000000,0,0.000000,0.000000,0.000000,0.000000
overtime_red,1.000000,0.000000,0,0.000000,0.000000,0.000000,0.000000
variation_noise_offset,0.000000,3.000000,0,0.000000,0.000000,0.000000,0.000000
variation_noise_resolution,0.000000,1.000000,0,0.000000,0.000000,0.000000,0.000000
overtime_velocity_turbulance,0.000000,1.000000,0,0.000000,0.000000,0.000000,0.000000
16776965
16776987
base_life,easing_type=0,use_bezier_sampling=0,multi_node=0,enable_oscillator=0,oscillator_type=0,oscillator_frequency=0.000000,oscillator_amplitude=0.000000,oscillator_offset_x=0.000000,oscillator_offset_y=0.000000
transform_yaw,easing_type=3,use_bezier_sampling=1,multi_node=0,enable_oscillator=0,oscillator_type=0,oscillator_frequency=0.000000,oscillator_amplitude=0.000000,oscillator_offset_x=0.000000,oscillator_offset_y=0.000000
16776988
16776960
name=Sub
16776964
transform_roll,0.000000,1.000000,0,0.000000,0.000000,0.000000,0.000000
16776965
16776961
16776963
16776985
name=Trail
ribbon_segment_count=16
ribbon_path_morph=32
ribbon_noise=64
ribbon_lag_time=0.250000
path_mode_origin=2
16776989
0.0,0.0,0.0
0.0,1.0,0.0
16776990
16777001
path_extrusion_type=0
16776989
1.0,0.0,0.0
1.0,1.0,0.0
16776990
16777002
16776964
overtime_clip_size,0.000000,1.000000,0,0.000000,0.000000,0.000000,0.000000
overlength_width,0.000000,0.300000,0,0.000000,0.000000,0.000000,0.000000
16776965
16776986
16776961
16776974
16776960
name=Lone
16776962
name=Puff
16776963
16776961
16776972
"""

# Sections of a sprite-data text and lines the library text never holds, for the reader to skip.
ODD_TEXT = """16776979
name=Baked
path_hash=18446744073709551615
16776981
16776983
index_offset,0,0,0,0
16776984
16776982
16776980
16776993
12
16776994
16776991
segment,0,0,0
16776992
16776960
name=a=b

name
,,,,
====
16776964
global_life,1e39,nan,1,inf,-inf,0,0
base_life,0,1,0,0,0,0,0
16776963
16776961
16776961
16776974
16776972
16776960
name=after the end
"""

SETTINGS = (
    "title=My effects\n"
    "max_threads=8\n"
    "ui_scale=1.500000\n"
    "sync_refresh_rate=1\n"
    "background_color=4278190335\n"
    "recent_file=/home/artist/Effects.gmr\n"
    "seed=12\n"
    "camera=1.0,2.0,3.0\n"
    "late_string=100% sure\n"
)
SETTINGS_ODD = (
    "title==starts with equals\r\n"
    "max_threads= -2147483649\r\n"
    "ui_scale=nan\n"
    "sync_refresh_rate=\n"
    "=background_color=1\n"
    "background_color=12abc\n"
    "title=a=b\n"
    "unknown=5\n"
    "max_threads \n"
    "recent_file=" + "x" * 600 + "\n"
    "late_string=\r\n"
)

# Single lines for the appliers: byte 0 picks the item (0 effect, 1 particle emitter, 2 ribbon
# emitter, 3 folder); each following line starts with the digit of its applier.
LINES = {
    "properties": "1\n0spawn_amount=-1\n0layer=7\n0name=renamed\n0image_hash=18446744073709551615\n6noise_speed_bias=3\n6path_mode_node=1\n",
    "graph_nodes": "1\n1base_life,0,1,1,0,0,0,0\n1variation_noise_offset,0,9,0,0,0,0,0\n1transform_roll,0.5,1,0,0,0,0,0\n6base_life=0=1=0=0=0=0=0\n",
    "graph_settings": "2\n2overlength_width,easing_type=2,enable_oscillator=1,oscillator_frequency=3\n7easing_type=4,oscillator_type=2,multi_node=1\n",
    "forces": "1\n3force3,0,2,0,1,1,0,0,0,0,1,0,1,0,0.5,0.5\n3force2,7,1,1,1,3.5,0,0,0,5\n3force3,8,0,0,1,1,0\n4force_wave_0,0,1,0,0,0,0,0\n5force_wave_0,easing_type=1,oscillator_amplitude=2\n",
    "effect": "0\n0sort_passes=9\n0animation_flags=1\n0preview_camera_isometric_scale=0\n1global_life,0,1,0,0,0,0,0\n2global_life,easing_type=1\n",
}


def value_for(kind):
    return {"gmr_data_type_float3": "1.5,-2,3", "gmr_data_type_float2": "0.5,2"}.get(kind, "1")


def every_key_text(section, name):
    """Lines of an item of the section for every scalar key, so each key's reader is reached."""
    lines = [str(section), "name=" + name]
    lines += ["%s=%s" % (key, value_for(kind)) for kind, key in text_keys() if kind not in GRAPH_TYPES and key != "name"]
    return "\n".join(lines) + "\n"


def every_graph_text(section, name, holds):
    """An item of the section with two nodes and a settings line for every graph it holds: the
    transform graphs the graph table knows, and the property graphs `holds` picks."""
    known = set(string_table("gmr_graphs.cpp", "gmr__graph_names"))
    graphs = [key for kind, key in text_keys()
              if (kind == "gmr_data_type_property_graph" and holds(key, known))
              or (kind == "gmr_data_type_transform_graph" and key in known)]
    c = section_codes()
    lines = [str(section), "name=" + name, str(c["gmr_section_graph_nodes"])]
    for key in graphs:
        lines += ["%s,0,0.5,1,-0.1,0.5,0.1,0.5" % key, "%s,1,0.25,0,0,0,0,0" % key]
    lines += [str(c["gmr_section_graph_nodes_end"]), str(c["gmr_section_graph_settings"])]
    lines += ["%s,easing_type=2,enable_oscillator=1,oscillator_frequency=2" % key for key in graphs]
    lines.append(str(c["gmr_section_graph_settings_end"]))
    return "\n".join(lines) + "\n"


def every_key_seeds():
    """Library texts that name every key and every graph: on an effect, on a particle emitter, on a
    ribbon emitter."""
    c = section_codes()
    effect = "%d\n" % c["gmr_section_effect"]
    close = "%d\n%d\n" % (c["gmr_section_effect_end"], c["gmr_section_library_end"])
    # An effect holds the global graphs under their own names; an emitter's graph names get the
    # prefix of its kind.
    items = {
        "effect": (c["gmr_section_effect"], None, lambda key, known: key.startswith("global_") and key in known),
        "emitter": (c["gmr_section_emitter"], c["gmr_section_emitter_end"],
                    lambda key, known: "emitter_" + key in known),
        "ribbon": (c["gmr_section_ribbon_emitter"], c["gmr_section_ribbon_emitter_end"],
                   lambda key, known: "ribbon_" + key in known),
    }
    seeds = {}
    for item, (section, end, holds) in items.items():
        holder, inner_end = (effect, "%d\n" % end) if end else ("", "")
        seeds["every_key_%s.txt" % item] = holder + every_key_text(section, "Every key") + inner_end + close
        seeds["every_graph_%s.txt" % item] = holder + every_graph_text(section, "Every graph", holds) + inner_end + close
    return seeds


def text_form_words():
    """The text form's dictionary: every section code as its own line, every key as it starts its
    line (graph keys before a comma, the rest before "="), the force line kinds, force graphs and
    the node lines read by name."""
    words = ["%d\n" % code for code in sorted(set(section_codes().values()))]
    words += [key + ("," if kind in GRAPH_TYPES else "=") for kind, key in text_keys()]
    force_graphs = [name for name in string_table("gmr_dictionaries.cpp", "gmr__graph_type_names")
                    if name.startswith("force")]
    forces = int(re.search(r"#define gmr_MAX_FORCES (\d+)", library_source("glimmora.h")).group(1))
    words += ["%s_%d," % (name, slot) for name in force_graphs for slot in range(forces)]
    # Two node lines the reader knows by name outside the key tables: an old offset graph it
    # skips, and the variation offset it turns into an emitter setting.
    words += ["base_noise_offset,", "variation_noise_offset,"]
    words += ["force3,", "force2,", "force,", "=", ",", "\n"]
    return list(dict.fromkeys(words))


def dictionary_word(word):
    """One libFuzzer dictionary line: printable bytes as they are, the rest as \\xHH."""
    text = "".join(chr(b) if 32 <= b < 127 and b not in b'"\\' else "\\x%02X" % b for b in word)
    return '"' + text + '"\n'


NESTED_PAST_THE_LIMIT = ("16776973\n" * 66 + "16776960\nname=E\n16776961\n" + "16776974\n" * 66 +
                         "16776960\n16776962\n" * 34 + "16776963\n16776961\n" * 34 + "16776972\n")
SHARED_NAMES = ("".join("16776960\nname=%s\n16776961\n" % n for n in ["E"] * 24 + ["E.1", "E.2"] * 4) +
                "".join("16776960\nname=%s%s\n16776961\n" % ("n" * 69, c) for c in "abcd") +
                "16776960\nname=E\n" + "16776962\nname=P\n16776963\n" * 12 + "16776961\n16776972\n")


def write(name, data):
    path = os.path.join(CORPUS, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def clear_seeds():
    """Removes the seeds this script wrote before, keeping every target's regression cases."""
    if not os.path.isdir(CORPUS):
        return
    for target in os.listdir(CORPUS):
        folder = os.path.join(CORPUS, target)
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                os.remove(path)


def png_chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, rgba, metadata=b""):
    """RGBA8 pixels (bytes, rows top to bottom) as a PNG, filter 0 on every row, `metadata`
    (whole chunks) after the header."""
    import zlib

    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) + metadata +
            png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def png_metadata():
    """A 60 KB colour profile, 9 KB of compressed text, and a text chunk whose CRC fails: the
    chunks a paint program embeds in a sprite, and one damaged in passing."""
    import zlib
    damaged = bytearray(png_chunk(b"tEXt", b"Title\0sun"))
    damaged[-1] ^= 0x01
    return (png_chunk(b"iCCP", b"Display\0\0" + zlib.compress(bytes(60000))) +
            png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"x" * 9000)) + bytes(damaged))


def grey_png_start(width, height, rows):
    """An 8-bit grey PNG claiming width x height whose data holds only its first `rows` rows."""
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes((width + 1) * rows))) + chunk(b"IEND", b""))


def black_one_bit_png(width, height, shortfall=None):
    """A 1-bit grey PNG of black rows, compressed as tightly as zlib packs them; with `shortfall`,
    a data chunk of that many bytes fewer than deflate's densest packing needs (bytes of no
    stream)."""
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = height * (1 + (width + 7) // 8)
    data = zlib.compress(bytes(rows), 9) if shortfall is None else b"\xff" * ((rows + 1031) // 1032 - shortfall)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def pattern(width, height):
    return bytes((i * 37 + 11) % 256 if i % 4 != 3 else 255 for i in range(width * height * 4))


def gif(width, height, image=True):
    """A GIF of one colour over a two-entry palette; only the header when `image` is false."""
    header = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 if image else 0, 0, 0)
    if not image:
        return header + b"\x3b"
    palette = b"\xff\x00\x00\x00\x00\xff"
    # LZW with a minimum code size of 2: clear, one index per pixel (at most a few), end.
    descriptor = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
    return header + palette + descriptor + b"\x02\x02\x44\x0a\x00\x3b"


def bmp(width, height):
    """A 24-bit bottom-up BMP."""
    stride = (width * 3 + 3) & ~3
    pixels = b"".join(bytes((x * 40, y * 60, 200)) * 1 for y in range(height) for x in range(width))
    rows = b"".join(pixels[y * width * 3:(y + 1) * width * 3].ljust(stride, b"\0") for y in range(height))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info)) + info + rows


def shape_seed(line, image=None):
    """The shape target's input: the end of the shape line, then the image's bytes."""
    return line.encode() + (b"" if image is None else b"\n" + image)


def docs_page(name):
    with open(os.path.join(HERE, "..", "..", "docs", name), "rb") as f:
        return f.read()


# The layout text a first start writes, and Dear ImGui's own sections beside it.
DEFAULT_LAYOUT = """[Window][Shapes]
Pos=0,24
Size=280,330
Collapsed=0

[Table][0x8A1F22D6,3]
RefScale=13
Column 0  Width=120
Column 1  Weight=1.0000

[GmrLayout][Panes]
Split0=0.219999999
Pane1=0;###effect_library_tab|Shapes|History
Split2=0.639999986
Split3=0.620000005
Split4=0.620000005
Pane5=0;Preview|Export
Pane6=0;###graphs1
Pane7=0;Properties
Pane8=0;Help|Insights|Author Notes

"""


def spirv(magic=0x07230203, version=0x00010600, bound=9, schema=0, body=(0x00020011, 1)):
    return struct.pack("<%dI" % (5 + len(body)), magic, version, 0x000D000B, bound, schema, *body)


def main():
    clear_seeds()
    library = package([("data.txt", LIBRARY_TEXT.encode()), ("stats.struct", b"\0" * 16),
                       ("flare.png", FLARE), ("smoke.png", SMOKE), ("notes_1.md", b"# notes\n")])

    write("package/library.gmr", library)
    write("package/empty.pkg", package([]))
    write("package/sprite_data.gmrsd", package([("data.txt", ODD_TEXT.encode())], creator=48))
    write("package/truncated_header", library[:40])
    write("package/truncated_inventory", library[:-10])
    write("package/wrong_magic", b"GMR?" + library[4:])
    write("package/wrong_inventory_magic", package([("a", b"x")], inventory_magic=b"INV?"))
    offset_past = bytearray(package([("a", b"x")]))
    offset_past[16:24] = struct.pack("<Q", 1 << 40)
    write("package/inventory_offset_past_end", bytes(offset_past))
    # An entry whose offset and size lie beyond the data, and a name length of 4 GiB.
    entry_past = package([("far", b"")])[:-16] + struct.pack("<QQ", 100, 1 << 62)
    write("package/entry_past_end", entry_past)
    huge_name = bytearray(package([("n", b"y")]))
    inv = struct.unpack_from("<Q", huge_name, 16)[0]
    struct.pack_into("<I", huge_name, inv + 8, 0xFFFFFFFF)
    write("package/huge_name_length", bytes(huge_name))
    huge_count = bytearray(package([]))
    struct.pack_into("<I", huge_count, 68, 0xFFFFFFFF)
    write("package/huge_entry_count", bytes(huge_count))
    write("package/duplicate_names", package([("a", b"one"), ("a", b"two"), ("b", b"")]))
    write("package/entry_claims_3_5gib", package([("a", b"abc"), ("b", b"")], claims={"a": 3758096384}))
    # Author notes entries over one run of bytes, and shape entries each named on a line of the
    # text over another: each would be read whole.
    write("package/shared_notes", shared_bytes_package("16776960\nname=E\n16776961\n16776972\n",
                                                       ["notes_%d.md" % i for i in range(200)], b"# notes " * 64))
    shared_text = "16776966\n" + "".join("s%d.png,0,1,16,16,0\n" % i for i in range(200)) + "16776967\n"
    write("package/shared_shapes", shared_bytes_package(shared_text, ["s%d.png" % i for i in range(200)], FLARE * 16))

    write("library/library.gmr", library)
    write("library/old_version.gmr", package([("data.txt", LIBRARY_TEXT.encode())], version=3))
    write("library/no_text.gmr", package([("stats.struct", b"\0")]))
    write("library/odd_text.gmr", package([("data.txt", ODD_TEXT.encode())]))
    write("library/truncated.gmr", library[: len(library) // 2])
    # Inventory claims far past the end of the file: a 520 MB "stats.struct", and eight shape
    # images of 3.5 GiB each. Nothing may be allocated for them, and the load reports them.
    small_text = "16776960\nname=Kept\n16776961\n16776972\n"
    stats_claim = package([("data.txt", small_text.encode()), ("stats.struct", b"\0" * 8)],
                          claims={"stats.struct": 520000000})
    shape_names = ["s%d.png" % i for i in range(8)]
    shape_text = "16776966\n" + "".join(n + ",0,1,16,16,0\n" for n in shape_names) + "16776967\n" + small_text
    shapes_claim = package([("data.txt", shape_text.encode())] + [(n, b"IMG") for n in shape_names],
                           claims={n: 3758096384 for n in shape_names})
    write("library/stats_claims_520mb.gmr", stats_claim)
    write("library/shapes_claim_3_5gib.gmr", shapes_claim)
    # An emitter whose base_life graph holds thousands of nodes: the life estimate samples it
    # 2^18 times.
    nodes = "".join("base_life,%d.000000,%d.000000,1,0.000000,0.000000,0.000000,0.000000\n" % (10 * i, 500 + i % 97)
                    for i in range(2000))
    write("library/nested_past_the_limit.gmr", package([("data.txt", NESTED_PAST_THE_LIMIT.encode())]))
    write("library/shared_names.gmr", package([("data.txt", SHARED_NAMES.encode())]))
    write("library/many_base_life_nodes.gmr",
          package([("data.txt", ("16776960\nname=E\n16776962\nname=P\n16776964\n" + nodes +
                                 "16776965\n16776963\n16776961\n16776972\n").encode())]))

    # The path readers take the same packages as files.
    write("path/library.gmr", library)
    write("path/old_version.gmr", package([("data.txt", LIBRARY_TEXT.encode())], version=3))
    write("path/no_text.gmr", package([("stats.struct", b"\0")]))
    write("path/truncated.gmr", library[: len(library) // 2])
    write("path/entry_past_end", entry_past)
    write("path/duplicate_names", package([("a", b"one"), ("data.txt", b"16776960\n16776961\n"), ("a", b"two")]))
    # Read through the file these claims once made the load add pools of 512 MiB and 4 GiB.
    write("path/stats_claims_520mb.gmr", stats_claim)
    write("path/shapes_claim_3_5gib.gmr", shapes_claim)

    write("library_text/library.txt", LIBRARY_TEXT)
    write("library_text/odd.txt", ODD_TEXT)
    write("library_text/no_end_code.txt", LIBRARY_TEXT.replace("16776972\n", ""))
    write("library_text/nested_sections.txt",
          "16776973\nname=A\n16776973\nname=B\n16776960\n16776960\n16776962\n16776960\n16776962\n"
          "16776963\n16776961\n16776963\n16776961\n16776961\n16776974\n16776974\n16776972\n")
    # Sub-effects nested ten deep and never closed: more emitters than the first load held, so the
    # global GPU graph buffer grows, and the reader must close every open item at the end.
    write("library_text/deep_sub_effects.txt", "16776960\n16776962\n16776963\n" + "16776962\n16776960\n" * 10)
    write("library_text/close_codes_first.txt",
          "16776963\n16776986\n16776961\n16776974\n16777002\n16777001\nname=x\n16776972\n")
    # Nesting past the depth items may reach (64 levels): folders 66 deep, then sub-effects 34
    # generations deep; and items sharing names, as given, as numbered names and cut alike at a
    # name's 63 bytes, at the top level and among one effect's emitters.
    write("library_text/nested_past_the_limit.txt", NESTED_PAST_THE_LIMIT)
    write("library_text/shared_names.txt", SHARED_NAMES)

    for name, text in every_key_seeds().items():
        write("library_text/" + name, text)

    # The round trip reads a text, writes it, reads and writes again: the whole library, texts that
    # lost data on the way (over-life nodes beyond the frame range, values six decimals cut,
    # seven-digit curve handles, names holding "=" or none at all), and damaged texts; the editor's
    # round trip starts from the same texts.
    for target in ("library_round_trip", "editor_round_trip"):
        write(target + "/library.txt", LIBRARY_TEXT)
        write(target + "/odd.txt", ODD_TEXT)
        write(target + "/deep_sub_effects.txt", "16776960\n16776962\n16776963\n" + "16776962\n16776960\n" * 10)
        write(target + "/lost_on_the_way.txt",
              "16776966\n16776967\n16776960\nname=a=b\nloop_length=0.1234567\n16776975\n"
              "preview_camera_isometric_scale=.0000001\n16776976\n16776962\nname=\n16776964\n"
              "overtime_width,2,0.2,0,2,0.2,2,0.2\novertime_width,3,0.8,0,3,0.8,3,0.8\n"
              "base_life,0.5,3,0,0,0,0,0\nbase_life,-1,1,0,0,0,0,0\nbase_life,0.5,9,1,0.4,2.4123457,0.6,3\n"
              "16776965\n16776963\n16776985\nname=x=\n16776964\n"
              "overlength_noise_envelope,0,0.3,1,0,0.3,0.3333,2.4123457\n"
              "overlength_noise_envelope,1,0.7,1,0.6666,-1.3987654,1,0.7\n16776965\n16776987\n"
              "overlength_noise_envelope,easing_type=1,use_bezier_sampling=1\n16776988\n16776986\n"
              "16776961\n16776972\n")
        # A shape frame count past 32 bits, which the reader took and no writer could put back.
        write(target + "/shape_count_past_32_bits.txt",
              "16776966\nflare.png,0,9223372036854775807,64,64,0\nsmoke.png,0,2147483647,123456789,-2147483648,1\n"
              "16776967\n16776960\nname=E\n16776962\n16776963\n16776961\n16776972\n")

    # The path import: the prompt's own example, values that six decimals or a short line once
    # cut, every form strtof reads, and texts the reader refuses.
    write("path_json/prompt_example.json", "[\n  0.0, 0.0, 0.0, 0.5, 0.25, 0.0, 1.0, 0.5, 0.5,\n"
          "  0.5, 0.75, 1.0, 0.0, 1.0, 1.0, -0.5, 1.25, 0.5,\n  -1.0, 1.5, 0.0, -0.5, 1.75, -0.5\n]\n")
    write("path_json/extremes.json", "[\n\t217041488.0, 340282346638528859811704183484516925440.0, "
          "-340282346638528859811704183484516925440.0, 0.000000000000000000000000000000000000011754944, "
          "0.000000000000000000000000000000000000000000001, -0.0,\n\t0.0000001, 0.1, 0.33333334, 123456.79, "
          "16777216.0, 1e30\n]\n")
    write("path_json/python.py", "path_name = [\n\t1.000000, -2.500000, 0.125000, 0.000000, 3.000000, -1.000000, "
          "4.0, 5.0, 6.0, 7.0, 8.0, 9.0\n]\n")
    write("path_json/forms.json", "text before [ 1.0e0,\t+2,\r\n3, 4 5 6, 0x0C, 0x1p-3, .5, 5., -1E+2, 1e-45 ] after")
    write("path_json/refused.json", "[1,2,3,4,5,6,7,8,9,10,11,inf] [nan] [1e39]")
    write("path_json/too_many.json", "[" + "0.5, " * (1025 * 3) + "]")

    # The window layout: the text a first start writes, one with every window moved, and the
    # damage the handler must survive (unknown and repeated windows, ratios outside (0, 1), indexes
    # past the tree, tab numbers past a pane).
    write("window_layout/default.ini", DEFAULT_LAYOUT)
    write("window_layout/moved.ini", "[GmrLayout][Panes]\nSplit0=0.5\nPane1=1;Preview|Export|Help\n"
          "Pane5=2;###effect_library_tab|Shapes|History\nPane8=0;Insights|Author Notes\nPane7=0;Properties|###graphs1\n")
    write("window_layout/damaged.ini", "[GmrLayout][Panes]\nSplit0=1.5\nSplit2=-0\nSplit3=nan\nSplit1=0.5\n"
          "Split99=0.5\nPane1=9999999999;Shapes|Shapes|Nothing||\nPane0=0;Help\nPane-1=0;Help\nPane5=x;Help\n"
          "Pane6=0\nPane7=0;\n[GmrLayout][Other]\nPane8=0;Help\n[Window][\n[Table][0x1,64]\n")
    # Column counts Dear ImGui's own table reader would trust into a crash.
    write("window_layout/table_counts.ini", "[Table][0x1,-5]\nColumn 0  Width=3\n[Table][0x2,2000000000]\n"
          "[Table][0x3,3]\nColumn 2  Weight=1.0\n[GmrLayout][Panes]\nPane1=2;Shapes\n")
    write("window_layout/empty.ini", "")
    # Far more sections than any layout holds: Dear ImGui looks each one up among all before it.
    write("window_layout/many_sections.ini", "[GmrLayout][Panes]\nSplit0=0.3\n" +
          "".join("[Window][%d]\n" % i for i in range(100000)))
    # More tables than any layout holds, then the layout: Dear ImGui writes every table at each save.
    write("window_layout/many_tables.ini",
          "".join("[Table][0x%08X,12]\nRefScale=13\n" % (0x1000 + i) +
                  "".join("Column %d  Weight=1.0000\n" % c for c in range(12)) + "\n" for i in range(100)) +
          "[GmrLayout][Panes]\nSplit0=0.3\n")

    # Shape images through a library load: each kind stb_image decodes, sheets of frames, raw
    # pixels, headers that claim far more than they hold, and a shape the library lacks.
    write("shape_image/png", shape_seed("1,4,4,0", png(4, 4, pattern(4, 4))))
    write("shape_image/png_sheet", shape_seed("4,2,2,0", png(4, 4, pattern(4, 4))))
    write("shape_image/png_alpha_map", shape_seed("1,3,2,1", png(3, 2, pattern(3, 2))))
    write("shape_image/png_metadata", shape_seed("1,4,4,0", png(4, 4, pattern(4, 4), png_metadata())))
    write("shape_image/gif", shape_seed("1,2,1,0", gif(2, 1)))
    write("shape_image/gif_claims_23170_square", shape_seed("1,64,64,0", gif(23170, 23170, image=False)))
    write("shape_image/bmp", shape_seed("1,3,2,0", bmp(3, 2)))
    write("shape_image/pnm", shape_seed("1,2,2,0", b"P6\n2 2\n255\n" + bytes(range(12))))
    write("shape_image/pnm_claims_9000_wide", shape_seed("1,64,64,0", b"P6\n9000 1\n255\n"))
    write("shape_image/raw_pixels", shape_seed("1,2,2,1", pattern(2, 2)))
    write("shape_image/raw_sheet", shape_seed("2,2,2,0", pattern(4, 2)))
    write("shape_image/missing", shape_seed("1,4,4,0"))
    write("shape_image/too_many_frames", shape_seed("70000,1,1,0", png(4, 4, pattern(4, 4))))
    # Headers of a few bytes that claim the device's largest image: stb_image would decode each as
    # a gigabyte of zeros. A TGA has no signature, so its header is all there is to refuse it by.
    side = struct.pack("<HH", 16384, 16384)
    write("shape_image/tga_claims_device_side", shape_seed("1,16384,16384,0", b"\0\0\x02" + bytes(9) + side + b" \x08"))
    write("shape_image/tga_runs_claim_device_side", shape_seed("1,16384,16384,0", b"\0\0\x0a" + bytes(9) + side + b" \x08"))
    write("shape_image/jpeg_claims_device_side", shape_seed("1,16384,16384,0", b"\xff\xd8\xff\xc0\x00\x0b\x08\x40\x00\x40\x00"
                                                            b"\x01\x01\x11\x00"))
    write("shape_image/gif_claims_device_side", shape_seed("1,16384,16384,0", gif(16384, 16384, image=False)))
    write("shape_image/png_claims_device_side", shape_seed("1,16384,16384,0", grey_png_start(16384, 16384, 4)))
    # Shapes are PNG or JPEG: a PIC header (whose decoder allocates the whole image first) is no
    # shape image. A 1-bit PNG one byte short of what its rows need at deflate's densest, and a
    # progressive JPEG frame header with a byte for each eight blocks less a few.
    write("shape_image/pic_claims_11585_square", shape_seed("1,64,64,0", b"\x53\x80\xf6\x34" + bytes(84) + b"PICT" +
                                                             struct.pack(">HH", 11585, 11585) + bytes(8) +
                                                             b"\x00\x08\x02\xf0" + bytes(6000)))
    write("shape_image/png_one_bit_short_of_11585_square", shape_seed("1,64,64,0", black_one_bit_png(11585, 11585, 1)))
    write("shape_image/png_one_bit", shape_seed("1,64,48,0", black_one_bit_png(64, 48)))
    write("shape_image/jpeg_progressive_claims_device_side",
          shape_seed("1,64,64,0", b"\xff\xd8\xff\xc2\x00\x0b\x08\x40\x00\x40\x00\x01\x01\x11\x00" + bytes(4000)))
    # Frame counts: 65,536 frames of one pixel each; 32,768 frames of 2 x 2 on each of the
    # target's three shapes, two of which fill one load's frames.
    write("shape_image/frames_of_one_pixel", shape_seed("65536,1,1,0", black_one_bit_png(256, 256)))
    write("shape_image/frames_past_the_load", shape_seed("32768,2,2,0", black_one_bit_png(512, 256)))

    # The markdown renderer: two help pages as the editor ships them, and text it must draw
    # without leaving anything pushed.
    write("markdown/about.md", docs_page("about.md"))
    write("markdown/path_free_draw.md", docs_page("path_free_draw.md"))
    write("markdown/every_span.md", "# One\n\nplain *em* **strong** ***both*** [link](target) ![picture](pic.png)\n\n"
          "* a\n  * b\n    * c\n\n#### Deep\n\n[![image in a link](pic.png)](target)\n")
    write("markdown/malformed.md", "[unclosed link(target\n[link](target with spaces and (parens)\n"
          "***\n# \n## ##\n*\n**\n[](\n)\nbad utf-8 \xc3\x28 \xe2\x82 and \xff\xfe end\n"
          "&#0; &#x110000; &#99999999999; &unknown; &amp &lt;b&gt;\n```\nfenced\n```\n    indented\n"
          "> quote\n> > deeper\n1. one\n2. two\n<b>html</b>\n\n<div>\nblock\n</div>\n")
    write("markdown/nested_list.md", "".join(" " * (i % 40) + "* level\n" for i in range(200)))
    # Author notes come from library files: 192 KB of link marks, each of which could start a
    # link target running to the end of the text.
    write("markdown/link_marks.md", "](" * (96 << 10))
    # 210 KB of links: one window's draw list passes 65,536 vertices, which the editor's renderer
    # draws (it takes vertex offsets) and Dear ImGui would otherwise refuse.
    write("markdown/links.md", "[link](target) " * (14 << 10))

    write("settings/settings.cfg", SETTINGS)
    write("settings/odd.cfg", SETTINGS_ODD)
    write("settings/empty.cfg", "")

    for name, text in LINES.items():
        write("line/" + name, text)

    write("shader_cache/module_1_6", spirv())
    write("shader_cache/header_only_1_0", spirv(version=0x00010000, body=()))
    write("shader_cache/magic_only", spirv()[:4])
    write("shader_cache/ragged_end", spirv() + b"\0")
    write("shader_cache/version_2", spirv(version=0x00020000))
    write("shader_cache/bound_0", spirv(bound=0))
    write("shader_cache/schema_1", spirv(schema=1))
    write("shader_cache/other_byte_order", struct.pack(">5I", 0x07230203, 0x00010600, 0, 9, 0))

    # Every section code of the text form is used by some seed.
    seeds = LIBRARY_TEXT + ODD_TEXT
    unused = [name for name, code in section_codes().items() if "%d\n" % code not in seeds]
    if unused:
        raise SystemExit("no seed uses the sections " + ", ".join(sorted(unused)))

    # Dictionaries for libFuzzer: the text form's words, package magics, settings keys.
    with open(os.path.join(HERE, "text_form.dict"), "w") as f:
        f.write("# Written by make_corpus.py from the library's key tables and section codes.\n")
        for w in text_form_words():
            f.write(dictionary_word(w.encode()))
    with open(os.path.join(HERE, "package.dict"), "w") as f:
        f.write("# Magics and entry names of packages.\n")
        for w in [b"GMR!", b"INV!", b"data.txt\x00", b"stats.struct\x00", b"\x09\x00\x00\x00",
                  b"\x04\x00\x00\x00", b"\x40\x00\x00\x00\x00\x00\x00\x00"]:
            f.write(dictionary_word(w))
    with open(os.path.join(HERE, "settings.dict"), "w") as f:
        f.write("# Keys of the settings fuzz target's dictionary.\n")
        for w in ["title=", "max_threads=", "ui_scale=", "sync_refresh_rate=", "background_color=",
                  "recent_file=", "seed=", "camera=", "late_string=", "=", "\r\n", "\n"]:
            f.write(dictionary_word(w.encode()))


if __name__ == "__main__":
    main()
