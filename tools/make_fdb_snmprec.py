#!/usr/bin/env python3
"""Writes a switch's bridge forwarding table (BRIDGE-MIB dot1dTpFdbTable,
1.3.6.1.2.1.17.4.3.1) as a .snmprec file for snmpsimd and the fake agent: the
same output for the same arguments, records in OID order, MACs in hex (|4x|)
so that no byte of them reaches the line format. Three kinds of table:

    make_fdb_snmprec.py edge [OUTPUT]
    make_fdb_snmprec.py mixed ENTRIES SEED OUTPUT [--raw-macs N]
    make_fdb_snmprec.py synthetic ENTRIES OUTPUT

edge (tests/data/fdb/mardex.snmprec by default): 300 entries, with the MACs
that trip up a naive row format besides random ones (a fixed linear
congruential generator, no library randomness): the broadcast address, bytes
that are the row and export separators (0x22 '"', 0x2c ',', 0x3b ';'),
line-break bytes 0x0a/0x0d, the snmprec separator 0x7c '|', an all-zero
address and one made only of digit characters. Statuses cycle 1 to 5.

mixed (tools/data/demo/mardex.snmprec: 256 161; tests/data/batch/mixed: 200 314
--raw-macs 2): most entries learned (3) on ports 1 to 48, some local (4) on
port 0, a few with the other statuses (1 other, 2 invalid, 5 mgmt). Most MACs
begin with a vendor prefix; --raw-macs N gives N entries MACs made only of the
letters A to Z, which must still come out in hex (a MAC is an OCTET STRING,
not text). A system group before the table and the port table after it make
the walk end by leaving the subtree, as on a real switch.

synthetic (the benchmarks' tables): ENTRIES distinct MACs 00:1b:21 followed by
the entry's number (so bytes such as 0x0a and '"' occur), ports 1 to 48, every
fifth entry local, the rest learned: the table of the fake agent's
SyntheticMac and of the tests' SyntheticEntries.
"""
import argparse
import os
import random
import sys

FDB = (1, 3, 6, 1, 2, 1, 17, 4, 3, 1)
SYS_DESCR = (1, 3, 6, 1, 2, 1, 1, 1, 0)
SYS_NAME = (1, 3, 6, 1, 2, 1, 1, 5, 0)
PORT_TABLE = (1, 3, 6, 1, 2, 1, 17, 4, 4, 1, 1)


def fdb_records(entries):
    """The table's three columns (address, port, status) of (mac, port, status) entries."""
    records = []
    for mac, port, status in entries:
        index = tuple(mac)
        records.append((FDB + (1,) + index, "4x", bytes(mac).hex()))
        records.append((FDB + (2,) + index, "2", str(port)))
        records.append((FDB + (3,) + index, "2", str(status)))
    return records


def write_snmprec(path, records):
    """Writes (oid arcs, tag, value) records in OID order, one line each."""
    with open(path, "w", newline="\n") as out:
        for oid, tag, value in sorted(records, key=lambda r: r[0]):
            out.write("%s|%s|%s\n" % (".".join(map(str, oid)), tag, value))


# --- edge ---

EDGE_ENTRIES = 300
EDGE_SPECIAL = [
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


def edge_records():
    seen = set(EDGE_SPECIAL)
    macs = list(EDGE_SPECIAL)
    rand = lcg(20240611)
    while len(macs) < EDGE_ENTRIES:
        mac = bytes(next(rand) & 0xFF for _ in range(6))
        if mac not in seen:
            seen.add(mac)
            macs.append(mac)
    rand = lcg(7)
    entries = [(mac, next(rand) % 52 + 1, i % 5 + 1) for i, mac in enumerate(macs)]
    return [(SYS_DESCR, "4", "zanrip test switch")] + fdb_records(entries)


# --- mixed ---

OUIS = [(0x00, 0x1B, 0x21), (0x00, 0x50, 0x56), (0x00, 0x0C, 0x29), (0x00, 0x25, 0x90), (0x00, 0x1E, 0x67)]


def mixed_records(count, seed, raw_macs):
    rng = random.Random(seed)
    macs = set()
    while len(macs) < count - raw_macs:
        macs.add(rng.choice(OUIS) + tuple(rng.randrange(256) for _ in range(3)))
    while len(macs) < count:
        macs.add(tuple(rng.randrange(0x41, 0x5B) for _ in range(6)))

    entries = []
    ports = set()
    for mac in sorted(macs):
        roll = rng.random()
        if roll < 0.80:
            status, port = 3, rng.randrange(1, 49)
        elif roll < 0.92:
            status, port = 4, 0
        else:
            status, port = rng.choice((1, 2, 5)), rng.randrange(1, 49)
        ports.add(port)
        entries.append((mac, port, status))
    records = [(SYS_DESCR, "4", "ZanRip demo switch, 48 ports"), (SYS_NAME, "4", "demo-switch")]
    records += fdb_records(entries)
    records += [(PORT_TABLE + (port,), "2", str(port)) for port in sorted(p for p in ports if p > 0)]
    return records


# --- synthetic ---

def synthetic_records(count):
    entries = []
    for i in range(count):
        mac = bytes((0x00, 0x1B, 0x21, (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF))
        entries.append((mac, i % 48 + 1, 4 if i % 5 == 0 else 3))
    return fdb_records(entries)


def main():
    parser = argparse.ArgumentParser(description="Writes a forwarding table as a .snmprec file.")
    kinds = parser.add_subparsers(dest="kind", required=True)
    edge = kinds.add_parser("edge", help="the fixed table of the snmpsim walk tests")
    here = os.path.dirname(os.path.abspath(__file__))
    edge.add_argument("output", nargs="?", default=os.path.join(here, "..", "tests", "data", "fdb", "mardex.snmprec"))
    mixed = kinds.add_parser("mixed", help="a switch's table of mixed statuses, from a seed")
    mixed.add_argument("entries", type=int)
    mixed.add_argument("seed", type=int)
    mixed.add_argument("output")
    mixed.add_argument("--raw-macs", type=int, default=0)
    synthetic = kinds.add_parser("synthetic", help="the benchmarks' table of N entries")
    synthetic.add_argument("entries", type=int)
    synthetic.add_argument("output")
    args = parser.parse_args()

    if args.kind == "edge":
        records = edge_records()
    elif args.kind == "mixed":
        if not 0 <= args.raw_macs <= args.entries:
            sys.exit("--raw-macs must be 0 to ENTRIES")
        records = mixed_records(args.entries, args.seed, args.raw_macs)
    else:
        if not 1 <= args.entries <= 16_000_000:
            sys.exit("ENTRIES must be 1 to 16000000")
        records = synthetic_records(args.entries)
    write_snmprec(args.output, records)


if __name__ == "__main__":
    main()
