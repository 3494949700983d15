#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder it may not use, or when folders
include each other in a cycle.

The core, bottom up: base < io < auth < archive < progress < handoff < driver. A core folder
uses only folders below it, except for single headers named in its rule (archive reaches the
bar only through progress/progress.h). The programs and libraries above the core (tools,
sfxentry, setup, res, demo, examples) use the core and the headers their rules name; no core
folder uses them. tests, bench and fuzz may include anything, and nothing includes them.

Every top-level folder holding sources needs a rule, so that a new folder is placed on purpose.
A rule may name a subfolder ("tools/package"): its files follow that rule, not their parent's.
The rules themselves are checked too: they may not form a cycle or break the core's order.

Usage: check_layers.py SOURCE_DIR [STAMP_FILE]
"""
import os
import pathlib
import re
import sys

CORE = ("base", "io", "auth", "archive", "progress", "handoff", "driver")
ANYTHING = None  # the rule of the folders that may include anything
UNINCLUDABLE = ("tests", "bench", "fuzz")

RULES = {
    "base": set(),
    "io": {"base"},
    "auth": {"base", "io"},
    "archive": {"base", "io", "auth", "progress/progress.h"},
    "progress": {"base"},
    "handoff": {"base", "io", "progress"},
    "driver": {"base", "io", "auth", "archive", "progress", "handoff"},
    # The package library under sfxpack (never its command line), and the command line.
    "tools/package": {"base", "io", "auth", "archive"},
    "tools/cli": {"base", "io", "auth", "archive", "progress", "tools/package",
                  "setup/stock_template.h"},
    "tools": set(),  # only the two above
    "sfxentry": {"base", "io", "auth", "archive"},
    "setup": {"base", "io", "auth", "archive", "sfxentry"},
    "res": set(),
    "demo": set(),
    "examples": {"sfxentry"},
    "tests": ANYTHING,
    "bench": ANYTHING,
    "fuzz": ANYTHING,
}

# Folders of the checkout that hold no sources of ours: build trees and output.
SKIPPED = {"build", "out"}
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*["<]([A-Za-z0-9_][^">]*)[">]', re.MULTILINE)
SOURCES = {".h", ".hpp", ".c", ".cc", ".cpp", ".rc"}


def owner(path, rules):
    """The rule (folder key) a repository-relative path falls under: the longest key that is
    one of its leading folders, or None."""
    parts = path.split("/")
    for n in range(len(parts) - 1, 0, -1):
        key = "/".join(parts[:n])
        if key in rules:
            return key
    return None


def named_folder(name, rules):
    """The folder a rule's entry stands for: the entry itself, or a named header's folder."""
    if "." in name.rsplit("/", 1)[-1]:
        return owner(name, rules) or name.split("/")[0]
    return name


def rule_edges(rules):
    """The folder graph the rules allow."""
    return {folder: {named_folder(name, rules) for name in allowed}
            for folder, allowed in rules.items() if allowed is not ANYTHING}


def find_cycles(edges):
    """Each cycle of the graph once, as a list of folders that starts and ends with the same
    one (a strongly connected component walked round)."""
    index, low, stack, on_stack, cycles = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1 or node in edges.get(node, ()):
                cycles.append(walk_round(sorted(component)[0], set(component), edges))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return cycles


def walk_round(start, members, edges):
    """A shortest path from `start` back to itself inside one component."""
    paths, seen = [[start]], set()
    while paths:
        path = paths.pop(0)
        for nxt in sorted(edges.get(path[-1], ())):
            if nxt == start:
                return path + [start]
            if nxt in members and nxt not in seen:
                seen.add(nxt)
                paths.append(path + [nxt])
    return [start, start]


def rule_faults(rules):
    """What is wrong with the rules themselves."""
    faults = []
    for cycle in find_cycles(rule_edges(rules)):
        faults.append("the rules allow a cycle: " + " -> ".join(cycle))
    for folder, allowed in rules.items():
        for name in sorted(allowed or ()):
            target = named_folder(name, rules)
            if target not in rules:
                faults.append(f"{folder}/'s rule names \"{name}\", which has no rule")
            elif rules[target] is ANYTHING or target in UNINCLUDABLE:
                faults.append(f"{folder}/'s rule names \"{name}\", which nothing may include")
            elif folder in CORE and target not in CORE:
                faults.append(f"{folder}/ is in the core but its rule names \"{name}\"")
            elif (folder in CORE and target == name
                  and CORE.index(target) > CORE.index(folder)):
                faults.append(f"{folder}/'s rule names \"{name}\", which is above it in the core")
    return faults


def source_files(root):
    """(repository-relative path, path) of every source below the top-level folders."""
    for top in sorted(os.listdir(root)):
        if top in SKIPPED or top.startswith(".") or not (root / top).is_dir():
            continue
        for folder, subfolders, files in os.walk(root / top):
            subfolders.sort()
            for name in sorted(files):
                path = pathlib.Path(folder) / name
                if path.suffix in SOURCES:
                    yield path.relative_to(root).as_posix(), path


def target_of(header, root, rules):
    """The rule a quoted include falls under, or None for a header that is not one of our
    folders' (a system header, a generated one). tests/' own include roots ("unit/...",
    "support/...") count as tests/."""
    found = owner(header, rules)
    if found is not None:
        return found
    first = header.split("/")[0]
    if "/" in header and (root / "tests" / first).is_dir():
        return "tests"
    return None


def violations(root, rules=RULES):
    found, edges, unruled = [], {}, []
    for relative, path in source_files(root):
        folder = owner(relative, rules)
        if folder is None:
            top = relative.split("/")[0]
            if top not in unruled:
                unruled.append(top)
                found.append(f"{relative}: {top}/ has no layer rule")
            continue
        allowed = rules[folder]
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            header = match.group(1)
            target = target_of(header, root, rules)
            if target is None or target == folder:
                continue
            edges.setdefault(folder, set()).add(target)
            if allowed is ANYTHING or target in allowed or header in allowed:
                continue
            line = text.count("\n", 0, match.start()) + 1
            found.append(f"{relative}:{line}: {folder}/ may not include \"{header}\"")
    for cycle in find_cycles(edges):
        found.append("folders include each other: " + " -> ".join(cycle))
    return found


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = rule_faults(RULES)
    if faults:
        for line in faults:
            print(f"check_layers.py: {line}", file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    found = violations(root)
    for line in found:
        print(line, file=sys.stderr)
    if found:
        print(f"layering: {len(found)} fault(s) across layers", file=sys.stderr)
        return 1
    if len(sys.argv) == 3:
        pathlib.Path(sys.argv[2]).write_text("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
