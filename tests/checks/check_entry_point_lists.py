#!/usr/bin/env python3
"""Every list of the entry points agrees with their declarations in kova.h.

The header is the one source. Held to it: each declaration has a doc comment;
every version script and every module-definition file in src/api (names, the
argument bytes of an x86 name@bytes, the decorated name an entry is exported
under); the Python package's prototypes (names, result and argument types);
the Windows host's pointer types and the MSVC host's calls; and the README's
table of entry points with the result codes of each. A new entry point, or a
new export file, is covered with no change here.

Usage: check_entry_point_lists.py REPOSITORY
"""

import ctypes
import importlib.util
import re
import sys
from pathlib import Path
from typing import Dict, List, NamedTuple, Set


class Declaration(NamedTuple):
    result: str
    params: List[str]  # types only, without the parameter names
    comment: str


def normalise(c_type: str) -> str:
    """A C type with single spaces and the * against the type: 'const char*'."""
    return re.sub(r"\s*\*\s*", "*", " ".join(c_type.split())).strip()


def param_type(param: str) -> str:
    """A parameter's type: the declaration without its trailing name."""
    param = normalise(param)
    named = re.fullmatch(r"(.*[\s*])([A-Za-z_]\w*)", param)
    return normalise(named.group(1)) if named else param


def read_header(text: str):
    """The entry points in declaration order, and the value of every code."""
    codes = {
        name: float(value)
        for name, value in re.findall(r"#define (KOVA_\w+) \(?(-?[\d.]+)\)?", text)
    }
    declarations: Dict[str, Declaration] = {}
    pattern = re.compile(
        r"(?:/\*((?:(?!\*/).)*)\*/\s*)?KOVA_API\s+([^;]*?)\s*KOVA_CALL\s+(\w+)\s*\(([^)]*)\)\s*;",
        re.S,
    )
    for comment, result, name, params in pattern.findall(text):
        types = [param_type(p) for p in params.split(",") if p.strip()]
        declarations[name] = Declaration(
            normalise(result), [] if types == ["void"] else types, comment
        )
    return declarations, codes


X86_BYTES = {"int": 4, "double": 8}


def x86_argument_bytes(params: List[str]) -> int:
    """What a __stdcall function removes from the 32-bit x86 stack."""
    return sum(4 if p.endswith("*") else X86_BYTES[p] for p in params)


