#!/usr/bin/env python3
"""The editor's folders include only downward, and nothing in editor/ names an effect.

Usage: editor_layers.py <editor folder> <plugins folder>
"""
import pathlib
import re
import sys

LAYERS = ["drawing", "model", "controls", "panels", "sketches", "controller"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"(?:(\w+)/)?([^"]+)"', re.M)


def main() -> int:
    editor = pathlib.Path(sys.argv[1])
    effects = sorted(p.name for p in pathlib.Path(sys.argv[2]).iterdir() if p.is_dir())
    faults = []
    for layer_index, layer in enumerate(LAYERS):
        for path in sorted((editor / layer).glob("*.[ch]*")):
            text = path.read_text()
            for folder, name in INCLUDE.findall(text):
                if folder and folder in LAYERS and LAYERS.index(folder) > layer_index:
                    faults.append(f"{path}: includes {folder}/{name}, a higher layer")
                elif not folder and not (editor / layer / name).exists() and name.startswith("QSD"):
                    faults.append(f"{path}: includes {name} without its folder")
            for effect in effects:
                if re.search(rf"\bQSD{effect}\w*|\b{effect}\b", text):
                    faults.append(f"{path}: names the effect {effect}")
    for path in editor.glob("*.[ch]*"):
        faults.append(f"{path}: source outside the layer folders")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
