#!/usr/bin/env python3
"""The layers point one way: lists every include of a project header that a folder may not make.

Usage: check_layers.py SOURCE_ROOT

Each folder of the instrument may include its own headers and those of the folders below it, and
nothing else of the project (ARCHITECTURE.md draws the picture). Window systems and operating-system
headers stay under platform/ (and the host side's own, which opens libraries). Tools, tests and
benchmarks sit on top and may include anything.
Exits 1 and names file, line and rule for every include that breaks one.
"""
import re
import sys
from pathlib import Path

# Folder -> project folders its files may include (its own is always allowed). The longest folder
# that holds a file decides.
ALLOWED = {
    "dsp": set(),
    "params": set(),
    "platform/os": set(),
    "platform/vst": {"platform/os"},
    "platform/gui": {"platform/os"},
    "library": {"dsp", "platform/os"},
    "tuning": {"dsp", "platform/os", "library"},
    "effects": {"dsp"},
    "engine": {"dsp", "params", "effects", "library", "tuning"},
    "plugin": {"dsp", "params", "effects", "engine", "library", "tuning", "platform/os", "platform/vst"},
    # The join makes the editor the plug-in's: the one place above both.
    "plugin/join": {"dsp", "params", "effects", "engine", "library", "tuning", "platform/os", "platform/vst",
                    "platform/gui", "plugin", "editor"},
    # The editor: the kit's views, the plug-in interface's editor base, the library's resources and messages.
    "editor": {"platform/gui", "platform/vst", "platform/os", "dsp", "params"},
    # The host side loads the plug-in through its entry point alone: the interface, never its inside.
    "host": {"platform/vst", "platform/os"},
}
# Folders of the table that use operating-system headers of their own (the host side opens
# libraries as a DAW does).
OWN_SYSTEM_HEADERS = {"host"}
# Every folder a project include may name; platform's by their second level.
PROJECT = {"dsp", "params", "platform/os", "platform/vst", "platform/gui", "library", "tuning", "effects", "engine",
           "plugin", "editor", "host", "tools", "tests", "bench", "resources"}
# System headers that belong to platform/ alone, for the folders of the table.
PLATFORM_ONLY = re.compile(r"^(X11/|windows\.h|winuser\.h|dlfcn\.h|unistd\.h|sys/|pthread\.h|dirent\.h)", re.I)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def owner(relative, table):
    """The longest table folder that holds this path, or None."""
    best = None
    for folder in table:
        if relative == folder or relative.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def project_folder(target):
    parts = target.split("/")
    if len(parts) < 2:
        return None
    first = parts[0] if parts[0] != "platform" else "/".join(parts[:2])
    return first if first in PROJECT else None


def documented_rules(page):
    """The table of ARCHITECTURE.md as folder -> project folders, for the folders of ALLOWED."""
    rules = {}
    for line in page.read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) < 2:
            continue
        folder = cells[0].strip("`")
        if folder not in ALLOWED:
            continue
        if cells[1].startswith("all of the above"):
            rules[folder] = set().union(*(set(r) | {f} for f, r in rules.items()))
        else:
            rules[folder] = {n for n in re.findall(r"`([^`]+)`", cells[1]) if n in PROJECT}
    return rules


def main(argv):
    if len(argv) != 2 or argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0 if len(argv) == 2 else 2
    root = Path(argv[1]).resolve()
    broken = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root).as_posix()
        if relative.startswith("build") or "/." in "/" + relative:
            continue
        folder = owner(relative, ALLOWED)
        if folder is None:
            continue
        allowed = ALLOWED[folder]
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, target = match.groups()
            if quote == "<":
                if (not folder.startswith("platform/") and folder not in OWN_SYSTEM_HEADERS
                        and PLATFORM_ONLY.match(target)):
                    broken.append(f"{relative}:{number}: <{target}> belongs under platform/")
                continue
            included = project_folder(target)
            if included is None:
                continue  # a header beside the file, or a library's
            if owner(target, {folder}) == folder or owner(target, allowed) is not None:
                continue
            rule = ", ".join(sorted(allowed)) or "nothing of the project"
            broken.append(f"{relative}:{number}: includes {target}; {folder}/ may include {rule}")
    page = root / "ARCHITECTURE.md"
    if page.is_file():
        documented = documented_rules(page)
        for folder, allowed in sorted(ALLOWED.items()):
            if documented.get(folder) != allowed:
                shown = ", ".join(sorted(documented.get(folder, set()))) or "nothing"
                broken.append(f"ARCHITECTURE.md: {folder}/ may include {shown} there, "
                              f"{', '.join(sorted(allowed)) or 'nothing of the project'} here")
    for line in broken:
        print(line)
    if broken:
        print(f"{len(broken)} break(s) of the layers' rules")
        return 1
    print("every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
