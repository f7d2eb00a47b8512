#!/usr/bin/env python3
"""Makes a synthetic source tree: FILES files spread over FOLDERS folders, sizes MIN..MAX bytes,
names with four extensions (so filters can pick quarters) and one non-ASCII folder."""
import os
import random
import sys

root, files, folders, min_size, max_size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rng = random.Random(42)
block = os.urandom(64 * 1024 + 1)
extensions = [".txt", ".doc", ".jpg", ".dat"]
for d in range(folders):
    folder = os.path.join(root, f"ordner{d // 100:02d}", f"müller{d:04d}")
    os.makedirs(folder, exist_ok=True)
for i in range(files):
    d = i % folders
    folder = os.path.join(root, f"ordner{d // 100:02d}", f"müller{d:04d}")
    size = rng.randint(min_size, max_size) if max_size > 0 else 0
    with open(os.path.join(folder, f"datei{i:06d}{extensions[i % 4]}"), "wb") as f:
        if size:
            start = rng.randint(0, len(block) - size)
            f.write(block[start:start + size])
