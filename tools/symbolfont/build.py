# Builds the program's three symbol fonts from SVG glyphs:
#
#   fontforge -script tools/symbolfont/build.py GLYPHDIR OUTDIR
#
# GLYPHDIR/glyphs.txt lists one glyph a line: face, character, SVG file of
# GLYPHDIR and an optional clockwise rotation in degrees about the middle of
# the icon, separated by tabs ("#" starts a comment line). Each SVG holds
# filled outlines in a 1000-unit em: 800 wide, the icon between 0 and 700
# above the baseline, where it sits like a capital.
#
# Writes OUTDIR/quorvel_gross.ttf, quorvel_klein.ttf and quorvel_mini.ttf,
# each with its face name as family and font name, and prints one
# tab-separated line per face: face, glyph count (characters with a glyph),
# file. Every face also gets the blank and the digits 0 to 9 from DejaVu
# Sans, whose licence notice goes into the copyright field; no other
# character has a glyph. Timestamps come from SOURCE_DATE_EPOCH (0 when it is
# not set), so two builds give the same bytes.
#
# Exit status 0; 1 for a bad table line or SVG (the message names the line);
# 2 for a usage error or a folder or file that cannot be read or written.
import math
import os
import re
import sys

os.environ.setdefault("SOURCE_DATE_EPOCH", "0")

import fontforge  # noqa: E402
import psMat  # noqa: E402

FACES = ("quorvel_gross", "quorvel_klein", "quorvel_mini")
DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FROM_DEJAVU = " 0123456789"
ADVANCE = 800
CENTRE = (400, 350)
USAGE = "usage: fontforge -script tools/symbolfont/build.py GLYPHDIR OUTDIR\n"


def fail(status, message):
    sys.stderr.write("symbolfont: %s\n" % message)
    sys.exit(status)


def read_table(glyph_dir):
    table_path = os.path.join(glyph_dir, "glyphs.txt")
    try:
        with open(table_path, "rb") as f:
            raw = f.read()
    except OSError as e:
        fail(2, "%s: %s" % (table_path, e.strerror))
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        fail(1, "%s: not UTF-8 text" % table_path)
    glyphs = {face: [] for face in FACES}
    seen = set()
    for number, line in enumerate(text.splitlines(), 1):
        where = "glyphs.txt:%d" % number
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) not in (3, 4):
            fail(1, "%s: needs face, character, SVG file and an optional rotation, separated by tabs" % where)
        face, char, svg = fields[0], fields[1], fields[2]
        if face not in FACES:
            fail(1, "%s: %s is not one of the faces %s" % (where, face, ", ".join(FACES)))
        if len(char) != 1 or ord(char) > 0xFFFF or char in FROM_DEJAVU or not char.isprintable():
            fail(1, "%s: the character must be one printable character other than the blank and the digits" % where)
        if (face, char) in seen:
            fail(1, "%s: %s already has a glyph for %s" % (where, face, char))
        seen.add((face, char))
        if not re.fullmatch(r"[A-Za-z0-9._-]+\.svg", svg):
            fail(1, "%s: %s is not an SVG file name of the glyph folder" % (where, svg))
        rotation = 0.0
        if len(fields) == 4:
            try:
                rotation = float(fields[3])
            except ValueError:
                fail(1, "%s: rotation %s is not a number" % (where, fields[3]))
            if not math.isfinite(rotation):
                fail(1, "%s: rotation %s is not a number" % (where, fields[3]))
        glyphs[face].append((where, char, os.path.join(glyph_dir, svg), rotation))
    return glyphs


def add_svg_glyph(font, where, char, svg_path, rotation):
    try:
        with open(svg_path, "rb") as f:
            svg = f.read().decode("utf-8", "replace")
    except OSError as e:
        fail(1, "%s: %s: %s" % (where, os.path.basename(svg_path), e.strerror))
    if re.search(r"stroke(-width)?\s*[=:]\s*[\"']?(?!none)", svg):
        fail(1, "%s: %s: strokes are not taken, only filled outlines" % (where, os.path.basename(svg_path)))
    glyph = font.createChar(ord(char))
    try:
        glyph.importOutlines(svg_path)
    except (EnvironmentError, TypeError, ValueError) as e:
        fail(1, "%s: %s: cannot read the outlines: %s" % (where, os.path.basename(svg_path), e))
    if len(glyph.foreground) == 0:
        fail(1, "%s: %s: holds no outline" % (where, os.path.basename(svg_path)))
    if rotation:
        cx, cy = CENTRE
        turn = psMat.compose(psMat.translate(-cx, -cy),
                             psMat.compose(psMat.rotate(-math.radians(rotation)), psMat.translate(cx, cy)))
        glyph.transform(turn)
    glyph.removeOverlap()
    glyph.correctDirection()
    glyph.round()
    x0, y0, x1, y1 = glyph.boundingBox()
    if y0 < -1 or y1 > 701 or x0 < -1 or x1 > ADVANCE + 1:
        fail(1, "%s: %s: the icon (%g, %g)-(%g, %g) leaves the box 0..%d x 0..700"
             % (where, os.path.basename(svg_path), x0, y0, x1, y1, ADVANCE))
    glyph.width = ADVANCE


def build_face(face, entries, dejavu, out_dir):
    font = fontforge.font()
    font.encoding = "UnicodeBmp"
    font.em = 1000
    font.ascent = 800
    font.descent = 200
    font.familyname = face
    font.fontname = face
    font.fullname = face
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = ("Symbol glyphs of the Trekko project. The blank and the digits come from DejaVu Sans: "
                      + (dejavu.copyright or ""))
    for where, char, svg_path, rotation in entries:
        add_svg_glyph(font, where, char, svg_path, rotation)
    for char in FROM_DEJAVU:
        dejavu.selection.select(ord(char))
        dejavu.copy()
        font.selection.select(ord(char))
        font.paste()
    path = os.path.join(out_dir, face + ".ttf")
    try:
        font.generate(path, flags=("no-FFTM-table", "omit-instructions"))
    except EnvironmentError as e:
        fail(2, "%s: cannot write: %s" % (path, e))
    font.close()
    return len(entries) + len(FROM_DEJAVU), path


def main(argv):
    if len(argv) == 2 and argv[1] == "--help":
        sys.stdout.write(USAGE + "Builds the three symbol fonts from the SVG glyphs listed in GLYPHDIR/glyphs.txt.\n")
        return 0
    if len(argv) != 3:
        sys.stderr.write("symbolfont: needs a glyph folder and an output folder\n" + USAGE)
        return 2
    glyph_dir, out_dir = argv[1], argv[2]
    if not os.path.isdir(glyph_dir):
        fail(2, "%s: not a folder" % glyph_dir)
    if not os.path.isdir(out_dir):
        fail(2, "%s: not a folder" % out_dir)
    glyphs = read_table(glyph_dir)
    try:
        dejavu = fontforge.open(DEJAVU)
    except EnvironmentError:
        fail(2, "%s: cannot open (Debian's fonts-dejavu-core)" % DEJAVU)
    dejavu.em = 1000
    for face in FACES:
        count, path = build_face(face, glyphs[face], dejavu, out_dir)
        sys.stdout.write("%s\t%d\t%s\n" % (face, count, path))
    return 0


sys.exit(main(sys.argv))
