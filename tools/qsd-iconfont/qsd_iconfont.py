#!/usr/bin/env python3
"""Builds the editor's icon font from its readable glyph source.

    qsd_iconfont.py SOURCE.glyphs OUTPUT.otf

The source (tools/qsd-iconfont/icons.glyphs) names the font and its vertical metrics and draws
every glyph with path commands on the em square; the format is in README.md beside this file.
The output is an OpenType font with CFF outlines. The tool sets every contour's direction itself
(a contour inside an odd number of others is a hole) and refuses contours that cross or touch,
ink outside the line box, repeated names or code points and malformed commands, with one line
naming the glyph. The same source always gives the same bytes.
"""
import math
import os
import re
import sys
import tempfile

from fontTools.fontBuilder import FontBuilder
from fontTools.misc.timeTools import timestampSinceEpoch
from fontTools.pens.t2CharStringPen import T2CharStringPen

# The head table's dates are fixed (2026-01-01) so that a rebuild gives the same bytes.
FIXED_DATE = timestampSinceEpoch(1767225600)

HEADER_KEYS = {"family", "style", "postscript", "version", "manufacturer", "em", "ascender", "descender"}
NAME_RE = re.compile(r"^(\.notdef|[A-Za-z_][A-Za-z0-9._]{0,62})$")
ARITY = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "Q": 4, "A": 5, "Z": 0, "rect": 4, "circle": 3}
FLATTEN_STEPS = 12  # line pieces per curve for the nesting and crossing checks


class SourceError(Exception):
    pass


class Glyph:
    def __init__(self, name, codepoint, advance, line):
        self.name, self.codepoint, self.advance, self.line = name, codepoint, advance, line
        self.contours = []  # each: [start point, (segment kind, points...), ...], closed at the start


def fail(line, glyph, message):
    where = f'line {line}: glyph "{glyph}": ' if glyph else f"line {line}: "
    raise SourceError(where + message)


def number(text, line, glyph):
    try:
        value = float(text)
    except ValueError:
        fail(line, glyph, f"'{text}' is not a number")
    if not math.isfinite(value):
        fail(line, glyph, f"'{text}' is not a finite number")
    return value


def arc_segments(cx, cy, r, a0, a1):
    """The arc from angle a0 to a1 (degrees, counter-clockwise when a1 > a0) as cubic pieces of
    at most 90 degrees: [(c1, c2, end), ...]."""
    pieces = max(1, math.ceil(abs(a1 - a0) / 90.0))
    step = math.radians(a1 - a0) / pieces
    k = 4.0 / 3.0 * math.tan(step / 4.0)  # control distance of a circular cubic arc, radius 1
    result = []
    t = math.radians(a0)
    for _ in range(pieces):
        u = t + step
        p0 = (cx + r * math.cos(t), cy + r * math.sin(t))
        p3 = (cx + r * math.cos(u), cy + r * math.sin(u))
        c1 = (p0[0] - k * r * math.sin(t), p0[1] + k * r * math.cos(t))
        c2 = (p3[0] + k * r * math.sin(u), p3[1] - k * r * math.cos(u))
        result.append((c1, c2, p3))
        t = u
    return result


def point_on_circle(cx, cy, r, angle):
    a = math.radians(angle)
    return (cx + r * math.cos(a), cy + r * math.sin(a))


def rounded(p):
    # Whole units: CFF stores them exactly, and arcs computed in floating point land on the grid.
    return (int(round(p[0])), int(round(p[1])))


