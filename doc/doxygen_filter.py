#!/usr/bin/env python3
"""Doxygen input filter for the kovix headers, and the check of its warnings.

The headers are documented in plain comments: kovix.h in /* */ blocks whose
parameter table lists each argument as "name   text", kovix.hpp in // lines
above each declaration. Doxygen reads only its own markup, so this filter
turns the house style into it on the way in; the files themselves stay as
they are. A C++ header or Fortran module that already uses Doxygen markup is
passed through untouched; in a C header each Doxygen block passes as it is
and the plain ones are converted, so a header can move to that markup block
by block.

  doxygen_filter.py FILE
      print FILE as Doxygen should read it (Doxygen's FILTER_PATTERNS)
  doxygen_filter.py --man FOLDER
      set the code in Doxygen's man pages in FOLDER in a font that man has
  doxygen_filter.py --man-pages VERSION_SCRIPT FOLDER
      fail when a name that the version script exports has no page in FOLDER
  doxygen_filter.py --check LOG FILE...
      print the warnings of LOG about undocumented or unknown parameters and
      fail when one concerns a header written in Doxygen markup or a C header
      (whose parameter tables this filter turns into @param lines); the other
      converted headers describe their parameters in prose and are reported
      only
"""
import os
import re
import sys

NATIVE_MARKUP = re.compile(r"^\s*(///|//!|/\*\*|/\*!|!>)", re.M)


def is_native(text):
    return bool(NATIVE_MARKUP.search(text))


def mode_of(path, text):
    # A C header may mix both: its plain blocks are converted and its
    # Doxygen blocks pass as they are, block by block.
    if path.endswith(".h"):
        return "c"
    if is_native(text):
        return "native"
    if path.endswith((".hpp", ".hh", ".hxx")):
        return "cxx"
    return "native"


# --------------------------------------------------------------------------
# C headers: /* */ blocks above declarations
# --------------------------------------------------------------------------

def parameter_names(decl):
    """Names of the parameters of the function declared in decl, if any."""
    start = decl.find("(")
    if start < 0:
        return []
    # A pointer to a function, "(*name)(...)": its parameters follow the name.
    pointer = re.match(r"\(\s*\*\s*\w+\s*\)\s*\(", decl[start:])
    if pointer:
        start += pointer.end() - 1
    depth, end = 0, -1
    for i in range(start, len(decl)):
        if decl[i] == "(":
            depth += 1
        elif decl[i] == ")":
            depth -= 1
            if depth == 0:
                end = i
                break
    pieces, depth, cur = [], 0, ""
    for ch in decl[start + 1:end]:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "," and depth == 0:
            pieces.append(cur)
            cur = ""
        else:
            cur += ch
    pieces.append(cur)
    names = []
    for piece in pieces:
        pointer = re.search(r"\(\s*\*\s*(\w+)\s*\)", piece)
        if pointer:
            names.append(pointer.group(1))
            continue
        words = re.findall(r"\w+", re.sub(r"\[.*?\]", "", piece))
        if len(words) >= 2:
            names.append(words[-1])
    return names


