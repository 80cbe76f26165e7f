"""The configuration tool against malformed sources and value formats.

Run by CTest (ConfigToolSources) with the build's paths in the environment. Every malformed source
is made here from the labels fixture: the tool must answer it with exit status 1 and one line on
standard error naming the key and the fault, no traceback, and no output file.
"""
import contextlib
import copy
import io
import json
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ["QSD_CONFIG_TOOL"]
ARTWORK = os.environ["QSD_ARTWORK_TOOL"]
FONTS = os.environ["QSD_FONTS_DIR"]
SOURCE_DIR = os.environ["QSD_SOURCE_DIR"]
FIXTURE = os.path.join(SOURCE_DIR, "tests", "artwork", "fixtures", "Labels.json")
FORMAT_CASES = os.path.join(SOURCE_DIR, "tests", "common", "value-formats.txt")

sys.path.insert(0, os.path.dirname(TOOL))
import qsd_config  # noqa: E402

DELETE = object()


def fixture():
    with open(FIXTURE, encoding="utf-8") as f:
        return json.load(f)


def changed(path, value):
    """The fixture with the value at PATH (keys and indices) replaced, or removed with DELETE."""
    source = fixture()
    *parents, last = path
    target = source
    for step in parents:
        target = target[step]
    if value is DELETE:
        del target[last]
    else:
        target[last] = copy.deepcopy(value)
    return json.dumps(source)


def nested(depth):
    return "[" * depth + "]" * depth


TONE = ["clumps", 1]
DRIVE = ["clumps", 1, "parameters", 0]
TRIM = ["clumps", 2, "parameters", 0]

