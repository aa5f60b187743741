"""The project as the compiler reads it: every translation unit of the compile database of a build,
and every include that the preprocessor met in it, with the file and line of the directive, the
header as it was written once macros were expanded, and the file that it resolved to.

The preprocessor is asked itself (-E -dI), so conditionals, macros, digit separators and raw
strings are read as the compiler reads them, and an include that a guard or #pragma once skips is
still seen, resolved as the compiler would have resolved it. The result of each unit is kept in the
build folder and made again only when the unit's command or a file that it read has changed.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
FOLDERS = ("platform", "sdk", "src", "suite", "apps", "tests", "bench", "docs")
MARKER = re.compile(r'^#\s+(\d+)\s+"((?:[^"\\]|\\.)*)"((?:\s+\d+)*)\s*$')
ERROR = re.compile(r"^(.+?):(\d+):\d+: (?:fatal )?error: (.*)$", re.M)
DIRECTIVE = re.compile(r"^#\s*(include|include_next|import)\s+(.*?)\s*$")
CACHE_FORMAT = 2
JOBS = int(os.environ.get("JOBS") or os.cpu_count())


def arguments():
    """The build folder and the project root that the checks read, from the command line:
    [--build DIR] [--root DIR] [FILE...]; the files, when given, narrow the units to those."""
    args, build, root, files = sys.argv[1:], os.environ.get("BUILD", "build/release"), ROOT, []
    while args:
        arg = args.pop(0)
        if arg == "--build":
            build = args.pop(0)
        elif arg == "--root":
            root = os.path.realpath(args.pop(0))
        else:
            files.append(arg)
    build = build if os.path.isabs(build) else os.path.join(root, build)
    return build, root, files


def relative(root, path):
    """`path` from the project's root, or None when it lies outside the tree (or in a build)."""
    path = os.path.realpath(path)
    if not path.startswith(root + os.sep):
        return None
    rel = path[len(root) + 1:]
    return rel if rel.split(os.sep)[0] in FOLDERS else None


