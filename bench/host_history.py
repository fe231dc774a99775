#!/usr/bin/env python3
"""The scan history through quarrow-host, on TREE, under a data folder of
its own (XDG_DATA_HOME in a temporary folder):

- two scans kept (start_scan {history: true}): each scan's own time (its
  final event's elapsed_ms) and the time from its final event to its
  `history_written` (the write on the history's thread);
- the database's growth per folder (its file, the WAL folded in, after
  the second scan, less after the first);
- `set_compare` with the first entry as base, then the root's
  `list_children`, from the first command written to the second answer;
- the memory the comparison holds (set_compare's `memory_bytes`).

Prints

    scan ms=M write_ms=W folders=N
    growth bytes_per_folder=B
    compare ms=M
    compare_memory bytes_per_folder=B

    host_history.py HOST TREE
"""
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

from host_browse import Host


def db_bytes(folder: str) -> int:
    """The database's own size, its WAL folded in first (a WAL file keeps
    its largest size until truncated, which says nothing of the data)."""
    path = os.path.join(folder, "com.quarrow.app", "history.sqlite3")
    db = sqlite3.connect(path)
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()
    return os.path.getsize(path)


def main() -> int:
    host_path, tree = sys.argv[1], sys.argv[2]
    data = tempfile.mkdtemp(prefix="quarrow-bench-history-")
    env = dict(os.environ, XDG_DATA_HOME=data)
    host = Host(host_path, env)

    def until(pred):
        while True:
            msg = json.loads(host.line())
            if pred(msg):
                return msg

    def call(cmd: str, args: dict) -> dict:
        return host.call(cmd, args)["result"]

    def kept_scan():
        host.send("start_scan", {"path": tree, "history": True})
        done = until(lambda m: m.get("event") == "scan_event" and m["payload"].get("t") == "done")
        t0 = time.monotonic()
        written = until(lambda m: m.get("event") == "history_written")
        return done["payload"], (time.monotonic() - t0) * 1000, written["payload"]["id"]

    first, _, first_id = kept_scan()
    after_one = db_bytes(data)
    second, write_ms, _ = kept_scan()
    growth = db_bytes(data) - after_one
    folders = first["dirs"] + 1
    print(f"scan ms={second['elapsed_ms']} write_ms={write_ms:.0f} folders={folders}")
    print(f"growth bytes_per_folder={growth / folders:.1f}")

    epoch = second["epoch"]
    call("list_children", {"epoch": epoch, "idx": 0})
    t0 = time.monotonic()
    held = call("set_compare", {"epoch": epoch, "base": {"history": first_id}})["memory_bytes"]
    call("list_children", {"epoch": epoch, "idx": 0})
    print(f"compare ms={(time.monotonic() - t0) * 1000:.1f}")
    print(f"compare_memory bytes_per_folder={held / folders:.1f}")
    host.close()
    subprocess.run(["rm", "-rf", data], check=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