class Checker:
    def __init__(self, repo: Path) -> None:
        self.repo = repo
        header = (repo / "include" / "kova.h").read_text()
        self.declarations, self.codes = read_header(header)
        self.names = set(self.declarations)
        self.failures: List[str] = []

    def fail(self, where: str, what: str) -> None:
        self.failures.append(f"{where}: {what}")

    def same_names(self, where: str, names: Set[str]) -> None:
        if names != self.names:
            missing = sorted(self.names - names)
            extra = sorted(names - self.names)
            self.fail(where, f"lacks {missing or 'none'}; has, beyond the header, {extra or 'none'}")

    def doc_comments(self) -> None:
        for name, declaration in self.declarations.items():
            if not declaration.comment.strip():
                self.fail("include/kova.h", f"{name} has no doc comment")

    def version_scripts(self) -> None:
        for path in sorted((self.repo / "src" / "api").glob("*.map")):
            text = re.sub(r"/\*.*?\*/", "", path.read_text(), flags=re.S)
            exported = re.search(r"global:(.*?)local:", text, re.S)
            names = set(re.findall(r"(\w+)\s*;", exported.group(1))) if exported else set()
            self.same_names(str(path.relative_to(self.repo)), names)

    def module_definitions(self) -> None:
        for path in sorted((self.repo / "src" / "api").glob("*.def")):
            where = str(path.relative_to(self.repo))
            lines = path.read_text().split("EXPORTS", 1)[-1].splitlines()
            names = set()
            for line in lines:
                entry = line.split(";", 1)[0].strip()
                if not entry:
                    continue
                match = re.fullmatch(r"(\w+)(?:@(\d+))?(?:\s*==\s*(\S+))?", entry)
                if not match:
                    self.fail(where, f"cannot read the entry {entry!r}")
                    continue
                name, size, exported_as = match.groups()
                names.add(name)
                declaration = self.declarations.get(name)
                if declaration is None:
                    continue
                if size is not None and int(size) != x86_argument_bytes(declaration.params):
                    self.fail(where, f"{name}@{size}: its arguments take "
                              f"{x86_argument_bytes(declaration.params)} bytes")
                if exported_as is not None and not exported_as.startswith(f"?{name}@@"):
                    self.fail(where, f"{name} is exported as {exported_as}, not a name of it")
            self.same_names(where, names)

    def python_prototypes(self) -> None:
        path = self.repo / "python" / "kova" / "_library.py"
        where = str(path.relative_to(self.repo))
        found = importlib.util.spec_from_file_location(
            "kova_library_prototypes", path
        )
        module = importlib.util.module_from_spec(found)
        found.loader.exec_module(module)
        prototypes = module._PROTOTYPES
        self.same_names(where, set(prototypes))
        for name, (result, args) in prototypes.items():
            declaration = self.declarations.get(name)
            if declaration is None:
                continue
            if not matches_ctype(declaration.result, result):
                self.fail(where, f"{name} returns {declaration.result}, not {result}")
            if len(args) != len(declaration.params) or not all(
                matches_ctype(c, p) for c, p in zip(declaration.params, args)
            ):
                self.fail(where, f"{name} takes ({', '.join(declaration.params)}), not {args}")

    def windows_host(self) -> None:
        path = self.repo / "tests" / "windows" / "host.cpp"
        where = str(path.relative_to(self.repo))
        members = re.findall(r"Stdcall<([^<>]*?)\(([^()]*)\)>\s+(\w+);", path.read_text())
        self.same_names(where, {name for _, _, name in members})
        for result, params, name in members:
            declaration = self.declarations.get(name)
            types = [param_type(p) for p in params.split(",") if p.strip()]
            if declaration and (normalise(result), types) != (
                declaration.result, declaration.params
            ):
                self.fail(where, f"{name} is {result}({params}), not as declared")

    def msvc_host(self) -> None:
        path = self.repo / "tests" / "windows" / "msvc_host.c"
        text = path.read_text()
        called = {name for name in self.names if re.search(rf"\b{name}\s*\(", text)}
        self.same_names(str(path.relative_to(self.repo)), called)

    def readme_table(self) -> None:
        text = (self.repo / "README.md").read_text()
        section = re.search(r"^## Entry points\n(.*?)(?=^## )", text, re.S | re.M)
        rows = re.findall(r"^\| `[^`(]*?\b(\w+)\(.*?` \|[^|]*\|([^|]*)\|$",
                          section.group(1) if section else "", re.M)
        self.same_names("README.md, Entry points", {name for name, _ in rows})
        for name, codes in rows:
            declaration = self.declarations.get(name)
            if declaration is None:
                continue
            listed = {float(v) for v in re.findall(r"(?<![\w.])-\d+(?:\.\d+)?", codes)}
            declared = {
                self.codes[c] for c in re.findall(r"KOVA_\w+", declaration.comment)
                if self.codes.get(c, 0.0) < 0.0
            }
            if listed != declared:
                self.fail("README.md, Entry points",
                          f"{name} lists codes {sorted(listed)}, kova.h {sorted(declared)}")


C_TYPES = {"int": ctypes.c_int, "double": ctypes.c_double, "char": ctypes.c_char}


def matches_ctype(c_type: str, ctype) -> bool:
    """Whether a ctypes type passes or reads the C type unchanged. A pointer
    may also be an untyped address, and a char pointer a C string."""
    if not c_type.endswith("*"):
        return ctype is C_TYPES.get(c_type, ())
    pointee = C_TYPES.get(c_type[:-1].replace("const ", ""))
    if ctype is ctypes.c_void_p or (pointee is ctypes.c_char and ctype is ctypes.c_char_p):
        return True
    return getattr(ctype, "_type_", None) is pointee and issubclass(ctype, ctypes._Pointer)


def main() -> int:
    checker = Checker(Path(sys.argv[1]))
    checker.doc_comments()
    checker.version_scripts()
    checker.module_definitions()
    checker.python_prototypes()
    checker.windows_host()
    checker.msvc_host()
    checker.readme_table()
    for failure in checker.failures:
        print("FAIL:", failure)
    print(f"entry points: {len(checker.names)} declared in kova.h,"
          f" {len(checker.failures)} lists disagree")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
