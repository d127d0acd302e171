#!/usr/bin/env python3
"""Writes tests/data/fdb/mardex.snmprec: a switch's forwarding table for snmpsimd.

The output is the same on every run (a fixed linear congruential generator, no
library randomness), so the file can be regenerated and diffed. Besides random
addresses it holds the ones that trip up a naive row format: the broadcast
address, bytes that are the row and export separators (0x22 '"', 0x2c ',',
0x3b ';'), line-break bytes 0x0a/0x0d, the snmprec separator 0x7c '|', an
all-zero address and one made only of digit characters. Statuses cycle 1 to 5.

Usage: make_fdb_snmprec.py [OUTPUT]
"""
import os
import sys

FDB = "1.3.6.1.2.1.17.4.3.1"
ENTRIES = 300

SPECIAL = [
    bytes.fromhex("ffffffffffff"),  # broadcast
    bytes.fromhex("0222334455aa"),  # '"'
    bytes.fromhex("00e04c0a0d01"),  # LF, CR
    bytes.fromhex("413b42434445"),  # ';'
    bytes.fromhex("3c2c4e000102"),  # ','
    bytes.fromhex("7c7c00a0b0c0"),  # '|'
    bytes.fromhex("000000000000"),
    bytes.fromhex("303132333435"),  # "012345"
    bytes.fromhex("6899cda59f88"),
]


def lcg(seed):
    state = seed
    while True:
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        yield state >> 33


def macs():
    seen = set(SPECIAL)
    result = list(SPECIAL)
    rand = lcg(20240611)
    while len(result) < ENTRIES:
        mac = bytes(next(rand) & 0xFF for _ in range(6))
        if mac not in seen:
            seen.add(mac)
            result.append(mac)
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "tests", "data", "fdb", "mardex.snmprec")
    out = sys.argv[1] if len(sys.argv) > 1 else default
    rand = lcg(7)
    entries = []
    for i, mac in enumerate(macs()):
        port = next(rand) % 52 + 1
        status = i % 5 + 1
        entries.append((mac, port, status))

    records = [((1, 3, 6, 1, 2, 1, 1, 1, 0), "4", "zanrip test switch")]
    base = tuple(int(a) for a in FDB.split("."))
    for mac, port, status in entries:
        index = tuple(mac)
        records.append((base + (1,) + index, "4x", mac.hex()))
        records.append((base + (2,) + index, "2", str(port)))
        records.append((base + (3,) + index, "2", str(status)))
    records.sort(key=lambda r: r[0])

    with open(out, "w", newline="\n") as f:
        for oid, tag, value in records:
            f.write("%s|%s|%s\n" % (".".join(map(str, oid)), tag, value))


if __name__ == "__main__":
    main()
