#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora and dictionaries under tests/fuzz/corpus/.

The seeds are small on purpose: a library with every item kind and every line kind, settings of
every type, and the hostile shapes each reader must refuse (truncated, wrong magic, offsets and
counts past the data). Run it again after changing it; its output is checked in.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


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


def dictionary_word(word):
    """One libFuzzer dictionary line: printable bytes as they are, the rest as \\xHH."""
    text = "".join(chr(b) if 32 <= b < 127 and b not in b'"\\' else "\\x%02X" % b for b in word)
    return '"' + text + '"\n'


def write(name, data):
    path = os.path.join(CORPUS, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def main():
    if os.path.isdir(CORPUS):
        shutil.rmtree(CORPUS)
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

    write("library/library.gmr", library)
    write("library/old_version.gmr", package([("data.txt", LIBRARY_TEXT.encode())], version=3))
    write("library/no_text.gmr", package([("stats.struct", b"\0")]))
    write("library/odd_text.gmr", package([("data.txt", ODD_TEXT.encode())]))
    write("library/truncated.gmr", library[: len(library) // 2])
    # Inventory claims far past the end of the file: a 520 MB "stats.struct", and eight shape
    # images of 3.5 GiB each. Nothing may be allocated for them, and the load reports them.
    small_text = "16776960\nname=Kept\n16776961\n16776972\n"
    write("library/stats_claims_520mb.gmr",
          package([("data.txt", small_text.encode()), ("stats.struct", b"\0" * 8)],
                  claims={"stats.struct": 520000000}))
    shape_names = ["s%d.png" % i for i in range(8)]
    shape_text = "16776966\n" + "".join(n + ",0,1,16,16,0\n" for n in shape_names) + "16776967\n" + small_text
    write("library/shapes_claim_3_5gib.gmr",
          package([("data.txt", shape_text.encode())] + [(n, b"IMG") for n in shape_names],
                  claims={n: 3758096384 for n in shape_names}))
    # An emitter whose base_life graph holds thousands of nodes: the life estimate samples it
    # 2^18 times.
    nodes = "".join("base_life,%d.000000,%d.000000,1,0.000000,0.000000,0.000000,0.000000\n" % (10 * i, 500 + i % 97)
                    for i in range(2000))
    write("library/many_base_life_nodes.gmr",
          package([("data.txt", ("16776960\nname=E\n16776962\nname=P\n16776964\n" + nodes +
                                 "16776965\n16776963\n16776961\n16776972\n").encode())]))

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

    write("settings/settings.cfg", SETTINGS)
    write("settings/odd.cfg", SETTINGS_ODD)
    write("settings/empty.cfg", "")

    for name, text in LINES.items():
        write("line/" + name, text)

    # Dictionaries for libFuzzer: section codes and keys of the text form, settings keys.
    codes = sorted(set(l for l in (LIBRARY_TEXT + ODD_TEXT).split("\n") if l.isdigit() and len(l) == 8))
    keys = set()
    for l in (LIBRARY_TEXT + ODD_TEXT).split("\n"):
        if "=" in l and "," not in l:
            keys.add(l.split("=")[0] + "=")
        elif "," in l:
            keys.add(l.split(",")[0] + ",")
    words = [c + "\n" for c in codes] + sorted(k for k in keys if k[0].isalpha())
    words += ["=", ",", "\n", "force3,", "force2,", "force,", "easing_type=", "oscillator_type=",
              "use_bezier_sampling=", "multi_node=", "enable_oscillator=", "oscillator_frequency="]
    with open(os.path.join(HERE, "text_form.dict"), "w") as f:
        f.write("# Section codes and keys of the library text form.\n")
        for w in words:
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
