#!/usr/bin/python3
"""Prints the version resource of a Windows program, as Explorer's
Properties > Details shows it: one line per field, "Field: value", the
fixed file version first. For the package tests; needs Debian's
python3-pefile (run by /usr/bin/python3)."""
import sys

import pefile

pe = pefile.PE(sys.argv[1], fast_load=True)
pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
if not getattr(pe, "VS_FIXEDFILEINFO", None):
    sys.exit(f"{sys.argv[1]}: no version resource")
fixed = pe.VS_FIXEDFILEINFO[0]
print("FixedFileVersion: %d.%d.%d.%d" % (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                                         fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF))
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            for key, value in sorted(table.entries.items()):
                print(f"{key.decode()}: {value.decode()}")
