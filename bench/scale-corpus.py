#!/usr/bin/env python3
"""Makes the million-file corpus of `make bench-scale`, the same bytes on every machine.

    scale-corpus.py FOLDER [FILES] [FOLDERS]

FILES files (default 1,000,000) of 0 to 400 bytes of text-like content, spread evenly over FOLDERS
folders (default 10,000) two levels deep. A corpus made before (the stamp FOLDER.corpus says with
which counts) is left as it is."""
import os
import random
import sys

WORDS = ("the of and to in is for on with as by at from it this that be are was not or an "
         "config value name path file data user home share local cache test main build log "
         "error warning info debug return int char void struct include define static const "
         "alpha beta gamma delta 0 1 2 3 4 5 6 7 8 9 10 42 100 255 1024 true false null none").split()


def main():
    folder = sys.argv[1]
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
    folders = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    stamp = folder.rstrip("/") + ".corpus"  # beside it: not part of what is backed up
    wanted = f"{files} {folders}\n"
    if os.path.exists(stamp) and open(stamp).read() == wanted:
        return
    rng = random.Random(20261213)
    per_folder = files // folders
    made = 0
    for f in range(folders):
        sub = os.path.join(folder, f"d{f // 100:03d}", f"e{f % 100:02d}")
        os.makedirs(sub, exist_ok=True)
        count = per_folder + (1 if f < files % folders else 0)
        for i in range(count):
            size = rng.randrange(0, 401)
            words = []
            length = 0
            while length < size:
                word = rng.choice(WORDS)
                words.append(word)
                length += len(word) + 1
            text = " ".join(words)[:size]
            with open(os.path.join(sub, f"f{made:07d}.txt"), "w") as out:
                out.write(text)
            made += 1
    with open(stamp, "w") as out:
        out.write(wanted)


if __name__ == "__main__":
    main()
