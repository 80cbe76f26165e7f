"""The icon font build: the tool's output, the copies in the view bundles and the tool's errors.

Run by CTest (IconFontBuild) with the build's paths in the environment.
"""
import contextlib
import filecmp
import glob
import io
import json
import os
import plistlib
import subprocess
import sys
import tempfile
import unittest

from fontTools.ttLib import TTFont

TOOL = os.environ["QSD_ICON_FONT_TOOL"]
SOURCE = os.environ["QSD_ICON_FONT_SOURCE"]
BUILT = os.environ["QSD_ICON_FONT"]
FONTS_DIR = os.environ["QSD_FONTS_DIR"]
TEXT_FONTS = [f for f in os.environ["QSD_TEXT_FONTS"].split(":") if f]
VIEW_RESOURCES = [d for d in os.environ["QSD_VIEW_RESOURCES"].split(":") if d]
SOURCE_DIR = os.environ["QSD_SOURCE_DIR"]

sys.path.insert(0, os.path.dirname(TOOL))
import qsd_iconfont  # noqa: E402

# The characters the editor's own views draw with the icon font.
EDITOR_ICONS = [0xE105, 0xE10F, 0xE118, 0xE10D, 0xE110, 0xE111, 0xE112, 0xE113, 0xE114, 0xE115]


def private_use(text):
    return {ord(c) for c in text if 0xE000 <= ord(c) <= 0xF8FF}


