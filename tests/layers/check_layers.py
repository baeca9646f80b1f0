#!/usr/bin/env python3
"""Checks every #include of the tree against the directions the layers allow.

A layer may include its own headers and the public headers of the layers below it
(the closure of LAYERS). A layer's public headers lie directly in its folder;
those in a subfolder (detail/, a provider's folder) are its own and its tests'.
Qt is included only by the layers marked so. Every folder with sources needs a row
here, so a new folder is placed on purpose.

  check_layers.py [ROOT]     exit status 1 and one line per offending include
"""
import os
import re
import sys

# Layer: (the layers it builds on directly, whether it may include Qt).
LAYERS = {
    "platform/rtl": ([], False),
    "platform/ado": (["platform/rtl"], False),
    "platform/db": (["platform/rtl"], False),
    "db/connection": (["platform/ado"], False),
    "db/connection/login": (["db/connection"], True),
    "db/dataset": (["db/connection", "platform/db"], False),
    "zip": (["platform/rtl"], False),
    # The row history keeps its own table and runs its statements on the
    # dataset's connection: dbzip builds on the database services, never on the
    # dataset component.
    "dbzip": (["zip", "platform/db", "platform/ado"], False),
    "platform/ui": (["platform/rtl"], True),
    "views": (["platform/ui", "zip"], True),
    "tools/zipcli": (["zip"], False),
    "tools/moxzip": (["tools/zipcli"], False),
    "tools/mkdb": (["db/connection"], False),
    "tools/dbzip": (["tools/zipcli", "dbzip", "db/dataset"], False),
    # The window makes new databases with the code of mkdb.
    "app": (["views", "dbzip", "db/dataset", "db/connection/login", "tools/mkdb"], True),
}

# Test folders that are not named after the layer they test.
TESTS_OF = {
    "tests/fuzz/connection_string": "db/connection",
    "tests/fuzz/criteria": "platform/ado",
    "tests/fuzz/persisted_recordset": "platform/ado",
    "tests/fuzz/zip_archive": "zip",
    "tests/tools": "tools/moxzip",
}

# Test folders of helpers shared by several layers' tests.
TEST_HELPERS = {"tests", "tests/fuzz", "tests/install"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
SKIP_DIRS = {".git", "docs", "packaging", "scripts", "cmake", ".ci"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
QT = re.compile(r"^Q[A-Za-z]*$|^Qt[A-Za-z]*/")


def closure(layer, seen=None):
    seen = set() if seen is None else seen
    for below in LAYERS[layer][0]:
        if below not in seen:
            seen.add(below)
            closure(below, seen)
    return seen


def layer_of(path):
    """The layer a repository path belongs to, the longest folder that holds it."""
    best = None
    for layer in LAYERS:
        if path.startswith(layer + "/") and (best is None or len(layer) > len(best)):
            best = layer
    return best


def is_public(path, layer):
    return os.path.dirname(path) == layer


class Rules:
    """What one folder of sources may include."""

    def __init__(self, folder):
        self.error = None
        self.top = folder.startswith(("tests", "bench"))  # everything public
        if folder.startswith("tests"):
            key = next((k for k in TESTS_OF if folder == k or folder.startswith(k + "/")), None)
            self.layer = TESTS_OF[key] if key else layer_of(folder[len("tests/"):] + "/x")
            if self.layer is None and folder not in TEST_HELPERS:
                self.error = f"{folder}: a test folder the layer table does not place"
            self.qt = self.layer is None or LAYERS[self.layer][1]
        elif folder.startswith("bench"):
            self.layer, self.qt = None, True
        else:
            self.layer = layer_of(folder + "/x")
            self.qt = self.layer is not None and LAYERS[self.layer][1]
            if self.layer is None:
                self.error = f"{folder}: a folder of sources the layer table does not place"
        self.allowed = closure(self.layer) | {self.layer} if self.layer else set()

    def check(self, target):
        """Why including the repository path target breaks the layers, or None."""
        if target.startswith(("tests/", "bench/")):
            return None if self.top else "the tests' helpers are no part of a layer"
        owner = layer_of(target)
        if owner is None:
            return f"{target} belongs to no layer"
        if owner != self.layer and not is_public(target, owner):
            return f"a private header of {owner}"
        if not self.top and owner not in self.allowed:
            return f"{self.layer} may not include {owner}"
        return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    faults = []
    rules_of = {}
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs
                         if not (rel_folder == "." and (d in SKIP_DIRS or d.startswith("build"))))
        sources = sorted(f for f in files if f.endswith(SOURCE_SUFFIXES))
        if rel_folder == "." or not sources:
            continue
        rules = rules_of.setdefault(rel_folder, Rules(rel_folder))
        if rules.error:
            faults.append(rules.error)
            continue
        for name in sources:
            rel_file = os.path.join(rel_folder, name)
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, text = m.groups()
                    where = f"{rel_file}:{number}: #include {kind}{text}{'>' if kind == '<' else kind}"
                    if kind == "<":
                        if QT.match(text) and not rules.qt:
                            faults.append(f"{where}: Qt outside the Qt layers")
                        continue
                    # As the compiler finds it: beside the file, then from the
                    # top, then (tests and benchmarks) from tests/.
                    candidates = [os.path.join(rel_folder, text), text]
                    if rules.top:
                        candidates.append(os.path.join("tests", text))
                    target = next((os.path.normpath(c) for c in candidates
                                   if os.path.isfile(os.path.join(root, c))), None)
                    if target is None:
                        faults.append(f"{where}: not found in the tree")
                        continue
                    why = rules.check(target)
                    if why:
                        faults.append(f"{where}: {why}")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} includes break the layers")
        return 1
    print(f"every include keeps to the layers ({len(rules_of)} folders)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
