#!/usr/bin/env python3
"""Unpacks a WOFF 1.0 font into the TrueType or OpenType file it wraps.

The fonts built into the application are kept unpacked, so that loading one reads it in place
instead of inflating each of its tables first.

    woff_to_sfnt.py <font.woff> <font.ttf>
"""
import struct
import sys
import zlib

WOFF_HEADER = ">4sIIHHIHHIIIII"
WOFF_ENTRY = ">4sIIII"


def unpack(data):
    fields = struct.unpack_from(WOFF_HEADER, data, 0)
    signature, flavor, num_tables = fields[0], fields[1], fields[3]
    if signature != b"wOFF":
        raise ValueError("not a WOFF 1.0 file")
    entry_offset = struct.calcsize(WOFF_HEADER)
    tables = []
    for i in range(num_tables):
        tag, offset, packed_length, length, checksum = struct.unpack_from(
            WOFF_ENTRY, data, entry_offset + i * struct.calcsize(WOFF_ENTRY))
        packed = data[offset:offset + packed_length]
        table = zlib.decompress(packed) if packed_length < length else packed
        if len(table) != length:
            raise ValueError("table %s unpacks to %d bytes, not %d" % (tag, len(table), length))
        tables.append((tag, checksum, table))
    tables.sort(key=lambda table: table[0])

    # The offset table's search fields, as the sfnt format defines them.
    power = 1
    while power * 2 <= num_tables:
        power *= 2
    search_range = power * 16
    header = struct.pack(">IHHHH", flavor, num_tables, search_range, power.bit_length() - 1,
                         num_tables * 16 - search_range)
    offset = len(header) + 16 * num_tables
    records, body = [], []
    for tag, checksum, table in tables:
        records.append(struct.pack(">4sIII", tag, checksum, offset, len(table)))
        padded = table + b"\0" * (-len(table) % 4)
        body.append(padded)
        offset += len(padded)
    return header + b"".join(records) + b"".join(body)


def main(arguments):
    if len(arguments) != 3:
        sys.exit(__doc__)
    with open(arguments[1], "rb") as source:
        font = unpack(source.read())
    with open(arguments[2], "wb") as target:
        target.write(font)


if __name__ == "__main__":
    main(sys.argv)