def strings_in(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for k, v in value.items():
            yield from strings_in(k)
            yield from strings_in(v)
    elif isinstance(value, (list, tuple)):
        for v in value:
            yield from strings_in(v)


class BuiltFontTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.font = TTFont(BUILT)
        cls.cmap = cls.font.getBestCmap()

    def test_the_same_source_gives_the_same_bytes(self):
        with tempfile.TemporaryDirectory() as tmp:
            first, second = os.path.join(tmp, "a.otf"), os.path.join(tmp, "b.otf")
            for path in (first, second):
                subprocess.run([sys.executable, "-B", TOOL, SOURCE, path], check=True)
            self.assertTrue(filecmp.cmp(first, second, shallow=False))
            self.assertTrue(filecmp.cmp(first, BUILT, shallow=False), "the build's font is this source's")

    def test_names_outlines_and_metrics(self):
        font, names = self.font, self.font["name"]
        self.assertIn("CFF ", font)
        self.assertEqual(font.sfntVersion, "OTTO")
        self.assertEqual(names.getDebugName(6), "QSD-Icons-Regular")
        self.assertEqual(names.getDebugName(1), "QSD Icons")
        self.assertEqual(names.getDebugName(2), "Regular")
        self.assertEqual(font["CFF "].cff.fontNames, ["QSD-Icons-Regular"])
        self.assertEqual(font.getGlyphOrder()[0], ".notdef")
        self.assertEqual(self.cmap.get(0x20), "space")
        # One line box whichever table a text engine reads; the icons stand on the baseline.
        hhea, os2 = font["hhea"], font["OS/2"]
        self.assertEqual((hhea.ascent, hhea.descent, hhea.lineGap),
                         (os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap))
        self.assertEqual((os2.usWinAscent, -os2.usWinDescent), (hhea.ascent, hhea.descent))
        self.assertEqual(hhea.ascent - hhea.descent, font["head"].unitsPerEm)
        self.assertEqual(font["head"].yMin, 0)

    def test_every_editor_icon_has_its_own_drawn_glyph(self):
        charstrings = self.font["CFF "].cff.topDictIndex[0].CharStrings
        glyphs = [self.cmap.get(c) for c in EDITOR_ICONS]
        self.assertNotIn(None, glyphs, [hex(c) for c in EDITOR_ICONS if c not in self.cmap])
        self.assertEqual(len(set(glyphs)), len(glyphs), "one glyph each")
        outlines = set()
        for name in glyphs:
            charstring = charstrings[name]
            charstring.decompile()
            self.assertIsNotNone(charstring.calcBounds(charstrings), name)
            outlines.add(tuple(charstring.program))
        self.assertEqual(len(outlines), len(glyphs), "no two glyphs drawn alike")


class ViewBundleTest(unittest.TestCase):
    def test_every_view_bundle_holds_the_icon_font_and_the_text_fonts(self):
        self.assertGreaterEqual(len(VIEW_RESOURCES), 1)
        self.assertTrue(TEXT_FONTS)
        for resources in VIEW_RESOURCES:
            for name in ["QSD-Icons-Regular.otf"] + TEXT_FONTS:
                path = os.path.join(resources, name)
                self.assertTrue(os.path.isfile(path), path)
                self.assertTrue(filecmp.cmp(path, os.path.join(FONTS_DIR, name), shallow=False), path)

    def test_every_private_use_character_of_the_configurations_is_in_the_font(self):
        cmap = TTFont(BUILT).getBestCmap()
        sources = sorted(glob.glob(os.path.join(SOURCE_DIR, "plugins", "*", "config", "*.json")))
        plists = [os.path.join(d, "config.plist") for d in VIEW_RESOURCES]
        self.assertTrue(sources)
        for path in sources + plists:
            with open(path, "rb") as f:
                data = json.load(f) if path.endswith(".json") else plistlib.load(f)
            used = set().union(*(private_use(s) for s in strings_in(data)))
            missing = sorted(f"U+{c:04X}" for c in used - set(cmap))
            self.assertFalse(missing, f"{path} uses characters the icon font lacks")


# A valid start: the font settings and the .notdef glyph.
HEADER = """family Test Icons
style Regular
postscript Test-Icons
version 1.000
em 1000
ascender 850
descender -150
glyph .notdef - 500
  rect 50 0 400 700
"""


class ToolErrorTest(unittest.TestCase):
    def run_tool(self, text):
        with tempfile.TemporaryDirectory() as tmp:
            source, output = os.path.join(tmp, "t.glyphs"), os.path.join(tmp, "t.otf")
            with open(source, "w") as f:
                f.write(text)
            errors = io.StringIO()
            with contextlib.redirect_stderr(errors):
                status = qsd_iconfont.main(["qsd_iconfont.py", source, output])
            return status, errors.getvalue(), os.path.exists(output)

    def test_a_valid_source_builds(self):
        status, errors, written = self.run_tool(HEADER + "glyph dot U+E200 1000\n  circle 500 350 100\n")
        self.assertEqual((status, errors, written), (0, "", True))

    def test_bad_sources_fail_with_one_line_naming_the_glyph(self):
        cases = [
            ("unknown command", "glyph box U+E200 1000\n  X 1 2\n", "box", "unknown path command 'X'"),
            ("missing number", "glyph box U+E200 1000\n  M 1 2\n  L 5\n", "box", "L takes 2 numbers"),
            ("not a number", "glyph box U+E200 1000\n  M 1 2\n  L 5 y\n", "box", "'y' is not a number"),
            ("line before move", "glyph box U+E200 1000\n  L 5 5\n", "box", "start the contour with M"),
            ("open contour", "glyph box U+E200 1000\n  M 0 0\n  L 500 0\n  L 500 500\n", "box", "not closed"),
            ("repeated code point", "glyph a U+E200 1000\n  rect 100 0 500 500\nglyph b U+E200 1000\n  rect 100 0 500 500\n",
             "b", "U+E200 is already used by glyph \"a\""),
            ("repeated name", "glyph a U+E200 1000\n  rect 100 0 500 500\nglyph a U+E201 1000\n", "a", "already used"),
            ("bad code point", "glyph a E200 1000\n", "a", "U+XXXX"),
            ("crossing contours", "glyph x U+E200 1000\n  rect 100 0 500 500\n  rect 300 200 500 500\n", "x", "cross"),
            ("above the line box", "glyph tall U+E200 1000\n  rect 100 0 500 900\n", "tall", "leaves the line box"),
            ("no area", "glyph flat U+E200 1000\n  M 0 0\n  L 500 0\n  Z\n", "flat", "no area"),
        ]
        for what, glyphs, glyph, message in cases:
            with self.subTest(what):
                status, errors, written = self.run_tool(HEADER + glyphs)
                self.assertEqual(status, 1)
                self.assertEqual(len(errors.strip().splitlines()), 1, errors)
                self.assertIn(f'glyph "{glyph}"', errors)
                self.assertIn(message, errors)
                self.assertFalse(written)

    def test_a_failed_command_line_run_exits_non_zero_and_keeps_the_old_font(self):
        with tempfile.TemporaryDirectory() as tmp:
            source, output = os.path.join(tmp, "t.glyphs"), os.path.join(tmp, "t.otf")
            with open(source, "w") as f:
                f.write(HEADER + "glyph box U+E200 1000\n  M 0 0\n  Q 1 2\n")
            with open(output, "wb") as f:
                f.write(b"old")
            run = subprocess.run([sys.executable, "-B", TOOL, source, output], capture_output=True, text=True)
            self.assertNotEqual(run.returncode, 0)
            self.assertRegex(run.stderr, r'^qsd-iconfont: .*t\.glyphs: line 12: glyph "box": Q takes 4 numbers, not 2\n$')
            with open(output, "rb") as f:
                self.assertEqual(f.read(), b"old")
            self.assertEqual(os.listdir(tmp).count("t.otf"), 1)
            self.assertEqual(len(os.listdir(tmp)), 2, "no temporary file left behind")


if __name__ == "__main__":
    unittest.main()