# (what, source text, what the one line must name)
MALFORMED = [
    ("not JSON", "{", "Expecting"),
    ("empty file", "", "Expecting"),
    ("not UTF-8", "", "not UTF-8 text"),
    ("JSON nested 5,000 deep", nested(5000), "nests too deeply"),
    ("nested within JSON's reach but past any configuration",
     changed(["metadata", "extra"], json.loads(nested(100))), "nests more than"),
    ("a list at the top", "[]", "the source is a list"),
    ("a number at the top", "7", "the source is a number"),
    ("no clumps", changed(["clumps"], DELETE), "\"clumps\" is missing"),
    ("clumps an object", changed(["clumps"], {}), "\"clumps\" is an object, not a list"),
    ("a clump a text", changed(["clumps", 1], "Tone"), "clump 1 is a text"),
    ("a clump without name", changed(TONE + ["name"], DELETE), "clump 1: \"name\" is missing"),
    ("a clump name a number", changed(TONE + ["name"], 5), "\"name\" is a number, not a text"),
    ("an unknown clump type", changed(TONE + ["clumpType"], "Drawer"), "\"clumpType\" 'Drawer' is not one of"),
    ("parameters an object", changed(TONE + ["parameters"], {}), "\"parameters\" is an object"),
    ("a parameter null", changed(DRIVE, None), "\"parameters\" item 0 is null"),
    ("no codename", changed(DRIVE + ["codename"], DELETE), "\"codesafeName\" is missing"),
    ("a codename a list", changed(DRIVE + ["codename"], ["x"]), "\"codesafeName\" is a list"),
    ("both short and long forms", changed(DRIVE + ["minValue"], 0), "\"min\" and \"minValue\" are both given"),
    ("pid a text", changed(DRIVE + ["pid"], "1"), "parameter DriveAmount: \"pid\" '1' is not a whole number"),
    ("pid a real", changed(DRIVE + ["pid"], 1.5), "\"pid\" 1.5 is not a whole number"),
    ("pid negative", changed(DRIVE + ["pid"], -1), "\"pid\" -1 is not a whole number"),
    ("pid huge", changed(DRIVE + ["pid"], 10**30), "\"pid\""),
    ("pid a Boolean", changed(DRIVE + ["pid"], True), "\"pid\" true is not a whole number"),
    ("min a text", changed(DRIVE + ["min"], "0"), "\"minValue\" '0' is not a finite number"),
    ("min null", changed(DRIVE + ["min"], None), "\"min\" is null"),
    ("max beyond single precision", changed(DRIVE + ["max"], 1e300), "\"maxValue\" 1e+300 is not a finite number"),
    ("max beyond a double", changed(DRIVE + ["max"], 12345.5).replace("12345.5", "1e400"),
     "\"max\" Infinity is not a finite number"),
    ("max a 400-digit integer", changed(DRIVE + ["max"], 10**400), "is out of range"),
    ("min above max", changed(DRIVE + ["min"], 200), "\"minValue\" 200 is above \"maxValue\" 100"),
    ("default outside", changed(DRIVE + ["default"], 101), "default outside"),
    ("step zero", changed(DRIVE + ["step"], 0), "\"granularity\" 0 is not above 0"),
    ("step negative", changed(DRIVE + ["step"], -1), "\"granularity\" -1 is not above 0"),
    ("step NaN", changed(DRIVE + ["step"], float("nan")), "NaN is not a number"),
    ("step Infinity", changed(DRIVE + ["step"], float("inf")), "Infinity is not a number"),
    ("step -Infinity", changed(DRIVE + ["step"], float("-inf")), "-Infinity is not a number"),
    ("step a text", changed(DRIVE + ["step"], "1"), "\"granularity\" '1' is not a finite number"),
    ("fine step zero", changed(DRIVE + ["fine"], 0), "\"fineGranularity\" 0 is not above 0"),
    ("no step", changed(DRIVE + ["step"], DELETE), "\"step\" is missing"),
    ("format %s", changed(DRIVE + ["format"], "%s"), "\"formatString\" '%s' is not one floating-point"),
    ("format %n", changed(DRIVE + ["format"], "%n"), "\"formatString\" '%n'"),
    ("format %d", changed(DRIVE + ["format"], "%d"), "\"formatString\" '%d'"),
    ("format %f%f", changed(DRIVE + ["format"], "%f%f"), "\"formatString\" '%f%f'"),
    ("format abc", changed(DRIVE + ["format"], "abc"), "\"formatString\" 'abc'"),
    ("format of absurd precision", changed(DRIVE + ["format"], "%.2147483647f"), "\"formatString\" '%.2147483647f'"),
    ("format a number", changed(DRIVE + ["format"], 1), "\"formatString\" is a number"),
    ("no format and no strings", changed(DRIVE + ["format"], DELETE), "\"formatString\" is missing"),
    ("strings a text", changed(TONE + ["parameters", 1, "strings"], "Warm"), "\"stringValues\" is a text"),
    ("a string value a number", changed(TONE + ["parameters", 1, "strings"], ["Warm", 2]), "item 1 is a number"),
    ("an unknown unit", changed(TRIM + ["unit"], "Volts"), "\"unit\" 'Volts' is not one of"),
    ("an unknown control", changed(DRIVE + ["control"], "Knob"), "\"controlType\" 'Knob' is not one of"),
    ("log a text", changed(DRIVE + ["log"], "yes"), "\"logarithmic\" 'yes' is not true or false"),
    ("log from zero", changed(DRIVE + ["log"], True), "of a logarithmic parameter is not above zero"),
    ("a label a number", changed(DRIVE + ["label"], 3), "\"label\" is a number, not a text"),
    ("a label with a line break", changed(DRIVE + ["label"], "Two\nLines"), "holds a tab or a line break"),
    ("a label of 2,000 characters", changed(DRIVE + ["label"], "W" * 2000), "(2000 bytes) is"),
    ("a displaced frame of three", changed(DRIVE + ["displacedFrame"], [0, 0, 10]), "holds 3 numbers, not 4"),
    ("an unknown key null", changed(DRIVE + ["colour"], None), "\"colour\" is null"),
    ("a computed layout without matrix", changed(TONE + ["computedLayout", "matrix"], DELETE),
     "\"matrix\" is missing"),
    ("a computed layout of zero width", changed(TONE + ["computedLayout", "width"], 0), "\"width\" 0 is not above 0"),
    ("a cell without size", changed(TONE + ["computedLayout", "matrix", "x", "size"], DELETE), "\"size\" is missing"),
    ("a cell width a text", changed(TONE + ["computedLayout", "matrix", "x", "size", "w"], "2"),
     "\"w\" '2' is not a finite number"),
    ("tagged labels a list", changed(TONE + ["taggedLabels"], ["in"]), "\"taggedLabels\" is a list"),
    ("a tagged label a number", changed(TONE + ["taggedLabels", "in"], 1), "\"in\" is a number"),
    ("a clump inset a number", changed(TONE + ["inset"], 4), "\"inset\" is a number, not an object"),
    ("a repeated codename", changed(TRIM + ["codename"], "DriveAmount"), "DriveAmount is listed twice"),
    ("pids with a gap", changed(TRIM + ["pid"], 7), "pids are not 0..3"),
    ("no metadata", changed(["metadata"], DELETE), "\"metadata\" is missing"),
    ("metadata a list", changed(["metadata"], []), "\"metadata\" is a list"),
    ("no width", changed(["metadata", "width"], DELETE), "\"width\" is missing"),
    ("width zero", changed(["metadata", "width"], 0), "\"width\" 0 is not above 0"),
    ("height a text", changed(["metadata", "height"], "300"), "\"height\" '300' is not a finite number"),
    ("class prefix a number", changed(["metadata", "classPrefix"], 1), "\"classPrefix\" is a number"),
    ("logo a number", changed(["metadata", "logo"], 1), "\"logo\" is a number"),
    ("tab order a text", changed(["metadata", "tabOrder"], "DriveAmount"), "\"tabOrder\" is a text"),
    ("layout a list", changed(["clumpsLayout"], [1, 2]), "\"clumpsLayout\" is a list"),
    ("layout of zero width", changed(["clumpsLayout", "width"], 0), "\"width\" 0 is not a whole number from 1"),
    ("layout cells a list", changed(["clumpsLayout", "cells"], []), "\"cells\" is a list"),
    ("a layout cell of three", changed(["clumpsLayout", "cells", "1"], [0, 0, 1]), "\"1\" [0, 0, 1] is not [x, y"),
    ("a layout cell of texts", changed(["clumpsLayout", "cells", "1"], ["0", 0, 1, 1]), "\"1\""),
    ("a clump without its cell", changed(["clumpsLayout", "cells", "2"], DELETE), "no cell 2 in its layout"),
    ("no presets", changed(["presets"], DELETE), "\"presets\" is missing"),
    ("presets empty", changed(["presets"], []), "\"presets\" is empty"),
    ("a preset a text", changed(["presets", 0], "Default"), "preset 0 is a text"),
    ("a preset without name", changed(["presets", 0, "name"], DELETE), "preset 0: \"name\" is missing"),
    ("a preset name a list", changed(["presets", 0, "name"], []), "\"name\" is a list"),
    ("preset values a list", changed(["presets", 0, "values"], []), "\"values\" is a list"),
    ("a preset value a text", changed(["presets", 0, "values"], {"DriveAmount": "1"}),
     "\"DriveAmount\" '1' is not a finite number"),
    ("a preset value of another parameter", changed(["presets", 0, "values"], {"Nothing": 1}), "no parameter Nothing"),
    ("a preset section a number", changed(["presets", 0, "section"], 2), "\"section\" is a number"),
    ("Default not first", changed(["presets", 0, "name"], "Warm"), "preset 0 must be \"Default\""),
]


