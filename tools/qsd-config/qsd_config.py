#!/usr/bin/env python3
"""Builds an editor's configuration property list ("config") from its readable source.

    qsd_config.py SOURCE.json OUTPUT.plist --artwork QSD_ARTWORK --fonts FONTS_DIR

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
Presets list only the values that differ from the defaults. A PowerBox clump holds only
parameters of "scope" "global" (the side panel's power strip); anything else is refused.

Label images are rendered by the artwork tool (QSD_ARTWORK, with the editor's text fonts from
FONTS_DIR) as two-times PNGs and written as "base64," + data:
    clump "label"          the clump's name; or the text the source gives as "label"
    parameter "label"      every focusable parameter: its minimalName (its words spaced, so
                           "SoftStart" shows "Soft Start"), else its name; or the text the
                           source gives as "label". The short name is what the narrow column
                           under a control has room for, and the clump's label above gives the
                           context ("Compressor" over "Attack"); the full name stays in the
                           control's context menu and in the host's own parameter list.
    clump "taggedLabels"   {tag: text}: each text rendered, for the frame of that tag in the
                           clump's computedLayout
A "label" given as "" or null means none; one that already begins with "base64," is kept. The
text shown is also written as "labelString". Each label is fitted to the width its control or
clump has at the editor's fixed frame (metadata "width" and "height", in points): the artwork
tool sets the labels of a clump's controls alike, shrinking them within limits, and fails the
build for a text that cannot fit. The metadata
"logo" (plain base64, no prefix) is drawn from the metadata "color" and the class prefix without
"QSD" unless the source gives "logo" itself ("" or null: none).
"""
import base64
import os
import struct
import subprocess
import tempfile
import json
import math
import plistlib
import re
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
        if metadata.get("clumpType") == "PowerBox":
            # The side panel places only global-scope controls (in its power strip); anything else
            # would be laid over its buttons, its sketch or its other controls.
            for p in entries:
                if p.get("scope") != "global":
                    raise SourceError(f"parameter {p['codesafeName']}: the power box holds only global-scope "
                                      "controls; place it in a normal or advanced clump")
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


# The editor's fixed areas, in points: the power box at the right, the preset bar at the bottom,
# the advanced drawer's inset, the label strip of a clump without its own layout, and the margins
# of a parameter control around its label.
SIDEBAR, PRESET_BAR, ADVANCED_INSET, LABEL_STRIP, CONTROL_MARGIN = 62, 30, 14, 64, 2
# Controls in the power box are laid out in its usable width (the panel less 4 points a side).
POWER_BOX_WIDTH = SIDEBAR - 8


def f32(x):
    """The editor computes layouts in single precision; so must the widths given to labels."""
    return struct.unpack("f", struct.pack("f", x))[0]


def grid_widths(layout, width):
    """Frame key -> width for a layout of the configuration's form laid out in `width` points."""
    cw = math.floor(f32(width / layout["width"]))
    return {key: cell["size"]["w"] * cw for key, cell in layout["matrix"].items()}


def default_widths(width, count):
    """The editor's layout without a specification: the label strip "x" and `count` columns."""
    widths, remaining = {"x": width}, width
    for k in range(count, 1, -1):
        column = min(math.floor(f32(f32(1 / k) * remaining)), remaining)
        widths[str(count - k)] = column
        remaining -= column
    if count:
        widths[str(count - 1)] = remaining
    return widths


def label_width(parameter, control_width):
    """The width of a parameter control's label frame for a control of that width."""
    if parameter.get("computedLayout"):
        return grid_widths(parameter["computedLayout"], control_width).get("x", 0)
    inner = control_width - 2 * CONTROL_MARGIN
    if parameter.get("labelDisplay") in ("left", "right"):
        strip = min(math.floor(f32(0.6 * inner)), inner)
        # Other controls than sliders draw the label in the control's own frame, below it.
        return strip if parameter.get("controlType", "Slider") == "Slider" else inner - strip
    return inner


def clump_widths(clump, cid, config):
    """Frame key -> width inside a clump (its label "x", tags, parameter indices)."""
    metadata = clump["metadata"]
    kind = metadata.get("clumpType", "Normal")
    if kind == "PowerBox":
        return None
    width, height = config["metadata"]["width"], config["metadata"]["height"]
    body = width - SIDEBAR
    if kind == "Advanced":
        layout, body = config["metadata"].get("advancedClumpsLayout"), body - 2 * ADVANCED_INSET
    else:
        layout = config["metadata"].get("clumpsLayout")
    if layout is None:
        raise SourceError(f"clump {metadata['name']}: no clumps layout to place it")
    frame = grid_widths(layout, body).get(str(cid))
    if frame is None:
        raise SourceError(f"clump {metadata['name']}: no cell {cid} in its layout")
    usable = frame - 2 * metadata.get("inset", {}).get("x", 0)
    if metadata.get("computedLayout"):
        return grid_widths(metadata["computedLayout"], usable)
    return default_widths(usable, len(clump["parameters"]))


