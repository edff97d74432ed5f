#!/usr/bin/env python3
# Compares two corpus sweeps (folders written by tools/corpus-sweep.sh with SWEEP_OUT):
# the tunes that went from failing to identical playback and back, each with the class
# of change its log of the second sweep shows.
# Usage: tools/sweep-compare.py BEFORE_DIR AFTER_DIR
import os
import sys

CLASSES = [
    ("workspace page", "Note: the tune uses page"),
    ("zero page used through a byte that must stay", "is used through a byte that must stay"),
    ("zero page read before it is written", "is read before it is written"),
]


def results(folder):
    with open(os.path.join(folder, "results.txt")) as f:
        return {line.split()[0]: line.split()[1:] for line in f if line.strip()}


def classes_of(folder, tune):
    path = os.path.join(folder, tune[: -len(".sid")] + ".log")
    text = open(path, errors="replace").read() if os.path.exists(path) else ""
    found = [name for name, mark in CLASSES if mark in text]
    return found or ["other (zero-page reservation or unrelated)"]


def main():
    before_dir, after_dir = sys.argv[1], sys.argv[2]
    before, after = results(before_dir), results(after_dir)
    identical = lambda r: len(r) > 1 and r[1] == "identical"
    print(f"identical in every subtune: {sum(map(identical, before.values()))} before, "
          f"{sum(map(identical, after.values()))} after, of {len(after)}")
    for title, want in (("failing -> identical", True), ("identical -> failing", False)):
        moved = [t for t in sorted(after) if t in before and identical(after[t]) == want
                 and identical(before[t]) != want]
        print(f"\n{title}: {len(moved)}")
        by_class = {}
        for tune in moved:
            by_class.setdefault(", ".join(classes_of(after_dir, tune)), []).append(tune)
        for name, tunes in sorted(by_class.items()):
            print(f"  {name}: {len(tunes)}")
            for tune in tunes:
                print(f"    {tune}  {' '.join(before[tune])} -> {' '.join(after[tune])}")


if __name__ == "__main__":
    main()