class ContourBuilder:
    """Collects the path commands of one glyph into closed contours."""

    def __init__(self, glyph):
        self.glyph = glyph
        self.current = None  # the open contour

    def point(self):
        return self.current[-1][-1] if len(self.current) > 1 else self.current[0]

    def require_open(self, command, line):
        if self.current is None:
            fail(line, self.glyph.name, f"{command} needs a current point: start the contour with M")

    def require_closed(self, command, line):
        if self.current is not None:
            fail(line, self.glyph.name, f"{command} while a contour is open: close it with Z first")

    def add(self, command, args, line):
        g = self.glyph.name
        if command == "M":
            self.require_closed("M", line)
            self.current = [rounded(args)]
        elif command in ("L", "H", "V"):
            self.require_open(command, line)
            x, y = self.point()
            p = args if command == "L" else (args[0], y) if command == "H" else (x, args[0])
            self.current.append(("L", rounded(p)))
        elif command == "C":
            self.require_open(command, line)
            self.current.append(("C", rounded(args[0:2]), rounded(args[2:4]), rounded(args[4:6])))
        elif command == "Q":
            self.require_open(command, line)
            p0, q, p = self.point(), args[0:2], args[2:4]
            c1 = (p0[0] + 2 / 3 * (q[0] - p0[0]), p0[1] + 2 / 3 * (q[1] - p0[1]))
            c2 = (p[0] + 2 / 3 * (q[0] - p[0]), p[1] + 2 / 3 * (q[1] - p[1]))
            self.current.append(("C", rounded(c1), rounded(c2), rounded(p)))
        elif command == "A":
            cx, cy, r, a0, a1 = args
            if r <= 0 or a0 == a1:
                fail(line, g, "A needs a positive radius and two different angles")
            start = rounded(point_on_circle(cx, cy, r, a0))
            if self.current is None:
                self.current = [start]
            elif self.point() != start:
                self.current.append(("L", start))
            for c1, c2, p in arc_segments(cx, cy, r, a0, a1):
                self.current.append(("C", rounded(c1), rounded(c2), rounded(p)))
        elif command == "Z":
            self.require_open("Z", line)
            self.close(line)
        elif command == "rect":
            self.require_closed("rect", line)
            x, y, w, h = args
            if w <= 0 or h <= 0:
                fail(line, g, "rect needs a positive width and height")
            self.current = [rounded((x, y))]
            for p in ((x + w, y), (x + w, y + h), (x, y + h)):
                self.current.append(("L", rounded(p)))
            self.close(line)
        elif command == "circle":
            self.require_closed("circle", line)
            cx, cy, r = args
            if r <= 0:
                fail(line, g, "circle needs a positive radius")
            self.current = [rounded((cx + r, cy))]
            for c1, c2, p in arc_segments(cx, cy, r, 0, 360):
                self.current.append(("C", rounded(c1), rounded(c2), rounded(p)))
            self.close(line)

    def close(self, line):
        contour = self.current
        end = contour[-1][-1] if len(contour) > 1 else contour[0]
        if end != contour[0]:
            contour.append(("L", contour[0]))
        # A drawn contour encloses something: at least two segments besides a closing return.
        if len(contour) < 3:
            fail(line, self.glyph.name, "a contour needs at least two segments before Z")
        self.glyph.contours.append(contour)
        self.current = None

    def finish(self, line):
        if self.current is not None:
            fail(line, self.glyph.name, "the last contour is not closed (Z)")


def parse_codepoint(text, line, glyph):
    if text == "-":
        return None
    m = re.fullmatch(r"U\+([0-9A-Fa-f]{4,6})", text)
    if not m:
        fail(line, glyph, f"code point '{text}' is not of the form U+XXXX (or - for none)")
    value = int(m.group(1), 16)
    if value > 0x10FFFF or 0xD800 <= value <= 0xDFFF:
        fail(line, glyph, f"{text} is not a character's code point")
    return value


def parse(text):
    header, glyphs, builder = {}, [], None
    names, codepoints = {}, {}
    for number_, raw in enumerate(text.splitlines(), 1):
        words = raw.split("#", 1)[0].split()
        if not words:
            continue
        key = words[0]
        if key == "glyph":
            if builder:
                builder.finish(number_)
            if len(words) != 4:
                fail(number_, None, "expected: glyph NAME CODEPOINT ADVANCE")
            name = words[1]
            if not NAME_RE.match(name):
                fail(number_, name, "a glyph name is letters, digits, '.' and '_', at most 63 characters")
            if name in names:
                fail(number_, name, f"the name is already used on line {names[name]}")
            names[name] = number_
            codepoint = parse_codepoint(words[2], number_, name)
            if codepoint is not None:
                if codepoint in codepoints:
                    fail(number_, name, f"code point U+{codepoint:04X} is already used by glyph \"{codepoints[codepoint]}\"")
                codepoints[codepoint] = name
            advance = number(words[3], number_, name)
            if advance < 0 or advance != int(advance):
                fail(number_, name, "the advance width is a whole number of units, not negative")
            glyph = Glyph(name, codepoint, int(advance), number_)
            glyphs.append(glyph)
            builder = ContourBuilder(glyph)
        elif builder is None:
            if key not in HEADER_KEYS:
                fail(number_, None, f"unknown font setting '{key}' (one of {', '.join(sorted(HEADER_KEYS))})")
            if len(words) < 2:
                fail(number_, None, f"'{key}' needs a value")
            header[key] = " ".join(words[1:])
        else:
            if key not in ARITY:
                fail(number_, builder.glyph.name, f"unknown path command '{key}'")
            args = [number(w, number_, builder.glyph.name) for w in words[1:]]
            if len(args) != ARITY[key]:
                fail(number_, builder.glyph.name, f"{key} takes {ARITY[key]} numbers, not {len(args)}")
            builder.add(key, args, number_)
    if builder:
        builder.finish(number_)
    return header, glyphs


