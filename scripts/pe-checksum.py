"""pe-checksum.py EXE: writes the PE checksum into the optional header.

The linker leaves it at zero. Authenticode tools recompute it when they add
or remove a signature, so only an exe that already carries the correct one
comes back byte for byte once its signature is removed; the same holds only
for a file whose length is a multiple of 8, which is checked here too.
"""

import struct
import sys


def checksum(data, field):
    """The sum of the file's 16-bit words, the checksum field left out,
    folded to 16 bits, plus the file's length."""
    padded = data + b"\0" * (len(data) % 2)
    words = struct.unpack(f"<{len(padded) // 2}H", padded)
    total = sum(words) - words[field // 2] - words[field // 2 + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def main(path):
    with open(path, "rb") as file:
        data = bytearray(file.read())
    header = struct.unpack_from("<I", data, 0x3C)[0]
    if data[header:header + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE file")
    # The signature, the 20-byte file header, then the optional header,
    # whose CheckSum field is 64 bytes in, for PE32 and PE32+ alike.
    field = header + 4 + 20 + 64
    if len(data) % 8:
        sys.exit(f"{path}: {len(data)} bytes, not a multiple of 8")
    struct.pack_into("<I", data, field, checksum(bytes(data), field))
    with open(path, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
