#!/usr/bin/env python3
"""Writes a switch's bridge forwarding table (BRIDGE-MIB dot1dTpFdbTable,
1.3.6.1.2.1.17.4.3.1) as a .snmprec file, the same output for the same
arguments.

    make_fdb_table.py ENTRIES SEED OUTPUT [--raw-macs N]

Most entries are learned (3) on ports 1 to 48; some are local (4) on port 0,
a few carry the other statuses (1 other, 2 invalid, 5 mgmt). MAC values are
written in hex (|4x|) so no byte of them reaches the line format. Most MACs
begin with a vendor prefix; --raw-macs N gives N entries MACs made only of
the letters A to Z, which must still come out in hex (a MAC is an OCTET
STRING, not text).
A system group before the table and the port table after it make the walk
end by leaving the subtree, as on a real switch.
"""
import argparse
import random

TABLE = "1.3.6.1.2.1.17.4.3.1"
OUIS = [(0x00, 0x1B, 0x21), (0x00, 0x50, 0x56), (0x00, 0x0C, 0x29), (0x00, 0x25, 0x90), (0x00, 0x1E, 0x67)]


def oid_key(line):
    return tuple(int(arc) for arc in line.split("|", 1)[0].split("."))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("entries", type=int)
    parser.add_argument("seed", type=int)
    parser.add_argument("output")
    parser.add_argument("--raw-macs", type=int, default=0)
    args = parser.parse_args()
    rng = random.Random(args.seed)

    macs = set()
    while len(macs) < args.entries - args.raw_macs:
        macs.add(rng.choice(OUIS) + tuple(rng.randrange(256) for _ in range(3)))
    while len(macs) < args.entries:
        macs.add(tuple(rng.randrange(0x41, 0x5B) for _ in range(6)))

    lines = ["1.3.6.1.2.1.1.1.0|4|ZanRip demo switch, 48 ports", "1.3.6.1.2.1.1.5.0|4|demo-switch"]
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
        index = ".".join(str(b) for b in mac)
        lines.append(f"{TABLE}.1.{index}|4x|{bytes(mac).hex()}")
        lines.append(f"{TABLE}.2.{index}|2|{port}")
        lines.append(f"{TABLE}.3.{index}|2|{status}")
    for port in sorted(p for p in ports if p > 0):
        lines.append(f"1.3.6.1.2.1.17.4.4.1.1.{port}|2|{port}")
    lines.sort(key=oid_key)
    with open(args.output, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
