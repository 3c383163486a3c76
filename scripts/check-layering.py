#!/usr/bin/env python3
"""Fails when an #include crosses a forbidden edge between the source folders.

    python3 scripts/check-layering.py [ROOT]

The layers, from the bottom up:
  vst2/, dsp/            the VST 2 binary interface and text formatting; small
                         numeric helpers. They include nothing above them.
  engine/, effects/,     the synthesizer's subsystems, which depend only
  params/                downward (params uses the effects' tempo divisions).
  plugin/                the composition: the effect object and the module.
  host/, tools/          beside the plug-in: they see only the binary interface.
  resources/, toolkit/,  the editor's artwork, its GUI toolkit and the editor;
  editor/                the synthesizer's DSP folders never include them, and
                         the toolkit includes nothing of the synthesizer.
X11 headers appear only inside toolkit/x11/.

A folder that does not exist is simply not checked; a folder not listed here
(tests/, bench/, examples/...) may include anything except X11 headers outside
toolkit/x11/ (tests/ excepted: they may exercise the platform layer).
Prints each offending line as file:line: and exits with status 1 when any
edge is crossed, 0 otherwise.
"""
import os
import re
import sys

# For each checked folder, the folders its files may include.
ALLOWED = {
    "vst2": {"vst2"},
    "dsp": {"dsp"},
    "engine": {"engine", "dsp", "vst2"},
    "effects": {"effects", "dsp", "vst2"},
    "params": {"params", "effects", "dsp", "vst2"},
    "plugin": {"plugin", "engine", "effects", "params", "dsp", "vst2", "resources", "toolkit", "editor"},
    "host": {"host", "vst2"},
    "tools": {"tools", "host", "vst2"},
    "resources": {"resources"},
    "toolkit": {"toolkit", "resources"},
    "editor": {"editor", "toolkit", "resources", "vst2", "plugin", "params"},
}
# Every folder whose name can start a project include path.
PROJECT_FOLDERS = set(ALLOWED) | {"tests", "bench", "examples", "scripts"}
X11_HOME = "toolkit/x11/"
X11_EXEMPT_TOP = {"tests"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")
SKIPPED_DIRS = {".git", "build", "build-asan", "_CPack_Packages"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def top_folder(relative_path):
    return relative_path.split("/", 1)[0]


def project_target(root, including_file, quote, path):
    """The project folder an include names, or None for anything else."""
    first = path.split("/", 1)[0]
    if "/" in path and first in PROJECT_FOLDERS:
        return first
    if quote == '"':
        # Relative to the including file: the same folder, or a ../ path.
        resolved = os.path.normpath(os.path.join(os.path.dirname(including_file), path))
        relative = os.path.relpath(resolved, root)
        if not relative.startswith("..") and os.path.exists(resolved):
            return top_folder(relative.replace(os.sep, "/"))
    return None


def check(root):
    root = os.path.abspath(root)
    problems = []
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            file_path = os.path.join(directory, name)
            relative = os.path.relpath(file_path, root).replace(os.sep, "/")
            folder = top_folder(relative)
            if folder == relative:
                continue  # a file at the top of the tree belongs to no layer
            try:
                with open(file_path, encoding="utf-8", errors="replace") as source:
                    lines = source.readlines()
            except OSError as error:
                problems.append(f"{relative}: cannot read ({error})")
                continue
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                quote, path = match.groups()
                where = f"{relative}:{number}: #include {quote}{path}{'>' if quote == '<' else quote}"
                if path.startswith("X11/") and not relative.startswith(X11_HOME) and folder not in X11_EXEMPT_TOP:
                    problems.append(f"{where}: X11 headers belong in {X11_HOME} only")
                    continue
                if folder not in ALLOWED:
                    continue
                target = project_target(root, file_path, quote, path)
                if target is None or target in ALLOWED[folder]:
                    continue
                problems.append(f"{where}: {folder}/ may not include {target}/")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not os.path.isdir(root):
        print(f"check-layering: {root} is not a folder", file=sys.stderr)
        return 2
    problems = check(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layering: {len(problems)} include(s) cross a forbidden edge", file=sys.stderr)
        return 1
    print("check-layering: every include stays within its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
