#!/usr/bin/env python3
"""Builds an editor's configuration property list ("config") from its readable source.

    qsd_config.py SOURCE.json OUTPUT.plist --artwork QSD_ARTWORK --fonts FONTS_DIR [--facts FACTS.json]

The source (plugins/<code>/config/<code>.json) says what an author decides: clumps and their
parameters, the main layout, metadata and the factory presets with their sections. This tool
fills in what follows from it (positions in clumps, fine and coarse steps, the preset table with a
value for every parameter, the sections of the presets drawer, the tab order), checks the result
and writes a binary property list. The same source always gives the same bytes.

With --facts, the effect's parameter table gives each parameter's facts (FACTS.json, written by
the effect's facts tool at build time: pid, codesafeName, name, unit, unitSymbol, minValue,
maxValue, initialValue, logarithmic, stringValues, as far as the table has them) and the source
names each parameter by "codename" and holds only what the editor alone knows (label, step,
format, control, scope, ...). A source that repeats a fact, names a parameter the table lacks or
leaves one out is refused. Without --facts the source gives every key itself.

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

A malformed source (a key of the wrong kind, a number that is not finite in single precision, a
step not above zero, a value format other than one floating-point conversion with width and
precision of at most 20, nesting deeper than any configuration) fails with one line naming the key
and the fault, exit status 1, and nothing written.
"""
import base64
import os
import subprocess
import tempfile
import json
import math
import plistlib
import re
import stat
import sys

SHORT = {"codename": "codesafeName", "min": "minValue", "max": "maxValue", "default": "initialValue",
         "step": "granularity", "fine": "fineGranularity", "coarse": "coarseGranularity",
         "format": "formatString", "strings": "stringValues", "control": "controlType", "log": "logarithmic",
         "symbol": "unitSymbol", "off": "substituteOffForMinimum", "wildcard": "presetWildcard",
         "minimal": "minimalName"}
FOCUSABLE = {"Slider", "Boolean", "Cycle", "Number", "Toggle", "NoteSlider"}


class SourceError(Exception):
    pass


# The editor reads its numbers in single precision: anything beyond this is infinite there.
FLOAT_MAX = 3.4028234663852886e38
# A source is a few tens of kilobytes; a larger file is not one.
MAX_SOURCE_BYTES = 16 * 1024 * 1024
# Deeper than any configuration nests: a source nested deeper is malformed, not a configuration.
MAX_DEPTH = 32
# Width and precision of a value format are at most this, so a value's text stays short.
MAX_FORMAT_FIELD = 20
UNITS = {"Indexed", "Percent", "Boolean", "Degrees", "Decibels", "Hertz", "BPM", "Pan", "Milliseconds",
         "Generic", "Note", "DecibelsPerOctave"}
CONTROL_TYPES = FOCUSABLE | {"Preset"}
CLUMP_TYPES = {"Normal", "Advanced", "PowerBox"}


def is_value_format(text):
    """The editor's rule for a value format (the same as its C++ check): literal text, any number
    of "%%" and exactly one floating-point conversion (f F e E g G, flags "-+ #0", an optional "l")
    whose width and precision are at most MAX_FORMAT_FIELD."""
    if not isinstance(text, str):
        return False
    digits = "0123456789"
    conversions, i, n = 0, 0, len(text)

    def field(i):
        value = 0
        while i < n and text[i] in digits:
            value = min(value * 10 + digits.index(text[i]), MAX_FORMAT_FIELD + 1)
            i += 1
        return value, i

    while i < n:
        if text[i] != "%":
            i += 1
            continue
        i += 1
        if i < n and text[i] == "%":
            i += 1
            continue
        while i < n and text[i] in "-+ #0":
            i += 1
        width, i = field(i)
        precision = 0
        if i < n and text[i] == ".":
            precision, i = field(i + 1)
        if i < n and text[i] == "l":
            i += 1
        if width > MAX_FORMAT_FIELD or precision > MAX_FORMAT_FIELD or i >= n or text[i] not in "fFeEgG":
            return False
        conversions += 1
        i += 1
    return conversions == 1


def shown(value):
    """A value as a message quotes it: short, on one line."""
    text = json.dumps(value, ensure_ascii=True, allow_nan=True) if not isinstance(value, str) else repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def kind_of(value):
    names = {bool: "a Boolean", int: "a number", float: "a number", str: "a text", list: "a list",
             dict: "an object", type(None): "null"}
    return names.get(type(value), type(value).__name__)


