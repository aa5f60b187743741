"""The project's sources as the include checks read them: which files they are, their
directives with comments and continued lines dealt with, and the headers that an include names.
"""
import os
import re

FOLDERS = ("platform", "sdk", "src", "suite", "apps", "tests", "bench", "docs")
SOURCES = (".h", ".hh", ".hpp", ".inc", ".ipp", ".cpp", ".cc", ".cxx")

DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(include|include_next|import)\b\s*(.*)$")
DEFINE = re.compile(r"^\s*(?:#|%:)\s*define\s+([A-Za-z_]\w*)(\(?)\s*(.*)$")
HAS_INCLUDE = re.compile(r"__has_include(?:_next)?\s*\(\s*(<[^>]*>|\"[^\"]*\")")
HEADER = re.compile(r"^(<[^>]*>|\"[^\"]*\")\s*$")
NAME = re.compile(r"^([A-Za-z_]\w*)\s*$")
RAW_STRING = re.compile(r'(?<![\w])(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')


def logical_lines(path):
    """The file's lines with continued lines joined and comments blanked, each with the number of
    the line where it begins."""
    with open(path, encoding="utf-8", errors="replace") as source:
        physical = source.read().split("\n")
    starts, joined, pending = [], [], None
    for number, line in enumerate(physical, 1):
        if pending is None:
            starts.append(number)
            pending = ""
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        joined.append(pending + line)
        pending = None
    if pending is not None:
        joined.append(pending)
    text, out, i = "\n".join(joined), [], 0
    n = len(text)
    while i < n:
        raw = RAW_STRING.match(text, i)
        if raw:
            end = text.find(")" + raw.group(1) + '"', raw.end())
            end = n if end < 0 else end + len(raw.group(1)) + 2
            out.append('""' + "\n" * text.count("\n", i, end))
            i = end
        elif text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(" " + "\n" * text.count("\n", i, end))
            i = end
        elif text[i] in "\"'":
            j = i + 1
            while j < n and text[j] not in (text[i], "\n"):
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return list(zip(starts, "".join(out).split("\n")))


def source_files():
    """Every source file of the tree, from the project's root, which becomes the working folder."""
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    return sorted(os.path.join(d, f) for top in FOLDERS for d, _, names in os.walk(top)
                  for f in names if f.endswith(SOURCES))


class Tree:
    """The files' lines, and the object-like macros that they define, by name, with every body that
    each is given anywhere."""

    def __init__(self, files):
        self.lines = {path: logical_lines(path) for path in files}
        self.macros = {}
        for lines in self.lines.values():
            for _, line in lines:
                m = DEFINE.match(line)
                if m and not m.group(2):
                    self.macros.setdefault(m.group(1), []).append(m.group(3).strip())

    def expand(self, operand, depth=0):
        """The headers, "x" or <x>, that `operand` may name, or None when that cannot be told."""
        if HEADER.match(operand):
            return [operand.strip()]
        name = NAME.match(operand)
        if not name or depth > 16 or name.group(1) not in self.macros:
            return None
        found = []
        for body in self.macros[name.group(1)]:
            headers = self.expand(body, depth + 1)
            if headers is None:
                return None
            found += headers
        return found

    def includes(self, path):
        """(line, operand, headers) for each include of the file, and for each header that an
        __has_include asks about; headers is None when a macro cannot be followed."""
        for number, line in self.lines[path]:
            for spelled in HAS_INCLUDE.findall(line):
                yield number, spelled, [spelled]
            directive = DIRECTIVE.match(line)
            if directive:
                operand = directive.group(2).strip()
                yield number, operand, self.expand(operand)