def preprocessor_command(entry):
    """The unit's compile command, turned into one that preprocesses it to standard output."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif word not in ("-c", "-MD", "-MMD") and not word.startswith(("-o", "-MF")):
            out.append(word)
    return out + ["-E", "-dI", "-o", "-"]


def search_folders(command, directory):
    """The -iquote, -I and -isystem folders of a command, in the order the compiler tries them."""
    quote, normal = [], []
    for i, word in enumerate(command):
        for flag, into in (("-iquote", quote), ("-I", normal), ("-isystem", normal)):
            if word == flag and i + 1 < len(command):
                into.append(command[i + 1])
            elif word.startswith(flag) and len(word) > len(flag):
                into.append(word[len(flag):])
    return [os.path.join(directory, f) for f in quote], [os.path.join(directory, f) for f in normal]


def read_unit(entry):
    """(includes, read) of one unit: includes are [file, line, spelled, resolved] with the paths as
    the compiler opened them (resolved is None outside the search folders), read the files opened."""
    directory = entry["directory"]
    command = preprocessor_command(entry)
    quote, normal = search_folders(command, directory)
    run = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, errors="replace", check=False)
    error = None
    if run.returncode:
        found = ERROR.search(run.stderr)
        error = [os.path.normpath(os.path.join(directory, found.group(1))), int(found.group(2)),
                 found.group(3)] if found else [entry["file"], 1, run.stderr.strip()[:300]]
    includes, read, stack = [], set(), []
    current, base, base_line = None, 0, 0
    pending = None

    def settle(entered):
        nonlocal pending
        if pending is None:
            return
        file, line, spelled = pending
        pending = None
        if entered is None:
            entered = resolve(file, spelled)
        includes.append([file, line, spelled, entered])

    def resolve(file, spelled):
        name = spelled[1:-1]
        folders = ([os.path.dirname(file)] + quote if spelled.startswith('"') else []) + normal
        for folder in folders:
            candidate = os.path.normpath(os.path.join(directory, folder, name))
            if os.path.isfile(candidate):
                return candidate
        return None

    for number, line in enumerate(run.stdout.split("\n")):
        if not line.startswith("#"):
            continue
        marker = MARKER.match(line)
        if marker:
            name = marker.group(2).encode().decode("unicode_escape")
            flags = marker.group(3).split()
            path = os.path.normpath(os.path.join(directory, name))
            if "1" in flags:
                settle(path)
                stack.append(current)
                read.add(path)
            elif "2" in flags and stack:
                settle(None)
                stack.pop()
            current, base, base_line = path, number, int(marker.group(1))
            continue
        directive = DIRECTIVE.match(line)
        if directive and current is not None:
            settle(None)
            spelled = directive.group(2)
            if spelled[:1] in "\"<" and spelled[-1:] in "\">":
                pending = (current, base_line + number - base - 1, spelled)
    settle(None)
    main = os.path.normpath(os.path.join(directory, entry["file"]))
    read.add(main)
    return includes, sorted(read), error


class Tree:
    """Every unit of the build, or those of `files`, with its includes, given from the root."""

    def __init__(self, build, root, files=(), jobs=None):
        self.root, self.build = root, build
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as database:
            entries = json.load(database)
        wanted = {os.path.realpath(os.path.join(root, f)) for f in files}
        if wanted:
            entries = [e for e in entries if os.path.realpath(
                os.path.join(e["directory"], e["file"])) in wanted]
        self.entries = entries
        cache_path = os.path.join(build, "compiled-includes.json")
        cache = self._load(cache_path)
        fresh, todo = {}, []
        for entry in entries:
            key = entry["file"] + "\0" + entry.get("output", "")
            known = cache.get(key)
            command = " ".join(preprocessor_command(entry))
            if known and known["command"] == command and all(
                    os.path.exists(p) and os.path.getmtime(p) <= known["time"]
                    for p in known["read"]):
                fresh[key] = known
            else:
                todo.append((key, entry, command))
        started = time.time() - 1
        with concurrent.futures.ThreadPoolExecutor(jobs or JOBS) as pool:
            for (key, _, command), (includes, read, error) in zip(
                    todo, pool.map(lambda t: read_unit(t[1]), todo)):
                fresh[key] = {"command": command, "includes": includes, "read": read,
                              "time": started, "error": error}
        if not wanted:
            self._store(cache_path, fresh)
        self.units = {}
        for entry in entries:
            key = entry["file"] + "\0" + entry.get("output", "")
            self.units[key] = (entry, fresh[key])

    @staticmethod
    def _load(path):
        try:
            with open(path, encoding="utf-8") as cache:
                data = json.load(cache)
            return data["units"] if data.get("format") == CACHE_FORMAT else {}
        except (OSError, ValueError, KeyError):
            return {}

    @staticmethod
    def _store(path, units):
        with open(path + ".new", "w", encoding="utf-8") as cache:
            json.dump({"format": CACHE_FORMAT, "units": units}, cache)
        os.replace(path + ".new", path)

    def errors(self):
        """(file, line, message) for each unit that the preprocessor could not read."""
        for entry, unit in self.units.values():
            if unit.get("error"):
                file, line, message = unit["error"]
                yield relative(self.root, file) or file, line, message

    def includes(self):
        """(file, line, spelled, header, unit) for each include that the compiler met, each once:
        file and header from the root (header None outside the tree), unit the source compiled."""
        seen = set()
        for entry, unit in self.units.values():
            source = relative(self.root, os.path.join(entry["directory"], entry["file"]))
            for file, line, spelled, resolved in unit["includes"]:
                where = relative(self.root, file)
                if where is None:
                    continue
                header = relative(self.root, resolved) if resolved else None
                key = (where, line, spelled, header)
                if key not in seen:
                    seen.add(key)
                    yield where, line, spelled, header, source