def is_real(value):
    """A number the editor reads as a finite single-precision value."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    if isinstance(value, int):
        return abs(value) <= FLOAT_MAX
    return math.isfinite(value) and abs(value) <= FLOAT_MAX


class Checked:
    """Typed reads of one object of the source, each fault a SourceError naming where and which key."""

    def __init__(self, value, where):
        if not isinstance(value, dict):
            raise SourceError(f"{where} is {kind_of(value)}, not an object")
        self.value, self.where = value, where

    def fail(self, key, what):
        raise SourceError(f"{self.where}: \"{key}\" {what}")

    def get(self, key, required):
        if key not in self.value:
            if required:
                raise SourceError(f"{self.where}: \"{key}\" is missing")
            return None
        return self.value[key]

    def text(self, key, required=False, empty=True, null=False, among=None):
        value = self.get(key, required)
        if value is None and (null or key not in self.value):
            return value
        if not isinstance(value, str):
            self.fail(key, f"is {kind_of(value)}, not a text")
        if not empty and not value:
            self.fail(key, "is empty")
        if among is not None and value not in among:
            self.fail(key, f"{shown(value)} is not one of {', '.join(sorted(among))}")
        return value

    def real(self, key, required=False, above=None, at_least=None):
        value = self.get(key, required)
        if value is None and key not in self.value:
            return value
        if not is_real(value):
            self.fail(key, f"{shown(value)} is not a finite number")
        if above is not None and not value > above:
            self.fail(key, f"{shown(value)} is not above {above}")
        if at_least is not None and not value >= at_least:
            self.fail(key, f"{shown(value)} is below {at_least}")
        return value

    def whole(self, key, required=False, at_least=0):
        value = self.get(key, required)
        if value is None and key not in self.value:
            return value
        if isinstance(value, bool) or not isinstance(value, int) or not at_least <= value < 2**31:
            self.fail(key, f"{shown(value)} is not a whole number from {at_least}")
        return value

    def flag(self, key):
        value = self.get(key, False)
        if key in self.value and not isinstance(value, bool):
            self.fail(key, f"{shown(value)} is not true or false")
        return value

    def items(self, key, required=False, empty=True):
        value = self.get(key, required)
        if value is None and key not in self.value:
            return []
        if not isinstance(value, list):
            self.fail(key, f"is {kind_of(value)}, not a list")
        if not empty and not value:
            self.fail(key, "is empty")
        return value

    def texts(self, key):
        for i, item in enumerate(self.items(key)):
            if not isinstance(item, str):
                self.fail(key, f"item {i} is {kind_of(item)}, not a text")

    def reals(self, key, count=None):
        values = self.items(key)
        if count is not None and len(values) != count:
            self.fail(key, f"holds {len(values)} numbers, not {count}")
        for i, item in enumerate(values):
            if not is_real(item):
                self.fail(key, f"item {i} {shown(item)} is not a finite number")

    def object(self, key, required=False):
        value = self.get(key, required)
        if value is None and key not in self.value:
            return None
        return Checked(value, f"{self.where} \"{key}\"")


def check_matrix(layout):
    """A layout in the configuration's own form: {"width", "height", "matrix": {key: frame}}."""
    layout.real("width", required=True, above=0)
    layout.real("height", required=True, above=0)
    matrix = layout.object("matrix", required=True)
    for key in matrix.value:
        cell = matrix.object(key)
        for part, names in (("origin", ("x", "y")), ("size", ("w", "h"))):
            frame = cell.object(part, required=True)
            for name in names:
                frame.real(name, required=True, at_least=0)


def check_grid(layout):
    """A layout in the source's short form: {"width", "height", "cells": {key: [x, y, w, h]}}."""
    layout.whole("width", required=True, at_least=1)
    layout.whole("height", required=True, at_least=1)
    cells = layout.object("cells", required=True)
    for key, cell in cells.value.items():
        if (not isinstance(cell, list) or len(cell) != 4 or
                any(isinstance(v, bool) or not isinstance(v, int) or not 0 <= v < 2**31 for v in cell)):
            cells.fail(key, f"{shown(cell)} is not [x, y, w, h] in whole numbers")


