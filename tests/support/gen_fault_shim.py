#!/usr/bin/env python3
"""Writes the fault shim's wrappers (fault_shim_wrappers.inc) at build time:
one interposing wrapper for every HDF5 function that the library imports,
with the prototype that the HDF5 found by the build declares.

    gen_fault_shim.py NM LIBRARY PREPROCESSED_HDF5_H OUTPUT

LIBRARY is the built libkovix (its undefined dynamic symbols are the calls to
wrap), PREPROCESSED_HDF5_H is <hdf5.h> run through the C preprocessor with
HDF5's own flags, so that every version's macros and API defaults are
already resolved. The frame's error-stack calls, start-up (with the notice of
HDF5's closing) and version check are not failed (shim_coverage.cmake leaves them out the same way); an import
without a prototype is left for the coverage test to name."""
import re
import subprocess
import sys
from pathlib import Path


def not_injected(name):
    return name.startswith("H5E") or name.endswith("_g") or name in (
        "H5open", "H5check_version", "H5atclose", "H5FDregister")


def imports(nm, library):
    out = subprocess.run([nm, "-D", "--undefined-only", library], check=True,
                         capture_output=True, text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[-2] == "U":
            name = fields[-1].split("@")[0]
            if name.startswith("H5") and not not_injected(name):
                names.add(name)
    return sorted(names)


def skip_attributes(text, i):
    """Index past whitespace and any __attribute__((...)) from i."""
    while True:
        while i < len(text) and text[i].isspace():
            i += 1
        m = re.match(r"__attribute__\s*\(", text[i:])
        if not m:
            return i
        i = balanced(text, i + m.end() - 1)


def balanced(text, open_at):
    """Index just past the parenthesis that closes the one at open_at."""
    depth = 0
    for i in range(open_at, len(text)):
        depth += text[i] == "("
        depth -= text[i] == ")"
        if depth == 0:
            return i + 1
    raise ValueError("unbalanced parentheses")


def strip_attributes(text):
    while True:
        m = re.search(r"__attribute__\s*\(", text)
        if not m:
            return text
        text = text[:m.start()] + " " + text[balanced(text, m.end() - 1):]


def prototype(text, name):
    """(return type, parameter list) of the function declaration of `name`."""
    for m in re.finditer(r"\b%s\s*\(" % re.escape(name), text):
        start = max(text.rfind(";", 0, m.start()), text.rfind("}", 0, m.start()),
                    text.rfind("{", 0, m.start())) + 1
        ret = " ".join(strip_attributes(text[start:m.start()]).split())
        ret = re.sub(r"^(extern\s+)+", "", ret).strip()
        if not ret or "typedef" in ret or "(" in ret or "=" in ret:
            continue
        close = balanced(text, m.end() - 1)
        end = skip_attributes(text, close)
        if end >= len(text) or text[end] != ";":
            continue  # a call or a definition, not a declaration
        return ret, " ".join(text[m.end():close - 1].split())
    return None


def split_params(params):
    if params in ("", "void"):
        return []
    out, depth, cur = [], 0, ""
    for ch in params:
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
            continue
        depth += ch in "(["
        depth -= ch in ")]"
        cur += ch
    out.append(cur.strip())
    return out


def named(param, i):
    """The parameter with its name replaced by a_<i>, and that name."""
    arg = f"a_{i}"
    if "(*" in param.replace(" ", ""):  # function pointer: void (*op)(...)
        return re.sub(r"\(\s*\*\s*\w*\s*\)", f"(*{arg})", param, count=1), arg
    m = re.match(r"(.*?)(\w+)\s*((?:\[[^\]]*\])*)$", param)
    base, last, arrays = m.groups()
    if base.strip() in ("", "const") or last in ("int", "char", "long", "short"):
        return f"{param} {arg}", arg  # a parameter declared without a name
    return f"{base}{arg}{arrays}", arg


def main(nm, library, header, out_path):
    text = Path(header).read_text()
    text = re.sub(r"^\s*#[^\n]*", " ", text, flags=re.M)
    lines = ["// Generated at build time by gen_fault_shim.py from the HDF5 headers that",
             "// the build found and the HDF5 functions that libkovix imports.", ""]
    for name in imports(nm, library):
        found = prototype(text, name)
        if not found:
            lines.append(f"// {name}: no prototype found")
            continue
        ret, params = found
        parts = split_params(params)
        if "..." in parts:
            lines.append(f"// {name}: takes a variable argument list")
            continue
        pairs = [named(p, i) for i, p in enumerate(parts)]
        decl = ", ".join(p for p, _ in pairs) or "void"
        args = ", ".join(a for _, a in pairs)
        # Some names are also macros (the _async calls add the caller's place).
        lines.append(f"#undef {name}")
        lines.append(f"KOVIX_SHIM_WRAP({ret}, {name}, ({decl}), ({args}))")
    Path(out_path).write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
