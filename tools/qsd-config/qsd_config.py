#!/usr/bin/env python3
"""Builds an editor's configuration property list ("config") from its readable source.

    qsd_config.py SOURCE.json OUTPUT.plist

The source (plugins/<code>/config/<code>.json) says what an author decides: clumps and their
parameters, the main layout, metadata and the factory presets with their sections. This tool
fills in what follows from it (positions in clumps, fine and coarse steps, the preset table with a
value for every parameter, the sections of the presets drawer, the tab order), checks the result
and writes a binary property list. The same source always gives the same bytes.

Parameter entries take the configuration's own keys, plus these short forms:
    codename -> codesafeName   min/max/default -> minValue/maxValue/initialValue
    step/fine/coarse -> granularity/fineGranularity/coarseGranularity   format -> formatString
    strings -> stringValues    control -> controlType   log -> logarithmic   symbol -> unitSymbol
    off -> substituteOffForMinimum   wildcard -> presetWildcard
Without "fine" a step of a tenth of "step" is used, without "coarse" ten steps; an indexed or
boolean parameter steps by 1 at every granularity. A Boolean control gets controlScale 1.
Presets list only the values that differ from the defaults.
"""
import json
import math
import plistlib
import sys

SHORT = {"codename": "codesafeName", "min": "minValue", "max": "maxValue", "default": "initialValue",
         "step": "granularity", "fine": "fineGranularity", "coarse": "coarseGranularity",
         "format": "formatString", "strings": "stringValues", "control": "controlType", "log": "logarithmic",
         "symbol": "unitSymbol", "off": "substituteOffForMinimum", "wildcard": "presetWildcard",
         "minimal": "minimalName"}
FOCUSABLE = {"Slider", "Boolean", "Cycle", "Number", "Toggle", "NoteSlider"}


class SourceError(Exception):
    pass


def number(x):
    """Whole numbers as integers, everything else as reals (a stable encoding either way)."""
    if isinstance(x, bool):
        return x
    if isinstance(x, (int, float)) and float(x).is_integer() and abs(x) < 2**53:
        return int(x)
    return float(x)


def expand_parameter(entry, index):
    p = {}
    for key, value in entry.items():
        p[SHORT.get(key, key)] = value
    name = p.get("codesafeName", "?")
    for key in ("pid", "codesafeName", "name", "minValue", "maxValue", "initialValue"):
        if key not in p:
            raise SourceError(f"parameter {name}: \"{key}\" is missing")
    discrete = p.get("unit") in ("Indexed", "Boolean")
    step = p.setdefault("granularity", 1 if discrete else None)
    if step is None:
        raise SourceError(f"parameter {name}: \"step\" is missing")
    p.setdefault("fineGranularity", step if discrete else step / 10)
    p.setdefault("coarseGranularity", step if discrete else step * 10)
    if p.get("controlType") == "Boolean":
        p.setdefault("controlScale", 1)
    for key in ("minValue", "maxValue", "initialValue", "granularity", "fineGranularity", "coarseGranularity"):
        p[key] = number(p[key])
    if not p["minValue"] <= p["initialValue"] <= p["maxValue"]:
        raise SourceError(f"parameter {name}: default outside {p['minValue']}..{p['maxValue']}")
    ordered = {"pid": p.pop("pid"), "indexInClump": index}
    ordered.update(p)
    return ordered


def build(source):
    clumps, parameters = [], {}
    for clump in source["clumps"]:
        metadata = {k: v for k, v in clump.items() if k != "parameters"}
        entries = [expand_parameter(e, i) for i, e in enumerate(clump.get("parameters", []))]
        for p in entries:
            if p["codesafeName"] in parameters:
                raise SourceError(f"parameter {p['codesafeName']} is listed twice")
            parameters[p["codesafeName"]] = p
        clumps.append({"metadata": metadata, "parameters": entries})
    pids = sorted(p["pid"] for p in parameters.values())
    if pids != list(range(len(pids))):
        raise SourceError(f"pids are not 0..{len(pids) - 1}: {pids}")

    metadata = dict(source["metadata"])
    layout = source.get("clumpsLayout")
    if layout:
        metadata["clumpsLayout"] = grid(layout)
    if "advancedClumpsLayout" in source:
        metadata["advancedClumpsLayout"] = grid(source["advancedClumpsLayout"])
    if "tabOrder" not in metadata:
        metadata["tabOrder"] = [p["codesafeName"] for c in clumps for p in c["parameters"]
                                if p.get("controlType", "Slider") in FOCUSABLE]

    names, values, sections = [], [], []
    for i, preset in enumerate(source["presets"]):
        given = preset.get("values", {})
        for key, value in given.items():
            p = parameters.get(key)
            if p is None:
                raise SourceError(f"preset {preset['name']}: no parameter {key}")
            if not p["minValue"] <= value <= p["maxValue"] or not math.isfinite(value):
                raise SourceError(f"preset {preset['name']}: {key} {value} is outside its range")
        names.append(preset["name"])
        values.append({name: number(given.get(name, p["initialValue"]))
                       for name, p in sorted(parameters.items(), key=lambda item: item[1]["pid"])
                       if not p.get("presetWildcard")})
        entry = {"name": preset["name"], "presetID": i}
        section = preset.get("section")
        if section is None:
            sections.append(entry)
        else:
            found = next((s for s in sections if s.get("section") == section), None)
            if found is None:
                found = {"section": section, "presets": []}
                sections.append(found)
            found["presets"].append(entry)
    if not names or names[0] != "Default" or source["presets"][0].get("values"):
        raise SourceError("preset 0 must be \"Default\" with the defaults")
    presets = {"codesafeName": "Presets", "name": "Presets", "unit": "Indexed", "controlType": "Preset",
               "minValue": 0, "maxValue": len(names) - 1, "initialValue": 0, "granularity": 1,
               "fineGranularity": 1, "coarseGranularity": 1, "stringValues": names, "values": values}
    return {"clumps": clumps, "metadata": metadata, "presets": presets,
            "categorizedPresets": {"sections": sections}}


def grid(layout):
    """{"width", "height", "cells": {key: [x, y, w, h]}} as the layout engine's matrix."""
    matrix = {key: {"origin": {"x": x, "y": y}, "size": {"w": w, "h": h}}
              for key, (x, y, w, h) in layout["cells"].items()}
    return {"width": layout["width"], "height": layout["height"], "matrix": matrix}


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            source = json.load(f)
        config = build(source)
    except (OSError, ValueError, KeyError, SourceError) as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    data = plistlib.dumps(config, fmt=plistlib.FMT_BINARY, sort_keys=False)
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