def check_parameter(entry, where):
    raw = Checked(entry, where)
    for short, long in SHORT.items():
        if short in raw.value and long in raw.value:
            raw.fail(short, f"and \"{long}\" are both given")
    p = Checked({SHORT.get(k, k): v for k, v in raw.value.items()}, where)
    name = p.text("codesafeName", required=True, empty=False)
    p.where = f"parameter {name}"
    p.whole("pid", required=True)
    p.text("name", required=True)
    low, high = p.real("minValue", required=True), p.real("maxValue", required=True)
    p.real("initialValue", required=True)
    if low > high:
        p.fail("minValue", f"{shown(low)} is above \"maxValue\" {shown(high)}")
    for key in ("granularity", "fineGranularity", "coarseGranularity"):
        p.real(key, above=0)
    unit = p.text("unit", among=UNITS)
    control = p.text("controlType", among=CONTROL_TYPES)
    if p.flag("logarithmic") and not low > 0:
        p.fail("minValue", f"{shown(low)} of a logarithmic parameter is not above zero")
    if control == "Boolean" and "controlScale" in p.value:
        p.real("controlScale", above=0)
    else:
        p.real("controlScale")
    fmt = p.text("formatString")
    if fmt is not None and not is_value_format(fmt):
        p.fail("formatString", f"{shown(fmt)} is not one floating-point conversion (f, e or g) with width "
                               f"and precision of at most {MAX_FORMAT_FIELD}")
    p.texts("stringValues")
    kilohertz_only = unit == "Hertz" and p.value.get("logarithmic") and low >= 1000
    if not fmt and not p.value.get("stringValues") and not kilohertz_only:
        p.fail("formatString", "is missing and there are no \"strings\"")
    for key in ("name", "minimalName", "unitSymbol", "labelDisplay", "scope"):
        p.text(key)
    p.text("label", null=True)
    p.flag("presetWildcard")
    p.flag("substituteOffForMinimum")
    if "displacedFrame" in p.value:
        p.reals("displacedFrame", count=4)
    if "computedLayout" in p.value:
        check_matrix(p.object("computedLayout"))


def check_source(source):
    """Refuses a source the tool cannot build from, naming the key and what is wrong with it."""
    check_plain(source)
    root = Checked(source, "the source")
    metadata = root.object("metadata", required=True)
    for key in ("width", "height"):
        metadata.real(key, required=True, above=0)
    for key in ("classPrefix", "version", "pluginName", "pluginLongName", "color"):
        metadata.text(key)
    metadata.text("logo", null=True)
    metadata.texts("tabOrder")
    for key in ("clumpsLayout", "advancedClumpsLayout"):
        if key in metadata.value:
            check_matrix(metadata.object(key))
        if key in root.value:
            check_grid(root.object(key))
    for i, clump in enumerate(root.items("clumps", required=True)):
        c = Checked(clump, f"clump {i}")
        c.where = f"clump {c.text('name', required=True, empty=False)!r}"
        c.text("clumpType", among=CLUMP_TYPES)
        c.text("label", null=True)
        tags = c.object("taggedLabels")
        if tags:
            for tag in tags.value:
                tags.text(tag, null=True)
        inset = c.object("inset")
        if inset:
            inset.real("x", at_least=0)
            inset.real("y", at_least=0)
        if "computedLayout" in c.value:
            check_matrix(c.object("computedLayout"))
        for j, entry in enumerate(c.items("parameters")):
            check_parameter(entry, f"{c.where} parameter {j}")
    for i, preset in enumerate(root.items("presets", required=True, empty=False)):
        p = Checked(preset, f"preset {i}")
        p.where = f"preset {p.text('name', required=True, empty=False)!r}"
        p.text("section", null=True)
        values = p.object("values")
        if values:
            for key in values.value:
                values.real(key)


