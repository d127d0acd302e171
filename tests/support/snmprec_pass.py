#!/usr/bin/env python3
"""net-snmp pass_persist helper: serves the records of a .snmprec file.

snmpd runs it as `pass_persist .1.3.6.1.2.1 python3 snmprec_pass.py FILE
[PREFIX]` and asks it get / getnext one OID at a time on standard input.
With PREFIX (the registered subtree, when several registrations share one
file) only the records under it are served, so that a getnext never leaves
the subtree; without it, records outside the subtree are never asked for.
Types follow the record's BER tag; hex values (tag ending in x) go out as
octets.
"""
import bisect
import sys

TYPES = {"2": "integer", "4": "string", "6": "objectid", "64": "ipaddress", "65": "counter", "66": "gauge",
         "67": "timeticks", "70": "counter64"}


def load(path, prefix=()):
    records = {}
    with open(path) as data:
        for line in data:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            oid, tag, value = line.split("|", 2)
            key = tuple(int(arc) for arc in oid.split("."))
            if key[:len(prefix)] != prefix:
                continue
            if tag.endswith("x"):
                raw = bytes.fromhex(value)
                records[key] = ("octet", " ".join("%02X" % b for b in raw)) if tag == "4x" else (TYPES[tag[:-1]], raw.decode())
            else:
                records[key] = (TYPES[tag], value)
    keys = sorted(records)
    return keys, records


def main():
    prefix = tuple(int(arc) for arc in sys.argv[2].strip(".").split(".")) if len(sys.argv) > 2 else ()
    keys, records = load(sys.argv[1], prefix)
    out = sys.stdout
    while True:
        command = sys.stdin.readline()
        if not command:
            return
        command = command.strip()
        if command == "PING":
            out.write("PONG\n")
        elif command in ("get", "getnext"):
            oid = tuple(int(arc) for arc in sys.stdin.readline().strip().strip(".").split(".") if arc)
            if command == "get":
                found = oid if oid in records else None
            else:
                at = bisect.bisect_right(keys, oid)
                found = keys[at] if at < len(keys) else None
            if found is None:
                out.write("NONE\n")
            else:
                kind, value = records[found]
                out.write("." + ".".join(map(str, found)) + "\n" + kind + "\n" + value + "\n")
        elif command == "set":
            sys.stdin.readline()
            sys.stdin.readline()
            out.write("not-writable\n")
        out.flush()


if __name__ == "__main__":
    main()
