#!/usr/bin/python3
"""Runs contrib/dask/scan.py on a local Dask cluster of two workers over the
fixtures (and a file that is not PE, and one that does not exist), and checks
that its records are those of one `vorlith-cli scan` process over the same
list, and that its exit status says some records hold an error.

Usage: check_dask_scan.py VORLITH_CLI FIXTURES_DIR
Exit 77 (skipped) when python3-dask or python3-distributed is missing."""
import glob
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "contrib", "dask", "scan.py")


def main(cli, fixtures):
    try:
        import dask.distributed  # noqa: F401
    except ImportError:
        print("needs python3-dask and python3-distributed (scripts/deps.sh)")
        return 77
    paths = sorted(glob.glob(os.path.join(fixtures, "bin", "*.exe")) +
                   glob.glob(os.path.join(fixtures, "bin", "*.dll")))
    paths += [os.path.join(fixtures, "bin", "sig-root.pem"), os.path.join(fixtures, "no-such-file.exe")]
    with tempfile.TemporaryDirectory() as tmp:
        listing = os.path.join(tmp, "paths")
        with open(listing, "w") as f:
            f.write("".join(p + "\n" for p in paths))
        out = os.path.join(tmp, "out")
        dask = subprocess.run([sys.executable, SCRIPT, listing, "--local", "2", "--out", out,
                               "--partition-size", "7", "--cli", cli, "--jobs", "1"],
                              capture_output=True, text=True, check=False)
        if dask.returncode != 1:
            print("dask scan exited with", dask.returncode, "\n", dask.stderr)
            return 1
        parts = sorted(os.listdir(out))
        if len(parts) != (len(paths) + 6) // 7:
            print("partitions written:", parts)
            return 1
        dask_records = []
        for name in parts:
            with open(os.path.join(out, name)) as f:
                dask_records += [json.loads(line) for line in f]
        one = subprocess.run([cli, "scan"] + paths, capture_output=True, text=True, check=False)
        one_records = [json.loads(line) for line in one.stdout.splitlines()]
        if one.returncode != 1 or [r["path"] for r in one_records] != paths:
            print("single scan:", one.returncode, one.stderr)
            return 1
        key = lambda r: r["path"]
        if sorted(dask_records, key=key) != sorted(one_records, key=key):
            print("records differ")
            return 1
    print(f"{len(paths)} records, {len(parts)} partitions: equal")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