class MalformedSources(unittest.TestCase):
    def run_tool(self, source_path, output):
        return subprocess.run([sys.executable, TOOL, source_path, output, "--artwork", ARTWORK, "--fonts", FONTS],
                              capture_output=True, text=True, timeout=60)

    def expect_refused(self, result, output, says):
        lines = result.stderr.splitlines()
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertNotIn("Traceback", result.stderr)
        self.assertIn(says, lines[0])
        self.assertFalse(os.path.exists(output))

    def test_the_fixture_itself_builds(self):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "config.plist")
            result = self.run_tool(FIXTURE, output)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(os.path.getsize(output) > 0)

    def run_in_process(self, source_path, output):
        """The tool's main as its process runs it: the status it exits with, what it writes on
        standard error, and (as a traceback would show) any exception it lets out."""
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            status = qsd_config.main(["qsd_config.py", source_path, output, "--artwork", ARTWORK, "--fonts", FONTS])
        return subprocess.CompletedProcess([], status, "", stderr.getvalue())

    def test_every_malformed_source_is_one_line_and_status_1(self):
        for i, (what, text, says) in enumerate(MALFORMED):
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                source = os.path.join(folder, "source.json")
                with open(source, "wb") as f:
                    f.write(text.encode("utf-8") if what != "not UTF-8" else b"\xff\xfe{}")
                output = os.path.join(folder, "config.plist")
                # A few as processes, to see what a build sees; the rest in this one, which is quicker.
                run = self.run_tool if i % 16 == 0 else self.run_in_process
                self.expect_refused(run(source, output), output, says)
                self.assertEqual(os.listdir(folder), ["source.json"], "nothing half-written is left behind")

    def test_what_is_not_a_source_file_or_an_output_place(self):
        with tempfile.TemporaryDirectory() as folder:
            source = os.path.join(folder, "source.json")
            with open(source, "w", encoding="utf-8") as f:
                json.dump(fixture(), f)
            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)
            cases = [
                ("a missing source", os.path.join(folder, "missing.json"), os.path.join(folder, "out.plist"),
                 "No such file or directory"),
                ("a folder as source", folder, os.path.join(folder, "out.plist"), "not a regular file"),
                ("a FIFO as source", fifo, os.path.join(folder, "out.plist"), "not a regular file"),
                ("an output in a missing folder", source, os.path.join(folder, "missing", "out.plist"),
                 "No such file or directory"),
            ]
            for what, source_path, output, says in cases:
                with self.subTest(what):
                    self.expect_refused(self.run_tool(source_path, output), output, says)
            self.assertEqual(sorted(os.listdir(folder)), ["fifo", "source.json"])


