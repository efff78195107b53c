#!/usr/bin/python3
"""Writes the tree that the removal benchmark removes:
    mktree.py ROOT FILES FOLDERS
ROOT and FOLDERS-1 folders below it (20 first-level folders, the rest spread
under them), FILES files of 128 bytes spread evenly over all the folders, and
every tenth file read-only (on drive_c Wine shows it as FILE_ATTRIBUTE_READONLY,
which refuses DeleteFileW until cleared). The same arguments always give the
same tree, so the program and the references remove identical trees."""
import os
import sys

root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top = min(20, folders - 1)
dirs = [root]
for t in range(top):
    dirs.append(os.path.join(root, f"modulo-{t:03d}"))
for i in range(folders - 1 - top):
    dirs.append(os.path.join(dirs[1 + i % top], f"pasta-{i:05d}"))
for d in dirs:
    os.makedirs(d)
data = b"corvimbra tavrek residuo\n" * 5 + b"0123456\n"[: 128 - 125]
for n in range(files):
    path = os.path.join(dirs[n % len(dirs)], f"arquivo-{n:06d}.dat")
    with open(path, "wb") as f:
        f.write(data)
    if n % 10 == 0:
        os.chmod(path, 0o444)
