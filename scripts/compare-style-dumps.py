#!/usr/bin/env python3
"""Compares two folders of computed-style dumps (written by the browser tests with
VORPIN_STYLE_DUMPS set), screen by screen: elements are lined up in document order
by tag and depth, so that an element added or taken away shifts nothing after it.
usage: compare-style-dumps.py BEFORE_DIR AFTER_DIR [-v]"""
import difflib, json, os, sys
from collections import Counter

def elements(dump):
    out = []
    for path, style in dump["styles"].items():
        parts = path.split("/")
        out.append(("/".join(p.rstrip("0123456789") for p in parts), style, dump["classes"].get(path, ""), path))
    return out

def compare(a, b):
    ea, eb = elements(a), elements(b)
    props = a["props"]
    sm = difflib.SequenceMatcher(None, [e[0] for e in ea], [e[0] for e in eb], autojunk=False)
    changed, added, removed, diffs = 0, 0, 0, Counter()
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            for x, y in zip(ea[i1:i2], eb[j1:j2]):
                if x[1] != y[1]:
                    changed += 1
                    for p, u, v in zip(props, x[1].split("|"), y[1].split("|")):
                        if u != v:
                            diffs[(p, (y[2] or x[2] or x[0].split("/")[-1])[:60], u[:40], v[:40])] += 1
        else:
            removed += i2 - i1
            added += j2 - j1
    return len(eb), changed, added, removed, diffs

def main():
    before, after = sys.argv[1], sys.argv[2]
    verbose = "-v" in sys.argv
    names = sorted(set(os.listdir(before)) & set(os.listdir(after)))
    for only, d in (("before", before), ("after", after)):
        rest = sorted(set(os.listdir(d)) - set(names))
        if rest:
            print(f"only {only}: {', '.join(rest)}")
    same = 0
    for n in names:
        with open(os.path.join(before, n)) as f: a = json.load(f)
        with open(os.path.join(after, n)) as f: b = json.load(f)
        total, changed, added, removed, diffs = compare(a, b)
        if not (changed or added or removed):
            same += 1
            continue
        print(f"{n[:-5]}: {changed} of {total} elements differ, {added} added, {removed} gone")
        for (p, cls, u, v), k in diffs.most_common(None if verbose else 8):
            print(f"    {p} on .{cls}: {u} -> {v}" + (f" (x{k})" if k > 1 else ""))
    print(f"{same} of {len(names)} screens identical")

if __name__ == "__main__":
    main()
