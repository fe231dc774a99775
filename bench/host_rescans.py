#!/usr/bin/env python3
"""quarrow-host's memory across rescans: scans TREE SCANS times through the
host's own protocol (one JSON command per line on standard input) and prints
its resident memory after the first scan and after the last, as
"host first=KiB last=KiB".

    host_rescans.py HOST TREE [SCANS]
"""
import json
import subprocess
import sys


def main() -> int:
    host, tree = sys.argv[1], sys.argv[2]
    scans = int(sys.argv[3]) if len(sys.argv) > 3 else 25
    proc = subprocess.Popen([host], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    sent = 0

    def call(cmd: str, args: dict) -> None:
        nonlocal sent
        sent += 1
        proc.stdin.write((json.dumps({"id": sent, "cmd": cmd, "args": args}) + "\n").encode())
        proc.stdin.flush()

    def rss_kib() -> int:
        with open(f"/proc/{proc.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    first = 0
    for n in range(1, scans + 1):
        call("start_scan", {"path": tree})
        while True:
            line = proc.stdout.readline()
            if not line:
                print("host_rescans: quarrow-host ended", file=sys.stderr)
                return 1
            msg = json.loads(line)
            if msg.get("id") == sent and not msg.get("ok", False):
                print(f"host_rescans: start_scan refused: {msg.get('error')}", file=sys.stderr)
                return 1
            payload = msg.get("payload") or {}
            if msg.get("event") == "scan_event" and payload.get("t") in ("done", "cancel"):
                break
        if n == 1:
            first = rss_kib()
    print(f"host first={first} last={rss_kib()}")
    proc.stdin.close()
    proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
