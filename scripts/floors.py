"""The floors of the tree (cmake/floors.txt): which folder may include from and link which, and the
headers that only their own folder may include. And the build's targets as CMake itself records
them (its file API), each with its folder, its links and its include folders.
"""
import glob
import json
import os
import subprocess

TABLE = "cmake/floors.txt"


class Floors:
    def __init__(self, root):
        self.sees, self.private = {}, set()
        with open(os.path.join(root, TABLE), encoding="utf-8") as table:
            for line in table:
                words = line.split("#", 1)[0].split()
                if words[1:] == ["private"]:
                    self.private.add(words[0])
                elif words:
                    self.sees[words[0]] = set(words[1:])
        changed = True
        while changed:  # Each folder sees what the folders that it sees see.
            changed = False
            for below in self.sees.values():
                more = set().union(*(self.sees.get(f, set()) for f in below)) - below
                if more:
                    below |= more
                    changed = True

    def folder(self, path):
        """The folder of the table that holds `path` (from the root), or None."""
        best = None
        for folder in self.sees:
            if (path + "/").startswith(folder + "/") and (best is None or len(folder) > len(best)):
                best = folder
        return best

    def refusal(self, source, header):
        """Why `source` may not include (or link) `header`, both from the root, or None."""
        lower, upper = self.folder(header), self.folder(source)
        if lower is None or upper is None:
            return None
        if header in self.private and lower != upper:
            return f"{header} is private to {lower}/"
        if lower != upper and lower not in self.sees[upper]:
            return f"{upper}/ may not see {lower}/"
        return None

    def top(self, folders):
        """Of a target's folders, the one that sees all the others, or None if none does."""
        folders = {f for f in folders if f}
        for folder in folders:
            if all(f == folder or f in self.sees[folder] for f in folders):
                return folder
        return None


def code_model(build):
    """The targets of the build as CMake's file API gives them, asking for it the first time."""
    api = os.path.join(build, ".cmake", "api", "v1")
    if not glob.glob(os.path.join(api, "reply", "index-*.json")):
        os.makedirs(os.path.join(api, "query"), exist_ok=True)
        open(os.path.join(api, "query", "codemodel-v2"), "a", encoding="utf-8").close()
        subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
    reply = os.path.join(api, "reply")
    with open(max(glob.glob(os.path.join(reply, "index-*.json"))), encoding="utf-8") as index:
        model = json.load(index)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model), encoding="utf-8") as codemodel:
        configuration = json.load(codemodel)["configurations"][0]
    targets = {}
    for target in configuration["targets"]:
        with open(os.path.join(reply, target["jsonFile"]), encoding="utf-8") as described:
            targets[target["id"]] = json.load(described)
    return targets


def called_from(target, backtrace):
    """file:line of the project's own call that a backtrace of a target comes from: the first
    frame outside the functions of cmake/."""
    graph = target["backtraceGraph"]
    node, first = backtrace, None
    while node is not None:
        frame = graph["nodes"][node]
        file = graph["files"][frame["file"]]
        if "line" in frame:
            first = first or f"{file}:{frame['line']}"
            if not file.startswith(("cmake/", "/")):
                return f"{file}:{frame['line']}"
        node = frame.get("parent")
    return first or "CMakeLists.txt"