def convert_c_block(lines, decl, first):
    """lines: the comment's lines, "/*" to "*/"; decl: the code after it.
    The block keeps its number of lines, so that Doxygen's warnings give the
    header's own line numbers."""
    if any(re.search(r"-{5,}", l) for l in lines):
        return lines  # a section rule, not documentation
    params = parameter_names(decl)
    out = list(lines)
    out[0] = out[0].replace("/*", "/** @file" if first else "/**", 1)
    for n, line in enumerate(out):
        m = re.match(r"^(\s*(?:/\*\*(?: @file)?|\*)\s?)(.*?)$", line)
        if not m or not m.group(2).strip() or m.group(2).strip() == "*/":
            continue
        lead, text = m.group(1), m.group(2)
        named = re.match(r"^(\w+):\s+(.*)$", text)
        if params and named and named.group(1) in decl and not first:
            text = named.group(2)  # "QVABread_region: reads ..." -> "Reads ..."
            text = text[0].upper() + text[1:]
        out[n] = lead + ("" if lead.endswith(" ") else " ") + "@brief " + text
        break
    for n, line in enumerate(out):
        m = re.match(r"^(\s*\*\s)(\w+)(\s{2,})(\S.*)$", line)
        if m and m.group(2) in params:
            out[n] = m.group(1) + "@param " + m.group(2) + m.group(3) + m.group(4)
    if params and re.match(r"^\s*(KOVIX_API\s+)?herr_t\b", decl):
        if out[-1].strip() == "*/":
            out[-1] = out[-1].replace("*/", "* @return 0 on success, -1 on failure. */")
    elif params and not decl.lstrip().startswith("typedef"):
        # "Returns ..." opening a paragraph says what the function returns.
        for n in range(1, len(out)):
            if re.match(r"^\s*\*\s*$", out[n - 1]) and re.match(r"^\s*\*\sReturns\s", out[n]):
                out[n] = out[n].replace("Returns", "@return", 1)
                break
    return out


def filter_c(text):
    lines = text.split("\n")
    out, i, first = [], 0, True
    while i < len(lines):
        line = lines[i]
        if line.strip().startswith("/*") and not line.strip().startswith("/**"):
            j = i
            while "*/" not in lines[j]:
                j += 1
            block = lines[i:j + 1]
            k = j + 1
            decl = ""
            while k < len(lines):
                decl += lines[k] + " "
                if ";" in lines[k] or "{" in lines[k]:
                    break
                k += 1
            # A comment documents the declaration right below it; the first
            # one documents the file.
            documented = first or (j + 1 < len(lines) and lines[j + 1].strip()
                                   and not decl.lstrip().startswith("#"))
            out += convert_c_block(block, decl, first) if documented else block
            first = False
            i = j + 1
            continue
        if line.strip():
            first = False
        out.append(line)
        i += 1
    return "\n".join(out)


# --------------------------------------------------------------------------
# C++ headers: // lines above declarations at namespace or class scope
# --------------------------------------------------------------------------

SCOPE_OPENER = re.compile(r"^\s*(template\s*<.*>\s*)?(inline\s+)?(namespace|class|struct|union|enum)\b")


def code_part(line):
    """The line up to its // comment, string and character literals blanked
    (same length, so that positions stay those of the line)."""
    blank = lambda m: m.group(0)[0] + "x" * (len(m.group(0)) - 2) + m.group(0)[0]
    line = re.sub(r'"(\\.|[^"\\])*"', blank, line)
    line = re.sub(r"'(\\.|[^'\\])*'", blank, line)
    pos = line.find("//")
    return line if pos < 0 else line[:pos]


def filter_cxx(text):
    lines = text.split("\n")
    out = []
    stack = []          # True: namespace or class scope, False: anything else
    statement = ""      # code since the last ; { or }
    first = True
    i = 0
    while i < len(lines):
        line = lines[i]
        at_scope = all(stack)
        stripped = line.strip()
        if stripped.startswith("//") and at_scope:
            j = i
            while j < len(lines) and lines[j].strip().startswith("//"):
                j += 1
            block = lines[i:j]
            following = lines[j] if j < len(lines) else ""
            rule = any(re.match(r"^//\s*-{5,}", l.strip()) for l in block)
            if first:
                # "// kovix.hpp: summary" -> "/// @file kovix.hpp" and
                # "/// @brief Summary" (one line more than the file).
                converted = [re.sub(r"//", "///", l, count=1) for l in block]
                head = re.match(r"^///\s*([\w./-]+):\s*(.*)$", converted[0])
                if head:
                    text = head.group(2)
                    converted[0:1] = ["/// @file " + head.group(1),
                                      "/// @brief " + text[:1].upper() + text[1:]]
                else:
                    converted[0:0] = ["/// @file"]
                out += converted
            elif not rule and following.strip() and not following.strip().startswith("#"):
                out += [re.sub(r"//", "///", l, count=1) for l in block]
            else:
                out += block
            first = False
            i = j
            continue
        if stripped:
            first = False
        code = code_part(line)
        if at_scope and "//" in line[len(code):len(code) + 2] and re.search(r"[;,]\s*$", code):
            line = line[:len(code)] + line[len(code):].replace("//", "///<", 1)
        for ch in code:
            if ch == "{":
                stack.append(all(stack) and bool(SCOPE_OPENER.match(statement)) and
                             "(" not in re.sub(r"^.*\b(namespace|class|struct|union|enum)\b", "", statement))
                statement = ""
            elif ch == "}":
                if stack:
                    stack.pop()
                statement = ""
            elif ch == ";":
                statement = ""
            else:
                statement += ch
        if not code.strip().startswith("#"):
            statement += " "
        else:
            statement = ""
        out.append(line)
        i += 1
    return "\n".join(out)


