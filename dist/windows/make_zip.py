#!/usr/bin/env python3
"""Writes the portable zip: the files, each under FOLDER/ by its own name, dated DATE at noon
and with no system's extra fields, so the same files always give the same bytes.

Usage: make_zip.py ZIP FOLDER YYYY-MM-DD FILE...
"""
import os
import sys
import zipfile


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__.strip())
    zip_path, folder, date, *files = sys.argv[1:]
    year, month, day = (int(part) for part in date.split("-"))
    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for path in files:
            entry = zipfile.ZipInfo(f"{folder}/{os.path.basename(path)}", (year, month, day, 12, 0, 0))
            entry.create_system = 0  # MS-DOS: no Unix owner or mode, as Windows writes them
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)
    os.replace(partial, zip_path)


if __name__ == "__main__":
    main()
