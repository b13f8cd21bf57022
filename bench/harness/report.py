#!/usr/bin/env python3
"""Tabulates the results of the comparison harness as Markdown.

Usage: report.py RESULTS.tsv

RESULTS.tsv holds the lines the harness programs print (config, result and
floor lines, harness_main.h and floors_main.cpp) and the machine lines of
scripts/bench-compare.sh, for any number of runs. For each table size the
report gives the median time per unit of every operation and configuration,
then Cairn's median time divided by each peer's: a Cairn configuration is
compared with every peer of the same durability and encryption (Cairn
encrypted with SQLCipher, Cairn plain with SQLite). Without Cairn results it
says that the Cairn column is missing. It fails when two runs of one
operation read different checksums, or when two engines did.
"""
import collections
import statistics
import sys

UNITS = {
    "bulk-insert": "row",
    "open": "open",
    "insert-autocommit": "insert",
    "key-lookup": "lookup",
    "name-lookup": "lookup",
    "scan-key": "row",
    "scan-name": "row",
    "range-100": "range",
    "update-plain": "change",
    "update-indexed": "change",
    "delete": "delete",
    "memo-write-4k": "memo",
    "memo-read-4k": "memo",
    "memo-write-1m": "memo",
    "memo-read-1m": "memo",
}

FLOORS = {
    "blowfish-cbc-encrypt": "Blowfish-CBC encipher (nettle, 4 KiB buffers)",
    "blowfish-cbc-decrypt": "Blowfish-CBC decipher (nettle, 4 KiB buffers)",
    "pread-4k": "pread of 4 KiB from the OS cache",
    "lock-unlock": "fcntl lock and unlock pair (open file description)",
    "fdatasync-4k": "4 KiB overwrite and fdatasync",
}


def duration(seconds):
    for limit, scale, unit in ((1e-6, 1e9, "ns"), (1e-3, 1e6, "µs"), (1.0, 1e3, "ms")):
        if seconds < limit:
            return f"{seconds * scale:.3g} {unit}"
    return f"{seconds:.3g} s"


def table(header, rows, right_from=1):
    lines = ["| " + " | ".join(header) + " |"]
    lines.append("|" + "|".join("---" if i < right_from else "---:" for i in range(len(header))) + "|")
    lines.extend("| " + " | ".join(row) + " |" for row in rows)
    return "\n".join(lines)


def main(path):
    machine = []
    descriptions = {}
    floors = collections.defaultdict(list)
    # (rows, column) -> operation -> [seconds per unit]
    times = collections.defaultdict(lambda: collections.defaultdict(list))
    counts = {}
    checksums = {}
    columns = {}  # column -> (engine, encrypted, sync)
    operations = []
    settings = set()
    faults = []
    with open(path, encoding="utf-8") as results:
        for line in results:
            fields = line.rstrip("\n").split("\t")
            kind = fields[0]
            if kind == "machine":
                machine.append((fields[1], fields[2]))
            elif kind == "config":
                descriptions[fields[1]] = fields[4]
            elif kind == "floor":
                floors[fields[1]].append((float(fields[2]), fields[3]))
            elif kind == "result":
                (_, config, engine, encrypted, sync, access, cache, batch, rows, op, units,
                 seconds, checksum) = fields
                column = f"{config}/{sync}"
                columns[column] = (engine, encrypted, sync)
                settings.add((access, cache, batch))
                if op not in operations:
                    operations.append(op)
                times[(int(rows), column)][op].append(float(seconds) / int(units))
                counts[(int(rows), op)] = int(units)
                if checksum != "-":
                    known = checksums.setdefault((int(rows), op), (checksum, column))
                    if known[0] != checksum:
                        faults.append(f"{op} at {rows} rows: {column} read {checksum}, "
                                      f"{known[1]} read {known[0]}")
    if faults:
        for fault in faults:
            print("report.py: differing checksums: " + fault, file=sys.stderr)
        return 1

    out = ["# Cairn against SQLite and SQLCipher", ""]
    if machine:
        out += [f"- {key}: {value}" for key, value in machine]
    for access, cache, batch in sorted(settings):
        out.append(f"- harness settings: {access} access, {int(cache) // 1024} KiB of cache, "
                   f"batches of {batch} changes")
    for config, description in sorted(descriptions.items()):
        out.append(f"- {config}: {description}")
    out.append("")

    if floors:
        out += ["## Floors", ""]
        rows = []
        for name, values in floors.items():
            rows.append([FLOORS.get(name, name),
                         f"{statistics.median(v for v, _ in values):.3g} {values[0][1].replace('us', 'µs')}",
                         str(len(values))])
        out += [table(["floor", "median", "runs"], rows), ""]

    # Cairn first, then SQLite, then the others; plain before encrypted;
    # normal durability before full.
    def order(column):
        engine, encrypted, sync = columns[column]
        return ({"cairn": 0, "sqlite": 1}.get(engine, 2), encrypted, column.split("/")[0],
                sync != "normal")

    sizes = sorted({rows for rows, _ in times})
    cairn = sorted((c for c, (engine, _, _) in columns.items() if engine == "cairn"), key=order)
    peers = sorted((c for c, (engine, _, _) in columns.items() if engine != "cairn"), key=order)
    for size in sizes:
        present = [c for c in cairn + peers if (size, c) in times]
        runs = sorted({len(times[(size, c)][op]) for c in present for op in times[(size, c)]})
        out += [f"## {size:,} rows", "",
                f"Median time per unit; runs: {', '.join(map(str, runs))}.", ""]
        rows = []
        for op in operations:
            row = [op, f"{counts.get((size, op), 0):,} × {UNITS.get(op, 'unit')}"]
            for column in present:
                values = times[(size, column)].get(op)
                row.append(duration(statistics.median(values)) if values else "–")
            rows.append(row)
        out += [table(["operation", "timed"] + present, rows, right_from=2), ""]
        spreads = sorted((max(v) / min(v), c, op) for c in present
                         for op, v in times[(size, c)].items() if len(v) > 1 and min(v) > 0)
        if spreads:
            worst = spreads[-1]
            out += [f"Spread of the runs, slowest to fastest: median "
                    f"{statistics.median(s for s, _, _ in spreads):.2f}, largest {worst[0]:.2f} "
                    f"({worst[2]}, {worst[1]}).", ""]

        pairs = [(c, p) for c in cairn if (size, c) in times for p in peers
                 if (size, p) in times and columns[c][1:] == columns[p][1:]]
        if not pairs:
            out += ["Cairn's time to the peer's: the Cairn column is missing (harness_cairn "
                    "was not run).", ""]
            continue
        out += ["Cairn's time to the peer's (median to median; below 1 is faster):", ""]
        rows = []
        for op in operations:
            row = [op]
            for c, p in pairs:
                mine, theirs = times[(size, c)].get(op), times[(size, p)].get(op)
                row.append(f"{statistics.median(mine) / statistics.median(theirs):.2f}"
                           if mine and theirs else "–")
            rows.append(row)
        out += [table(["operation"] + [f"{c} : {p}" for c, p in pairs], rows), ""]
    print("\n".join(out).rstrip())
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