# --------------------------------------------------------------------------
# The warning check
# --------------------------------------------------------------------------

PARAM_WARNING = re.compile(r"parameters? (of member \S+ (is|are) not|'.*' of command @param)|"
                           r"following parameters? of .* (is|are) not documented")
WARNING = re.compile(r"^(\S+?):\d+: warning: .*(?:\n(?!\S+?:\d+: ).*)*", re.M)


def check(log_path, files):
    texts = {}
    for f in files:
        with open(f, encoding="utf-8") as fh:
            texts[f] = fh.read()
    with open(log_path, encoding="utf-8") as fh:
        log = fh.read()
    failing = 0
    for m in WARNING.finditer(log):
        warning, where = m.group(0).strip(), m.group(1)
        if not PARAM_WARNING.search(warning):
            continue
        if where.startswith("<"):
            # "<name>:1: warning: parameters of member name are not
            # documented" names no file: find the one that declares it.
            name = re.escape(where.strip("<>").split("::")[-1])
            owners = [f for f, t in texts.items()
                      if re.search(r"\b" + name + r"\s*\(", t, 0 if f.endswith(("h", "hpp")) else re.I)]
        else:
            owners = [f for f in texts if f.endswith(where) or where.endswith(f)]
        fatal = not owners or any(mode_of(f, texts[f]) != "cxx" for f in owners)
        failing += fatal
        print(("error: " if fatal else "note (parameters described in prose): ") + warning)
    if failing:
        print(f"{failing} warning(s) about undocumented parameters")
    return 1 if failing else 0


def fix_man_pages(folder):
    """Doxygen sets code in font C, which terminals (groff's tty devices)
    do not have: groff warns on every page. Bold is what man pages use."""
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, encoding="utf-8") as fh:
            text = fh.read()
        fixed = text.replace("\\fC", "\\fB")
        if fixed != text:
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(fixed)
    return 0


def man_pages(map_path, folder):
    """Fails when a name of the version script has no page in FOLDER."""
    with open(map_path, encoding="utf-8") as fh:
        text = fh.read()
    exported = re.findall(r"^\s*([A-Za-z_][A-Za-z0-9_]*);", text.split("local:")[0], re.M)
    missing = [n for n in exported if not os.path.exists(os.path.join(folder, n + ".3"))]
    for name in missing:
        print(f"error: no man page {name}.3 in {folder}")
    return 1 if missing or not exported else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--man-pages":
        return man_pages(argv[2], argv[3])
    if len(argv) >= 3 and argv[1] == "--check":
        return check(argv[2], argv[3:])
    if len(argv) == 3 and argv[1] == "--man":
        return fix_man_pages(argv[2])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as fh:
        text = fh.read()
    # The licence line (tools/spdx) is no part of the documentation: left
    # blank, so that the first comment is the file's description again and
    # the line numbers stay.
    text = re.sub(r"^.*SPDX-License-Identifier:.*$", "", text, count=1, flags=re.M)
    mode = mode_of(argv[1], text)
    sys.stdout.write(filter_c(text) if mode == "c" else filter_cxx(text) if mode == "cxx" else text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