def check_plain(source):
    """Every value is one a property list holds (texts, finite numbers, Booleans, lists, objects;
    null only where it means none) and nothing nests deeper than MAX_DEPTH."""
    pending = [(source, "the source", 0)]
    while pending:
        value, where, depth = pending.pop()
        if depth > MAX_DEPTH:
            raise SourceError(f"{where} nests more than {MAX_DEPTH} deep")
        if isinstance(value, dict):
            for key, item in value.items():
                if item is None and (key in ("label", "logo", "section") or where.endswith('"taggedLabels"')):
                    continue
                pending.append((item, f"{where} \"{key}\"", depth + 1))
        elif isinstance(value, list):
            pending.extend((item, f"{where} item {i}", depth + 1) for i, item in enumerate(value))
        elif isinstance(value, bool) or isinstance(value, str):
            continue
        elif isinstance(value, int):
            if not -2**63 <= value < 2**63:
                raise SourceError(f"{where} {shown(value)} is out of range")
        elif isinstance(value, float):
            if not math.isfinite(value):
                raise SourceError(f"{where} {shown(value)} is not a finite number")
        else:
            raise SourceError(f"{where} is {kind_of(value)}")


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
    for cid, clump in enumerate(clumps):
        kind = clump["metadata"].get("clumpType", "Normal")
        if kind == "PowerBox":
            continue
        placing = metadata.get("advancedClumpsLayout" if kind == "Advanced" else "clumpsLayout")
        if placing is None:
            raise SourceError(f"clump {clump['metadata']['name']}: no clumps layout to place it")
        if str(cid) not in placing["matrix"]:
            raise SourceError(f"clump {clump['metadata']['name']}: no cell {cid} in its layout")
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
    # The chooser shows the preset's name and no label of its own.
    presets = {"codesafeName": "Presets", "name": "Presets", "unit": "Indexed", "controlType": "Preset",
               "labelDisplay": "hidden", "minValue": 0, "maxValue": len(names) - 1, "initialValue": 0, "granularity": 1,
               "fineGranularity": 1, "coarseGranularity": 1, "stringValues": names, "values": values}
    return {"clumps": clumps, "metadata": metadata, "presets": presets,
            "categorizedPresets": {"sections": sections}}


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
    """Fills in the label images and the logo, rendered by the artwork tool. Each label is fitted
    to the width it has where the editor draws it, which the artwork tool lays out with the
    editor's own layout code from the configuration (written for it as it stands): a request names
    the place (clump:<cid>, tag:<cid>:<tag>, parameter:<codename>), not a width."""
    metadata = config["metadata"]
    for key in ("width", "height"):
        if not isinstance(metadata.get(key), (int, float)):
            raise SourceError(f"metadata \"{key}\" (the editor's frame in points) is missing")
    requests, places = [], []

    def request(target, key, text, style, group, place):
        name = f"label{len(requests)}"
        requests.append(f"{name}\t{style}\t{group}\t{place}\t{text}")
        places.append((target, key, name, text))

    for cid, clump in enumerate(config["clumps"]):
        m = clump["metadata"]
        power_box = m.get("clumpType") == "PowerBox"
        text = label_text(m, m.get("name"))
        if text is not None:
            request(m, "label", text, "clump", "powerbox" if power_box else "clumps", f"clump:{cid}")
        elif not m.get("label"):
            m.pop("label", None)
        for tag, tag_text in list(m.get("taggedLabels", {}).items()):
            if tag_text and not tag_text.startswith("base64,"):
                request(m["taggedLabels"], tag, tag_text, "clump", f"tags{cid}", f"tag:{cid}:{tag}")
        for p in clump["parameters"]:
            if p.get("controlType", "Slider") not in FOCUSABLE:
                continue
            text = label_text(p, spaced(p["minimalName"]) if p.get("minimalName") else p["name"])
            if text is None:
                if not p.get("label"):
                    p.pop("label", None)
                continue
            request(p, "label", text, "parameter", f"clump{cid}", f"parameter:{p['codesafeName']}")

    with tempfile.TemporaryDirectory(prefix="qsd-config-") as folder:
        layout = os.path.join(folder, "layout.plist")
        with open(layout, "wb") as f:
            plistlib.dump(without_none(config), f, fmt=plistlib.FMT_BINARY)
        run_artwork([artwork, "labels", fonts, folder, layout], "\n".join(requests) + "\n")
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


def without_none(value):
    """The configuration as a property list holds it: nulls (no label) left out."""
    if isinstance(value, dict):
        return {k: without_none(v) for k, v in value.items() if v is not None}
    if isinstance(value, list):
        return [without_none(v) for v in value if v is not None]
    return value


def run_artwork(arguments, requests):
    try:
        result = subprocess.run(arguments, input=requests, capture_output=True, text=True)
    except OSError as error:
        raise SourceError(f"cannot run {arguments[0]}: {error.strerror or error}") from None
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