# The keys an effect's table gives (its facts tool writes them), in the source's short forms.
FACT_KEYS = {"pid": "pid", "name": "name", "unit": "unit", "min": "minValue", "max": "maxValue",
             "default": "initialValue", "strings": "stringValues", "log": "logarithmic", "symbol": "unitSymbol"}


def split_fixture():
    """The labels fixture as an effect's build sees it: the authored source without the facts, and
    the facts as the facts tool writes them."""
    source, facts = fixture(), []
    for clump in source["clumps"]:
        for entry in clump["parameters"]:
            fact = {"codesafeName": entry["codename"]}
            for short, long in FACT_KEYS.items():
                if short in entry:
                    fact[long] = entry.pop(short)
            facts.append(fact)
    facts.sort(key=lambda fact: fact["pid"])
    return source, {"code": "Fixture", "parameters": facts}


class MergedFacts(unittest.TestCase):
    """A source that holds only what the editor alone knows, with the effect's table's facts."""

    def build(self, folder, source, facts):
        source_path, facts_path = os.path.join(folder, "source.json"), os.path.join(folder, "facts.json")
        output = os.path.join(folder, "config.plist")
        for path, value in ((source_path, source), (facts_path, facts)):
            with open(path, "w", encoding="utf-8") as f:
                f.write(value if isinstance(value, str) else json.dumps(value))
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            status = qsd_config.main(["qsd_config.py", source_path, output, "--artwork", ARTWORK, "--fonts", FONTS,
                                      "--facts", facts_path])
        return status, stderr.getvalue(), output

    def test_give_the_configuration_the_whole_source_gives(self):
        with tempfile.TemporaryDirectory() as folder:
            whole = os.path.join(folder, "whole.plist")
            self.assertEqual(subprocess.run([sys.executable, TOOL, FIXTURE, whole, "--artwork", ARTWORK,
                                             "--fonts", FONTS], capture_output=True).returncode, 0)
            status, err, merged = self.build(folder, *split_fixture())
            self.assertEqual(status, 0, err)
            with open(whole, "rb") as a, open(merged, "rb") as b:
                self.assertEqual(plistlib.load(a), plistlib.load(b))

    def test_a_fact_kept_twice_or_a_parameter_out_of_step_is_refused(self):
        def source_with(change):
            source, facts = split_fixture()
            change(source["clumps"], facts["parameters"])
            return source, facts
        cases = [
            ("the source repeats a range", lambda c, f: c[1]["parameters"][0].update(min=0),
             "parameter DriveAmount: \"min\" is the effect's own"),
            ("the source repeats a default in the long form", lambda c, f: c[2]["parameters"][0].update(initialValue=0),
             "parameter Trim: \"initialValue\" is the effect's own"),
            ("the source repeats the value strings", lambda c, f: c[1]["parameters"][1].update(strings=["A", "B"]),
             "\"strings\" is the effect's own"),
            ("the source names a parameter the table lacks", lambda c, f: c[2]["parameters"][0].update(codename="Gain"),
             "parameter Gain: the effect has no parameter of that codename"),
            ("the source leaves one of the table's parameters out", lambda c, f: c[2]["parameters"].clear(),
             "parameter Trim of the effect's table is in no clump"),
            ("the facts list nothing", lambda c, f: f.clear(), "the parameter facts list no parameter"),
            ("a fact without codename", lambda c, f: f[0].pop("codesafeName"), "the parameter facts are malformed"),
        ]
        for what, change, says in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                status, err, output = self.build(folder, *source_with(change))
                self.assertEqual(status, 1, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertIn(says, err)
                self.assertFalse(os.path.exists(output))

    def test_facts_that_are_not_json_name_the_facts_file(self):
        with tempfile.TemporaryDirectory() as folder:
            status, err, _ = self.build(folder, split_fixture()[0], "{")
            self.assertEqual(status, 1)
            self.assertTrue(err.startswith(os.path.join(folder, "facts.json") + ": not JSON"), err)


class LabelPlaces(unittest.TestCase):
    """The artwork tool sizes a label by the place the editor draws it in a configuration; a place
    the configuration does not have fails the run with one line naming it."""

    def test_a_place_the_configuration_lacks_is_named(self):
        config = qsd_config.build(fixture())
        cases = [
            ("a clump it lacks", "clump:9", "no clump 9"),
            ("a parameter it lacks", "parameter:Nothing", "no parameter Nothing"),
            ("a tag the clump's layout lacks", "tag:1:out", "clump Tone: tagged label out has no frame in its layout"),
            ("a tag of the power box", "tag:0:in", "clump Power: tagged label in has no frame"),
            ("a kind of place it does not know", "row:1", "is not clump:, tag: or parameter:"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            layout = os.path.join(folder, "layout.plist")
            with open(layout, "wb") as f:
                plistlib.dump(qsd_config.without_none(config), f, fmt=plistlib.FMT_BINARY)
            for what, place, says in cases:
                with self.subTest(what):
                    result = subprocess.run([ARTWORK, "labels", FONTS, folder, layout], capture_output=True,
                                            text=True, input=f"a\tparameter\tg\t{place}\tMix\n", timeout=60)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                    self.assertIn(says, result.stderr)
            # Every place of the fixture has room; without the configuration a place is no width.
            fits = subprocess.run([ARTWORK, "labels", FONTS, folder, layout], capture_output=True, text=True,
                                  input="a\tclump\tg\tclump:1\tTone\nb\tparameter\th\tparameter:DriveAmount\tDrive\n"
                                        "c\tclump\ti\ttag:1:in\tInput\nd\tclump\tj\tclump:0\tPower\n", timeout=60)
            self.assertEqual(fits.returncode, 0, fits.stderr)
            bare = subprocess.run([ARTWORK, "labels", FONTS, folder], capture_output=True, text=True,
                                  input="a\tclump\tg\tclump:1\tTone\n", timeout=60)
            self.assertEqual(bare.returncode, 1)
            self.assertIn("width \"clump:1\"", bare.stderr)


class ValueFormats(unittest.TestCase):
    def test_the_shared_table(self):
        cases = 0
        with open(FORMAT_CASES, encoding="utf-8") as f:
            for line in f.read().splitlines():
                if not line or line.startswith("#"):
                    continue
                verdict, text = line.split("\t", 1)
                with self.subTest(text):
                    self.assertEqual(qsd_config.is_value_format(text), verdict == "accept")
                cases += 1
        self.assertGreater(cases, 20)


if __name__ == "__main__":
    unittest.main()
