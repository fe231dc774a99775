#!/usr/bin/env python3
"""What the page asks of a finished scan, timed through quarrow-host's own
protocol (one JSON command per line on standard input): scans TREE once,
then

- `list_subtree` of the root with max_nodes 20,000, from the command
  written to its whole answer read, RUNS times;
- `find_entries` of PATTERN, from the command written to its `find_done`
  read, RUNS times, each beside a run of `find TREE -name PATTERN` (the two
  take turns, so both see the same warm cache).

Prints the medians in milliseconds as

    subtree ms=M rows=N
    find ms=M found=N
    findutils ms=M found=N

    host_browse.py HOST TREE [RUNS] [PATTERN]
"""
import json
import statistics
import subprocess
import sys
import time


class Host:
    def __init__(self, path: str, env: dict | None = None) -> None:
        # Answers run to megabytes (list_subtree): read in large pieces, as
        # the page's channel takes a reply whole, so the reader's own small
        # reads are not what is timed.
        self.proc = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, bufsize=1 << 20
        )
        self.sent = 0

    def send(self, cmd: str, args: dict) -> int:
        self.sent += 1
        self.proc.stdin.write((json.dumps({"id": self.sent, "cmd": cmd, "args": args}) + "\n").encode())
        self.proc.stdin.flush()
        return self.sent

    def line(self) -> bytes:
        line = self.proc.stdout.readline()
        if not line:
            raise SystemExit("host_browse: quarrow-host ended")
        return line

    def answer(self, ident: int, raw: bytes) -> dict | None:
        """The answer `raw` carries if it is the one to command `ident`."""
        # Events go by while waiting; only the answer is decoded in full.
        if not raw.startswith(b'{"id":'):
            return None
        msg = json.loads(raw)
        if msg.get("id") != ident:
            return None
        if not msg.get("ok", False):
            raise SystemExit(f"host_browse: refused: {msg.get('error')}")
        return msg

    def call(self, cmd: str, args: dict) -> dict:
        ident = self.send(cmd, args)
        while True:
            msg = self.answer(ident, self.line())
            if msg is not None:
                return msg

    def close(self) -> None:
        self.proc.stdin.close()
        self.proc.wait()


def main() -> int:
    host_path, tree = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    pattern = sys.argv[4] if len(sys.argv) > 4 else "*.log"
    host = Host(host_path)

    # The scan's end may come before or after the answer that names its epoch.
    ident = host.send("start_scan", {"path": tree})
    epoch, ended = None, set()
    while epoch is None or epoch not in ended:
        raw = host.line()
        msg = host.answer(ident, raw)
        if msg is not None:
            epoch = msg["result"]["epoch"]
            continue
        msg = json.loads(raw)
        payload = msg.get("payload") or {}
        if msg.get("event") == "scan_event" and payload.get("t") in ("done", "cancel"):
            ended.add(payload.get("epoch"))

    subtree, rows = [], 0
    for _ in range(runs + 1):
        t0 = time.perf_counter()
        ident = host.send("list_subtree", {"epoch": epoch, "idx": 0, "min_bytes": 0, "max_nodes": 20000, "by": "disk"})
        while True:
            raw = host.line()
            if raw.startswith(b'{"id":'):
                break
        subtree.append((time.perf_counter() - t0) * 1000)
        rows = len(host.answer(ident, raw)["result"]["items"])
    subtree = subtree[1:]  # the first warms the answer's allocations

    def find_once() -> tuple[float, int]:
        t0 = time.perf_counter()
        find_id = host.call("find_entries", {"epoch": epoch, "pattern": pattern})["result"]["find_id"]
        while True:
            raw = host.line()
            if b'"find_done"' not in raw:
                continue
            msg = json.loads(raw)
            if msg.get("event") == "find_done" and msg["payload"]["find_id"] == find_id:
                return (time.perf_counter() - t0) * 1000, msg["payload"]["found"]

    def findutils_once() -> tuple[float, int]:
        t0 = time.perf_counter()
        out = subprocess.run(["find", tree, "-name", pattern], stdout=subprocess.PIPE, check=True).stdout
        return (time.perf_counter() - t0) * 1000, out.count(b"\n")

    find_once()
    findutils_once()
    ours, theirs = [], []
    found = found_findutils = 0
    for r in range(runs):
        for step in ((find_once, findutils_once) if r % 2 == 0 else (findutils_once, find_once)):
            ms, n = step()
            if step is find_once:
                ours.append(ms)
                found = n
            else:
                theirs.append(ms)
                found_findutils = n
    host.close()

    print(f"subtree ms={statistics.median(subtree):.1f} rows={rows}")
    print(f"find ms={statistics.median(ours):.1f} found={found}")
    print(f"findutils ms={statistics.median(theirs):.1f} found={found_findutils}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
