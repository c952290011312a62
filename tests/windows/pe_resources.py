#!/usr/bin/env python3
"""Reads back what Explorer shows of a Windows program from its file: the sizes of its first
icon group (each checked against the image stored for it) and its version information, and
checks them against what is expected.

Usage: pe_resources.py FILE [--icons 16,24,...] [--quad 1.0.0.0] [--string NAME=VALUE]...
Prints what it found; exit 0 when everything expected is there, 1 otherwise."""

import argparse
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


class PeFile:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise ValueError(f"{path} is no Windows program (no MZ header)")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path} has no PE header")
        sections, optional_size = struct.unpack_from("<2xH12xH", d, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", d, optional)[0]
        directories = optional + (112 if magic == 0x20B else 96)
        self.resources_rva = struct.unpack_from("<I", d, directories + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", d, optional + optional_size + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))
        self.resources = self.offset(self.resources_rva) if self.resources_rva else None

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"address {rva:#x} lies in no section")

    def _entries(self, table):
        named, numbered = struct.unpack_from("<HH", self.data, self.resources + table + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", self.data, self.resources + table + 16 + 8 * i)
            yield (None if name & 0x80000000 else name), target

    def resources_of(self, kind):
        """{id: bytes} of one resource type, the first language of each."""
        found = {}
        if self.resources is None:
            return found
        for type_id, names in self._entries(0):
            if type_id != kind:
                continue
            for name, languages in self._entries(names & 0x7FFFFFFF):
                _, leaf = next(self._entries(languages & 0x7FFFFFFF))
                rva, size = struct.unpack_from("<II", self.data, self.resources + leaf)
                found[name] = self.data[self.offset(rva):self.offset(rva) + size]
        return found


def icon_sizes(pe):
    """The first icon group's sizes, each with the size of the image it names."""
    groups = pe.resources_of(RT_GROUP_ICON)
    if not groups:
        return []
    images = pe.resources_of(RT_ICON)
    group = groups[min(k for k in groups if k is not None)]
    count = struct.unpack_from("<H", group, 4)[0]
    sizes = []
    for i in range(count):
        width, height, _, _, _, _, _, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        image = images.get(image_id, b"")
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            shown = tuple(struct.unpack_from(">II", image, 16))
        elif len(image) >= 12 and struct.unpack_from("<I", image, 0)[0] == 40:
            w, h = struct.unpack_from("<ii", image, 4)
            shown = (w, h // 2)  # colours and mask
        else:
            shown = None
        sizes.append((width or 256, height or 256, shown))
    return sizes


def version_info(pe):
    """(the fixed file version as "a.b.c.d", {string name: value}) of the first version resource."""
    blocks = pe.resources_of(RT_VERSION)
    if not blocks:
        return None, {}
    data = blocks[min(k for k in blocks if k is not None)]
    strings = {}
    fixed = []

    def node(at, depth):
        length, value_length, kind = struct.unpack_from("<HHH", data, at)
        end = at + length
        key_end = at + 6
        while data[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        key = data[at + 6:key_end].decode("utf-16-le")
        value = (key_end + 2 + 3) & ~3
        value_bytes = value_length * 2 if kind == 1 else value_length
        if depth == 0 and value_length >= 52:
            ms, ls = struct.unpack_from("<II", data, value + 8)
            fixed.append(f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")
        if depth == 3:
            strings[key] = data[value:value + value_bytes].decode("utf-16-le").rstrip("\0")
        child = (value + value_bytes + 3) & ~3
        while child < end:
            child_length = struct.unpack_from("<H", data, child)[0]
            if child_length == 0:
                break
            node(child, depth + 1)
            child = (child + child_length + 3) & ~3

    node(0, 0)
    return (fixed[0] if fixed else None), strings


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file")
    parser.add_argument("--icons", help="the icon group's sizes, comma-separated, in order")
    parser.add_argument("--quad", help="the fixed file version, a.b.c.d")
    parser.add_argument("--string", action="append", default=[], metavar="NAME=VALUE")
    args = parser.parse_args()
    pe = PeFile(args.file)
    problems = []

    sizes = icon_sizes(pe)
    print(f"{args.file}: icons {[s[0] for s in sizes]}")
    if args.icons is not None:
        expected = [int(s) for s in args.icons.split(",")]
        if [s[0] for s in sizes] != expected:
            problems.append(f"expected the icon sizes {expected}, found {[s[0] for s in sizes]}")
        for width, height, shown in sizes:
            if shown != (width, height):
                problems.append(f"the {width} px icon's image is {shown or 'not a PNG or a bitmap'}")

    quad, strings = version_info(pe)
    print(f"{args.file}: version {quad}, {strings}")
    if args.quad is not None and quad != args.quad:
        problems.append(f"expected the file version {args.quad}, found {quad}")
    for pair in args.string:
        name, _, value = pair.partition("=")
        if strings.get(name) != value:
            problems.append(f"expected {name} '{value}', found '{strings.get(name)}'")

    for problem in problems:
        print(f"{args.file}: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
