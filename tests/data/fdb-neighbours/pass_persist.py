#!/usr/bin/env python3
# snmpd pass_persist program: serves the rows of a data file under one
# subtree. Data lines: "OID TYPE VALUE" (TYPE as pass_persist names it:
# integer, octet with hex bytes, string, ...); "#" starts a comment.
# Usage: pass_persist.py DATA PREFIX
import sys


def key(oid):
    return tuple(int(arc) for arc in oid.strip().strip('.').split('.'))


def main():
    data, prefix = sys.argv[1], key(sys.argv[2])
    rows = []
    with open(data) as lines:
        for line in lines:
            line = line.strip()
            if not line or line.startswith('#'):
                continue
            oid, kind, value = (line.split(' ', 2) + [''])[:3]
            if key(oid)[:len(prefix)] == prefix:
                rows.append((key(oid), oid, kind, value))
    rows.sort()
    while True:
        command = sys.stdin.readline()
        if not command:
            return
        command = command.strip()
        if command == 'PING':
            answer = 'PONG'
        elif command in ('get', 'getnext'):
            asked = key(sys.stdin.readline())
            found = next((r for r in rows if (r[0] == asked if command == 'get' else r[0] > asked)), None)
            answer = '\n'.join(found[1:]) if found else 'NONE'
        elif command == 'set':
            sys.stdin.readline()
            sys.stdin.readline()
            answer = 'not-writable'
        else:
            answer = 'NONE'
        sys.stdout.write(answer + '\n')
        sys.stdout.flush()


main()