# Geometry of the checks: contours flattened to polygons.

def flatten(contour):
    points = [contour[0]]
    for segment in contour[1:]:
        if segment[0] == "L":
            points.append(segment[1])
        else:
            p0, (c1, c2, p3) = points[-1], segment[1:]
            for i in range(1, FLATTEN_STEPS + 1):
                t = i / FLATTEN_STEPS
                s = 1 - t
                points.append((s ** 3 * p0[0] + 3 * s * s * t * c1[0] + 3 * s * t * t * c2[0] + t ** 3 * p3[0],
                               s ** 3 * p0[1] + 3 * s * s * t * c1[1] + 3 * s * t * t * c2[1] + t ** 3 * p3[1]))
    return points


def signed_area(polygon):
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(polygon, polygon[1:] + polygon[:1])) / 2


def inside(point, polygon):
    x, y = point
    result = False
    for (x0, y0), (x1, y1) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            result = not result
    return result


def orientation(a, b, c):
    v = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0])
    return (v > 1e-9) - (v < -1e-9)


def on_segment(a, b, p):
    return min(a[0], b[0]) - 1e-9 <= p[0] <= max(a[0], b[0]) + 1e-9 and \
        min(a[1], b[1]) - 1e-9 <= p[1] <= max(a[1], b[1]) + 1e-9


def segments_meet(a, b, c, d):
    o1, o2, o3, o4 = orientation(a, b, c), orientation(a, b, d), orientation(c, d, a), orientation(c, d, b)
    if o1 != o2 and o3 != o4:
        return True
    return (o1 == 0 and on_segment(a, b, c)) or (o2 == 0 and on_segment(a, b, d)) or \
        (o3 == 0 and on_segment(c, d, a)) or (o4 == 0 and on_segment(c, d, b))


def bounds(points):
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def boxes_meet(a, b):
    return a[0] <= b[2] and b[0] <= a[2] and a[1] <= b[3] and b[1] <= a[3]


def polygons_meet(p, q):
    if not boxes_meet(bounds(p), bounds(q)):
        return False
    q_edges = [(c, d, bounds((c, d))) for c, d in zip(q, q[1:] + q[:1])]
    for a, b in zip(p, p[1:] + p[:1]):
        box = bounds((a, b))
        for c, d, edge_box in q_edges:
            if boxes_meet(box, edge_box) and segments_meet(a, b, c, d):
                return True
    return False


def reversed_contour(contour):
    start, segments, points = contour[0], contour[1:], [contour[0]] + [s[-1] for s in contour[1:]]
    result = [start]
    for i in range(len(segments) - 1, -1, -1):
        segment, begin = segments[i], points[i]
        result.append(("L", begin) if segment[0] == "L" else ("C", segment[2], segment[1], begin))
    return result


def check_and_orient(glyph, header):
    """Refuses crossing contours and ink outside the line box; turns outer contours
    counter-clockwise and holes clockwise, as CFF outlines expect."""
    polygons = [flatten(c) for c in glyph.contours]
    for i, p in enumerate(polygons):
        for j in range(i + 1, len(polygons)):
            if polygons_meet(p, polygons[j]):
                fail(glyph.line, glyph.name,
                     f"contours {i + 1} and {j + 1} cross or touch (draw overlapping shapes as one outline)")
    if polygons:
        x0, y0, x1, y1 = bounds([pt for p in polygons for pt in p])
        if y1 > header["ascender"] or y0 < header["descender"] or x0 < 0 or x1 > glyph.advance:
            fail(glyph.line, glyph.name,
                 f"ink ({x0:.0f}, {y0:.0f}) to ({x1:.0f}, {y1:.0f}) leaves the line box "
                 f"(0, {header['descender']}) to ({glyph.advance}, {header['ascender']})")
    for i, contour in enumerate(glyph.contours):
        area = signed_area(polygons[i])
        if abs(area) < 1:
            fail(glyph.line, glyph.name, f"contour {i + 1} encloses no area")
        depth = sum(inside(polygons[i][0], q) for j, q in enumerate(polygons) if j != i)
        if (area > 0) != (depth % 2 == 0):
            glyph.contours[i] = reversed_contour(contour)


