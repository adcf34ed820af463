#!/usr/bin/python3
"""Prints, as one JSON object, what independent readers say of a file's
hashes: python3-pefile's imphash, Rich header hash and per-section digests
and entropy, python3-ssdeep's fuzzy hash and hashlib's file digests.

Usage: pefile_hashes.py FILE"""
import hashlib
import json
import sys

import pefile
import ssdeep


def main(path):
    data = open(path, "rb").read()
    pe = pefile.PE(data=data)
    result = {
        "md5": hashlib.md5(data).hexdigest(),
        "sha1": hashlib.sha1(data).hexdigest(),
        "sha256": hashlib.sha256(data).hexdigest(),
        "ssdeep": ssdeep.hash(data),
        "imphash": pe.get_imphash(),
        "rich": pe.get_rich_header_hash(),
        "sections": [
            {
                "name": s.Name.rstrip(b"\0").decode("latin-1"),
                "md5": s.get_hash_md5(),
                "sha256": s.get_hash_sha256(),
                "entropy": round(s.get_entropy(), 4),
            }
            for s in pe.sections
        ],
    }
    print(json.dumps(result))


if __name__ == "__main__":
    main(sys.argv[1])
