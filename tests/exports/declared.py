#!/usr/bin/env python3
"""The installed headers held against the shared library's dynamic symbols.

Every function and object that an installed header declares and does not define (not inline, not a
template, not defaulted or deleted, not constexpr) has to come from the library, so the library has
to export it: a program linking only the shared library fails to link otherwise. And the reverse:
every function or object of the library's namespace that the library exports (strong definitions)
is one that an installed header declares.

The declarations come from clang's JSON dump of one translation unit that includes every header
under the include root; only declarations whose qualified name holds "halvane" are dumped (the
library's namespace and the specializations of other libraries' templates for its types), which
keeps the dump small. Names are compared mangled, so overloads and const members are told apart.

  declared.py --clang CLANG++ --root INCLUDE_ROOT --library LIBRARY [--include DIR]... [--define DEF]...
"""

import argparse
import functools
import json
import os
import subprocess
import sys
import tempfile

FUNCTIONS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl", "CXXConversionDecl"}
# Declarations whose members are declarations of their own; everything else is walked for its
# source locations only (a function body, an initializer, a template).
CONTAINERS = {"NamespaceDecl", "LinkageSpecDecl", "CXXRecordDecl", "ClassTemplateSpecializationDecl", "FriendDecl",
              "ExportDecl"}
BODIES = {"CompoundStmt", "CXXTryStmt"}


@functools.lru_cache(maxsize=None)
def real_path(path):
    return os.path.realpath(path)


class Collector:
    def __init__(self, root):
        self.root = os.path.realpath(root) + os.sep
        self.file = None
        self.line = None
        # mangled name -> [qualified name, file, line, provided]; provided: some declaration of it is
        # an inline one or a definition, so a user's program has it without the library.
        self.decls = {}

    def track(self, value):
        """Follows the dump's source locations, which name their file only when it changes."""
        if isinstance(value, dict):
            if "offset" in value:
                self.file = value.get("file", self.file)
                self.line = value.get("line", self.line)
            for key, item in value.items():
                if key != "includedFrom":
                    self.track(item)
        elif isinstance(value, list):
            for item in value:
                self.track(item)

    def ours(self):
        return self.file is not None and real_path(self.file).startswith(self.root)

    def note(self, node, scope, line, provided):
        mangled = node.get("mangledName")
        if not mangled:
            return
        entry = self.decls.setdefault(mangled, ["::".join(scope + [node.get("name", "?")]), self.file, line, False])
        entry[3] = entry[3] or provided

    def walk(self, node, scope, in_record, skipped):
        """Reads one node of the dump; `skipped` marks a subtree (a template, a body, an anonymous
        namespace) whose declarations are not the library's to export, walked for its locations only."""
        kind = node.get("kind")
        here, line = False, None
        for key, value in node.items():  # the dump writes "inner", the children, last
            if key != "inner":
                self.track(value)
                if key == "loc":
                    here, line = self.ours(), self.line
        inner = node.get("inner", [])
        if kind in FUNCTIONS and not skipped and here and not node.get("isImplicit"):
            internal = node.get("storageClass") == "static" and not in_record
            provided = bool(internal or node.get("inline") or node.get("constexpr") or node.get("consteval")
                            or node.get("explicitlyDefaulted") or node.get("explicitlyDeleted")
                            or node.get("pure") or any(child.get("kind") in BODIES for child in inner))
            self.note(node, scope, line, provided)
        elif kind == "VarDecl" and not skipped and here:
            storage = node.get("storageClass")
            if (in_record and storage == "static") or (not in_record and storage == "extern"):
                self.note(node, scope, line, bool(node.get("inline") or node.get("constexpr") or "init" in node))
        if kind not in CONTAINERS or skipped:
            for child in inner:
                self.walk(child, scope, in_record, True)
            return
        name = node.get("name")
        anonymous = kind == "NamespaceDecl" and not name  # nothing of it links across libraries
        record = kind in ("CXXRecordDecl", "ClassTemplateSpecializationDecl")
        for child in inner:
            if kind == "FriendDecl":
                # A friend function is one of the namespace around its class.
                self.walk(child, scope[:-1], False, False)
            else:
                self.walk(child, scope + [name] if name else scope, record, anonymous)


