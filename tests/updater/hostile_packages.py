"""Packages no real release is, written byte by byte: small archives that claim gigabytes,
entries that share one compressed stream, checksums and data that do not match.

Runs of zeros are deflated once per mebibyte and the block repeated (after a full flush a
deflate block does not refer to what came before), so a 5 GiB entry takes 5 MB and no
time to make. Checksums of the bombs are not computed: the updater must refuse them from
their sizes, before it reads a byte of their data.
"""
import random
import struct
import zlib

MIB = 1 << 20
FINAL_EMPTY_BLOCK = b"\x03\x00"


def _zero_mebibyte_block():
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    compressor.compress(bytes(MIB))
    compressor.flush(zlib.Z_FULL_FLUSH)
    block = compressor.compress(bytes(MIB)) + compressor.flush(zlib.Z_FULL_FLUSH)
    return block


ZERO_BLOCK = _zero_mebibyte_block()


def deflated_zeros(mebibytes):
    """A raw deflate stream of that many MiB of zero bytes."""
    return ZERO_BLOCK * mebibytes + FINAL_EMPTY_BLOCK


class Entry:
    def __init__(self, name, stored, size, crc, method=8, shares=None, mode=0o644):
        self.name = name.encode() if isinstance(name, str) else name
        self.stored = stored  # the bytes as they lie in the file
        self.size = size      # uncompressed, as the headers say
        self.crc = crc
        self.method = method  # 0 stored, 8 deflated
        self.shares = shares  # index of the entry whose local header this one's record points at
        self.mode = mode      # Unix permissions recorded in the directory


def stored(name, content):
    return Entry(name, content, len(content), zlib.crc32(content), method=0)


def deflated(name, content, mode=0o644):
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    data = compressor.compress(content) + compressor.flush()
    return Entry(name, data, len(content), zlib.crc32(content), mode=mode)


ZIP64_MARK = 0xFFFFFFFF


def zip_bytes(entries):
    """Local headers and data in order, then the central directory; sizes past 4 GiB in
    the zip64 extra field."""
    out = bytearray()
    offsets = []
    for entry in entries:
        if entry.shares is not None:
            offsets.append(offsets[entry.shares])
            continue
        offsets.append(len(out))
        large = entry.size >= ZIP64_MARK
        extra = struct.pack("<HHQQ", 1, 16, entry.size, len(entry.stored)) if large else b""
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if large else 20, 0, entry.method, 0, 0x21, entry.crc,
                           ZIP64_MARK if large else len(entry.stored), ZIP64_MARK if large else entry.size,
                           len(entry.name), len(extra))
        out += entry.name + extra + entry.stored
    directory = len(out)
    for entry, offset in zip(entries, offsets):
        data = entries[entry.shares] if entry.shares is not None else entry
        large = entry.size >= ZIP64_MARK
        extra = struct.pack("<HHQ", 1, 8, entry.size) if large else b""
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 45, 45 if large else 20, 0, data.method, 0,
                           0x21, data.crc, len(data.stored), ZIP64_MARK if large else entry.size, len(entry.name),
                           len(extra), 0, 0, 0, (0o100000 | entry.mode) << 16, offset)
        out += entry.name + extra
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(out) - directory,
                       directory, 0)
    return bytes(out)


def write(path, entries):
    with open(path, "wb") as out:
        out.write(zip_bytes(entries))
    return path


def noise(size, seed):
    """Bytes that do not compress, the same for the same seed."""
    return random.Random(seed).randbytes(size)


# --- the bombs ----------------------------------------------------------------------

def one_entry_of(gibibytes):
    return [Entry("data/huge.bin", deflated_zeros(gibibytes * 1024), gibibytes << 30, 0)]


def entries_of(count, mebibytes):
    stream = deflated_zeros(mebibytes)
    return [Entry("data/part%04d.bin" % k, stream, mebibytes * MIB, 0) for k in range(count)]


def overlapping(count, mebibytes):
    """count records, one compressed stream: every record points at the first local header."""
    first = Entry("data/part0000.bin", deflated_zeros(mebibytes), mebibytes * MIB, 0)
    return [first] + [Entry("data/part%04d.bin" % k, b"", mebibytes * MIB, 0, shares=0) for k in range(1, count)]


def lying_size(name, content, claimed):
    """A deflated entry whose headers claim fewer bytes than its data holds."""
    entry = deflated(name, content)
    entry.size = claimed
    return entry