def read_source(path):
    """The source as JSON: a regular file (opened without waiting on a FIFO), without NaN or
    infinities, nested no deeper than the JSON reader goes."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise SourceError("not a regular file")
    with os.fdopen(fd, "rb") as f:
        text = f.read(MAX_SOURCE_BYTES + 1)
    if len(text) > MAX_SOURCE_BYTES:
        raise SourceError(f"larger than {MAX_SOURCE_BYTES} bytes")

    def no_constant(name):
        raise SourceError(f"{name} is not a number a configuration holds")
    try:
        return json.loads(text.decode("utf-8"), parse_constant=no_constant)
    except UnicodeDecodeError as error:
        raise SourceError(f"not UTF-8 text (byte {error.start})") from None
    except json.JSONDecodeError as error:
        raise SourceError(f"not JSON: {error}") from None
    except RecursionError:
        raise SourceError("the JSON nests too deeply") from None


def write_atomically(data, path):
    """Writes under a temporary name beside PATH and renames it into place, so a failed run leaves
    no file and an earlier output stays whole."""
    folder = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(prefix=".qsd-config-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temporary, 0o644)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def one_line(text):
    return " ".join(str(text).split()) or "failed"


def merge_facts(source, facts):
    """The source with the effect's own parameter facts (its table's, written by its facts tool)
    filled into the parameter entries that name them by codename. A source that repeats a fact,
    names a parameter the table lacks or leaves one of the table's parameters out is refused: the
    table is the one place these facts are kept. Entries of the wrong shape are left for
    check_source to name."""
    table = {}
    for fact in facts.get("parameters", []) if isinstance(facts, dict) else []:
        if not isinstance(fact, dict) or not isinstance(fact.get("codesafeName"), str):
            raise SourceError("the parameter facts are malformed")
        table[fact["codesafeName"]] = fact
    if not table:
        raise SourceError("the parameter facts list no parameter")
    short_of = {long: short for short, long in SHORT.items()}
    placed = set()
    clumps = source.get("clumps") if isinstance(source, dict) else None
    for clump in clumps if isinstance(clumps, list) else []:
        entries = clump.get("parameters") if isinstance(clump, dict) else None
        for i, entry in enumerate(entries if isinstance(entries, list) else []):
            if not isinstance(entry, dict):
                continue
            name = entry.get("codename", entry.get("codesafeName"))
            if not isinstance(name, str):
                continue
            fact = table.get(name)
            if fact is None:
                raise SourceError(f"parameter {name}: the effect has no parameter of that codename")
            for key in fact:
                for given in (key, short_of.get(key)):
                    if key != "codesafeName" and given in entry:
                        raise SourceError(f"parameter {name}: \"{given}\" is the effect's own (its parameter "
                                          "table gives it); remove it from the source")
            placed.add(name)
            merged = {key: fact[key] for key in ("pid", "codesafeName", "name") if key in fact}
            merged.update((k, v) for k, v in entry.items() if k not in ("codename", "codesafeName"))
            merged.update((k, v) for k, v in fact.items() if k not in merged)
            entries[i] = merged
    for name in table:
        if name not in placed:
            raise SourceError(f"parameter {name} of the effect's table is in no clump")
    return source


def main(argv):
    facts_path = None
    if len(argv) == 9 and argv[7] == "--facts":
        facts_path, argv = argv[8], argv[:7]
    if len(argv) != 7 or argv[3] != "--artwork" or argv[5] != "--fonts":
        print("usage: " + __doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    where = argv[1]
    try:
        source = read_source(argv[1])
        if facts_path is not None:
            where = facts_path
            facts = read_source(facts_path)
            where = argv[1]
            source = merge_facts(source, facts)
        check_source(source)
        config = build(source)
        add_artwork(config, argv[4], argv[6])
        check_plain(config)
        data = plistlib.dumps(config, fmt=plistlib.FMT_BINARY, sort_keys=False)
        where = argv[2]
        write_atomically(data, argv[2])
    except OSError as error:
        print(f"{where}: {one_line(error.strerror or error)}", file=sys.stderr)
        return 1
    except SourceError as error:
        print(f"{where}: {one_line(error)}", file=sys.stderr)
        return 1
    except Exception as error:  # a fault no check above names: still one line, no traceback
        print(f"{where}: malformed source ({type(error).__name__}: {one_line(error)})", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