def dump(args):
    headers = []
    for folder, _, files in os.walk(args.root):
        headers += [os.path.join(folder, f) for f in files if f.endswith(".hpp")]
    if not headers:
        sys.exit(f"FAIL: no headers under {args.root}")
    with tempfile.TemporaryDirectory() as work:
        unit = os.path.join(work, "headers.cpp")
        with open(unit, "w") as out:
            out.writelines(f'#include "{os.path.realpath(h)}"\n' for h in sorted(headers))
        command = [args.clang, "-std=c++20", "-fsyntax-only", "-Xclang", "-ast-dump=json", "-Xclang",
                   "-ast-dump-filter=halvane"]
        command += [f"-I{d}" for d in args.include] + [f"-D{d}" for d in args.define] + [unit]
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if run.returncode != 0:
            sys.exit(f"FAIL: the headers do not compile on their own:\n{run.stderr[-4000:]}")
        return run.stdout, len(headers)


def exports(library):
    """Mangled name -> nm type of the library's defined dynamic symbols."""
    run = subprocess.run(["nm", "-D", "--defined-only", library], stdout=subprocess.PIPE, text=True, check=True)
    symbols = {}
    for line in run.stdout.splitlines():
        parts = line.split()
        if len(parts) >= 3:
            symbols[parts[2].split("@")[0]] = parts[1]
    return symbols


def demangled(names):
    if not names:
        return {}
    run = subprocess.run(["c++filt"], input="\n".join(names) + "\n", stdout=subprocess.PIPE, text=True, check=True)
    return dict(zip(names, run.stdout.splitlines()))


def canonical(mangled):
    """One name per constructor and destructor: the base-object and deleting variants, which the
    library defines beside the complete-object one, are named as the complete-object one."""
    for variant, complete in (("C2E", "C1E"), ("C2I", "C1I"), ("D2E", "D1E"), ("D0E", "D1E")):
        mangled = mangled.replace(variant, complete)
    return mangled


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clang", required=True)
    parser.add_argument("--root", required=True, help="the folder of the installed headers (include/halvane)")
    parser.add_argument("--library", required=True)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--define", action="append", default=[])
    args = parser.parse_args()

    text, header_count = dump(args)
    collector = Collector(args.root)
    decoder = json.JSONDecoder()
    position = 0
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position >= len(text):
            break
        node, position = decoder.raw_decode(text, position)
        collector.file = collector.line = None
        collector.walk(node, [], False, False)

    needed = {m: e for m, e in collector.decls.items() if not e[3]}
    if not needed:
        sys.exit(f"FAIL: no declaration to export read from {header_count} headers")
    symbols = exports(args.library)
    status = 0

    missing = sorted((e[1], e[2] or 0, e[0], m) for m, e in needed.items() if m not in symbols)
    if missing:
        status = 1
        print(f"FAIL: {len(missing)} declarations of the installed headers are not exported by {args.library};"
              " a program calling them does not link. Mark each HALVANE_API (halvane/version.hpp) or move it"
              " out of the installed headers:", file=sys.stderr)
        names = demangled([m for *_, m in missing])
        for file, line, _, mangled in missing[:200]:
            print(f"  {os.path.relpath(file, os.path.dirname(collector.root.rstrip(os.sep)))}:{line}: "
                  f"{names.get(mangled, mangled)}", file=sys.stderr)

    declared = {canonical(m) for m in collector.decls}
    strong = [m for m, kind in symbols.items() if kind in "TDBR"]
    names = demangled(strong)
    extra = sorted(names[m] for m in strong if names[m].startswith("halvane::") and canonical(m) not in declared)
    if extra:
        status = 1
        print(f"FAIL: {len(extra)} exported functions or objects are declared in no installed header; drop"
              " their HALVANE_API:", file=sys.stderr)
        for name in extra[:200]:
            print(f"  {name}", file=sys.stderr)

    if status == 0:
        print(f"{len(needed)} declarations of {header_count} headers, each exported by the library")
    return status


if __name__ == "__main__":
    sys.exit(main())
