#!/usr/bin/python3
"""Runs `vorlith-cli scan` over a list of files on a Dask cluster.

The list (one path per line) is cut into partitions; each partition becomes
one task that runs `vorlith-cli scan -0 -` on a worker with the partition's
paths on its standard input, and the records come back to this script, which
writes them to OUT/part-NNNNN.jsonl as the partitions finish (the workers need
to read the files, not to write anywhere). Records inside a partition keep the
order of the list.

usage:
  scan.py PATHS_FILE --scheduler ADDRESS --out DIR [options]   a running cluster
  scan.py PATHS_FILE --local N --out DIR [options]             N local workers

options:
  --partition-size K   paths per task (default 1000)
  --cli PROGRAM        vorlith-cli as the workers find it (default: vorlith-cli)
  --jobs N             threads of each scan (default: the worker's cores)
  --fields LIST        passed on to scan --fields

Exit status: 0 every file was read, 1 some records hold an error, 2 bad
usage or a partition that could not be scanned (its reason on stderr)."""
import argparse
import os
import subprocess
import sys


def scan_partition(paths, cli, jobs, fields):
    """Runs on a worker: (exit status, records as bytes, messages)."""
    args = [cli, "scan", "-0", "-"]
    if jobs:
        args += ["--jobs", str(jobs)]
    if fields:
        args += ["--fields", fields]
    done = subprocess.run(args, input=b"\0".join(os.fsencode(p) for p in paths),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")


def read_paths(name):
    with open(name, "rb") as f:
        return [os.fsdecode(line.rstrip(b"\n")) for line in f if line.strip()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("paths_file")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS")
    where.add_argument("--local", type=int, metavar="N")
    parser.add_argument("--out", required=True, metavar="DIR")
    parser.add_argument("--partition-size", type=int, default=1000, metavar="K")
    parser.add_argument("--cli", default="vorlith-cli", metavar="PROGRAM")
    parser.add_argument("--jobs", type=int, default=0, metavar="N")
    parser.add_argument("--fields", default="", metavar="LIST")
    a = parser.parse_args()
    if a.partition_size < 1:
        parser.error("--partition-size must be at least 1")

    from dask.distributed import Client, LocalCluster, as_completed

    paths = read_paths(a.paths_file)
    parts = [paths[i:i + a.partition_size] for i in range(0, len(paths), a.partition_size)]
    os.makedirs(a.out, exist_ok=True)
    if a.local is not None:
        cluster = LocalCluster(n_workers=a.local, threads_per_worker=1, dashboard_address=None)
        client = Client(cluster)
    else:
        cluster = None
        client = Client(a.scheduler)
    status = 0
    try:
        futures = {client.submit(scan_partition, part, a.cli, a.jobs, a.fields, pure=False): n
                   for n, part in enumerate(parts)}
        for future in as_completed(futures):
            n = futures[future]
            code, records, messages = future.result()
            if code not in (0, 1):
                print(f"partition {n}: scan exited with {code}: {messages.strip()}", file=sys.stderr)
                status = 2
                continue
            status = max(status, code)
            name = os.path.join(a.out, f"part-{n:05d}.jsonl")
            with open(name + ".tmp", "wb") as f:
                f.write(records)
            os.replace(name + ".tmp", name)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