def charstring(glyph):
    pen = T2CharStringPen(glyph.advance, None)
    for contour in glyph.contours:
        pen.moveTo(contour[0])
        for segment in contour[1:]:
            if segment[0] == "L":
                pen.lineTo(segment[1])
            else:
                pen.curveTo(*segment[1:])
        pen.closePath()
    return pen.getCharString()


def build(source_text):
    header, glyphs = parse(source_text)
    for key in ("family", "style", "postscript", "version", "em", "ascender", "descender"):
        if key not in header:
            fail(1, None, f"the font setting '{key}' is missing")
    for key in ("em", "ascender", "descender"):
        try:
            header[key] = int(header[key])
        except ValueError:
            fail(1, None, f"'{key}' is a whole number of units")
    if not re.fullmatch(r"[!-~]{1,63}", header["postscript"]) or any(c in header["postscript"] for c in "[](){}<>/%"):
        fail(1, None, "the PostScript name is printable ASCII without spaces or brackets, at most 63 characters")
    if not re.fullmatch(r"\d{1,4}\.\d{3}", header["version"]):
        fail(1, None, "the version is of the form 1.000")
    if not glyphs or glyphs[0].name != ".notdef":
        fail(1, None, "the first glyph must be .notdef")
    for glyph in glyphs:
        check_and_orient(glyph, header)

    em, ascender, descender = header["em"], header["ascender"], header["descender"]
    names = {"familyName": header["family"], "styleName": header["style"],
             "uniqueFontIdentifier": f"{header['version']};{header['postscript']}",
             "fullName": f"{header['family']} {header['style']}", "version": f"Version {header['version']}",
             "psName": header["postscript"]}
    if "manufacturer" in header:
        names["manufacturer"] = header["manufacturer"]

    fb = FontBuilder(em, isTTF=False)
    fb.updateHead(created=FIXED_DATE, modified=FIXED_DATE, fontRevision=float(header["version"]))
    fb.setupGlyphOrder([g.name for g in glyphs])
    fb.setupCharacterMap({g.codepoint: g.name for g in glyphs if g.codepoint is not None})
    charstrings = {g.name: charstring(g) for g in glyphs}
    fb.setupCFF(header["postscript"], {"FullName": names["fullName"], "FamilyName": header["family"],
                                       "Weight": header["style"], "version": header["version"]},
                charstrings, {})
    metrics = {}
    for g in glyphs:
        box = charstrings[g.name].calcBounds(None)
        metrics[g.name] = (g.advance, box[0] if box else 0)
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=ascender, descent=descender, lineGap=0)
    fb.setupNameTable(names)
    # The same line box whichever table a layout engine reads: typographic (flagged to be used),
    # Windows and hhea metrics all agree, with no extra line gap.
    fb.setupOS2(version=4, achVendID="QSD ", usWeightClass=400, usWidthClass=5, fsType=0,
                fsSelection=(1 << 6) | (1 << 7), sTypoAscender=ascender, sTypoDescender=descender,
                sTypoLineGap=0, usWinAscent=ascender, usWinDescent=-descender, sxHeight=ascender + descender,
                sCapHeight=ascender + descender, usDefaultChar=0, usBreakChar=32, usMaxContext=0,
                ulCodePageRange1=1, ulCodePageRange2=0)
    fb.setupPost()
    return fb.font


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    source, output = argv[1], argv[2]
    try:
        with open(source, encoding="utf-8") as f:
            font = build(f.read())
    except (OSError, UnicodeDecodeError) as error:
        print(f"qsd-iconfont: {source}: {error}", file=sys.stderr)
        return 1
    except SourceError as error:
        print(f"qsd-iconfont: {source}: {error}", file=sys.stderr)
        return 1
    # Written beside the output and renamed, so a failed run never leaves a half-written font.
    directory = os.path.dirname(os.path.abspath(output))
    os.makedirs(directory, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=directory, suffix=".otf.tmp")
    try:
        with os.fdopen(handle, "wb") as f:
            font.save(f)
        os.chmod(temporary, 0o644)
        os.replace(temporary, output)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