def label_text(entry, default):
    """The text to render for a label key, or None for a kept image or no label."""
    text = entry.get("label", default)
    if not text or text.startswith("base64,"):
        return None
    if "\t" in text or "\n" in text:
        raise SourceError(f"label {text!r} holds a tab or a line break")
    return text


def spaced(name):
    """A short name written as one word in upper camel case, as words: "SoftStart" -> "Soft Start"."""
    return re.sub(r"(?<=[a-z])(?=[A-Z])", " ", name)


def add_artwork(config, artwork, fonts):
    """Fills in the label images and the logo, rendered by the artwork tool."""
    metadata = config["metadata"]
    for key in ("width", "height"):
        if not isinstance(metadata.get(key), (int, float)):
            raise SourceError(f"metadata \"{key}\" (the editor's frame in points) is missing")
    requests, places = [], []

    def request(target, key, text, style, group, width):
        if width <= 0:
            raise SourceError(f"label {text!r} has no room in the layout")
        name = f"label{len(requests)}"
        requests.append(f"{name}\t{style}\t{group}\t{width}\t{text}")
        places.append((target, key, name, text))

    for cid, clump in enumerate(config["clumps"]):
        widths = clump_widths(clump, cid, config)
        m = clump["metadata"]
        text = label_text(m, m.get("name"))
        if text is not None:
            request(m, "label", text, "clump", "clumps" if widths else "powerbox",
                    widths["x"] if widths else POWER_BOX_WIDTH)
        elif not m.get("label"):
            m.pop("label", None)
        for tag, tag_text in list(m.get("taggedLabels", {}).items()):
            if tag_text and not tag_text.startswith("base64,"):
                if widths is None or tag not in widths:
                    raise SourceError(f"clump {m['name']}: tagged label {tag} has no frame in its layout")
                request(m["taggedLabels"], tag, tag_text, "clump", f"tags{cid}", widths[tag])
        for p in clump["parameters"]:
            if p.get("controlType", "Slider") not in FOCUSABLE:
                continue
            text = label_text(p, spaced(p["minimalName"]) if p.get("minimalName") else p["name"])
            if text is None:
                if not p.get("label"):
                    p.pop("label", None)
                continue
            if widths is None:  # the power box: a strip across its usable width
                control = POWER_BOX_WIDTH
            elif p.get("displacedFrame"):
                control = p["displacedFrame"][2]
            else:
                control = widths.get(str(p["indexInClump"]), 0)
            request(p, "label", text, "parameter", f"clump{cid}", label_width(p, control))

    with tempfile.TemporaryDirectory(prefix="qsd-config-") as folder:
        run_artwork([artwork, "labels", fonts, folder], "\n".join(requests) + "\n")
        for target, key, name, text in places:
            target[key] = "base64," + encoded(os.path.join(folder, name + ".png"))
            if key == "label":
                target["labelString"] = text
        logo = metadata.get("logo", "")
        if "logo" not in metadata:
            mark = metadata.get("classPrefix", "").removeprefix("QSD")
            path = os.path.join(folder, "logo.png")
            run_artwork([artwork, "logo", fonts, metadata.get("color", "000000"), mark, path], "")
            metadata["logo"] = encoded(path)
        elif not logo:
            del metadata["logo"]


def run_artwork(arguments, requests):
    result = subprocess.run(arguments, input=requests, capture_output=True, text=True)
    if result.returncode != 0:
        raise SourceError(result.stderr.strip() or f"{arguments[0]} failed with status {result.returncode}")


def encoded(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


def grid(layout):
    """{"width", "height", "cells": {key: [x, y, w, h]}} as the layout engine's matrix."""
    matrix = {key: {"origin": {"x": x, "y": y}, "size": {"w": w, "h": h}}
              for key, (x, y, w, h) in layout["cells"].items()}
    return {"width": layout["width"], "height": layout["height"], "matrix": matrix}


def main(argv):
    if len(argv) != 7 or argv[3] != "--artwork" or argv[5] != "--fonts":
        print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            source = json.load(f)
        config = build(source)
        add_artwork(config, argv[4], argv[6])
    except (OSError, ValueError, KeyError, SourceError) as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 1
    data = plistlib.dumps(config, fmt=plistlib.FMT_BINARY, sort_keys=False)
    with open(argv[2], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
