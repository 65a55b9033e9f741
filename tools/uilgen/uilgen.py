#!/usr/bin/env python3
"""The landscape skin ("uil/", 320 x 240) drawn from the portrait one ("ui/", 240 x 320).

Three uses:

  uilgen.py skin <data folder>
      Writes <data>/uil/ from <data>/ui/: every screen description and its theme files with
      each place and size stretched to the wider, lower screen (x and widths by 4/3, y and
      heights by 3/4; in scripts too, where a layer is moved or sized by numbers), row heights
      and font sizes by 3/4, and the imports taken from "uil/".
      The result is shipped data: run it again after changing a portrait screen.

  uilgen.py check <data folder>
      Lists the files of <data>/uil/ that differ from what "skin" would write (a portrait
      screen changed since), and fails when there are any.

  uilgen.py pictures <program folder>
      At build time: the portrait pictures of <program>/ui/ and its theme folders, scaled the
      same way into <program>/uil/ (a 96 x 32 button becomes 128 x 24), so that a button
      without a size of its own fills the place the portrait one had. Sprite sheets (a
      picture with its ".spr"), the logo and the running track's marks keep their size: their
      icons are not stretched.

"skin" and "pictures" write only what changed, so a build that runs them again touches
nothing.
"""

import os
import re
import struct
import sys

SX = (4, 3)  # x and widths
SY = (3, 4)  # y, heights, row heights and font sizes

# The attributes that hold a place or a size, by the axis they belong to.
X_ATTRS = ("X", "W", "PADDINGLEFT", "PADDINGRIGHT")
Y_ATTRS = ("Y", "H", "VIEW_TOP", "VIEW_BOTTOM", "ROWHEIGHT", "BASELINEINROW", "FONTSIZE")


def scale(n, ratio):
    num, den = ratio
    # Round half away from zero: -1 stays -1 and 2 becomes 2 on either axis.
    v = abs(n) * num * 2 + den
    v //= den * 2
    return -v if n < 0 else v


def mask_quotes(text):
    """The tag with its quoted parts blanked, so that attribute searches skip them."""
    out = []
    quote = None
    for c in text:
        if quote:
            out.append(" " if c != quote else c)
            if c == quote:
                quote = None
        else:
            if c in "\"'":
                quote = c
            out.append(c)
    return "".join(out)


ATTR = re.compile(r"(?<![A-Za-z0-9_])([A-Z_]+)=(-?\d+)")


def transform_tag(tag):
    """One tag: X with W and Y with H move together, so that edges that met still meet."""
    masked = mask_quotes(tag)
    found = {}
    for m in ATTR.finditer(masked):
        found[m.group(1)] = (m.start(2), m.end(2), int(m.group(2)))
    values = {}
    for attrs, ratio, pos, size in ((X_ATTRS, SX, "X", "W"), (Y_ATTRS, SY, "Y", "H")):
        for name in attrs:
            if name in found:
                values[name] = scale(found[name][2], ratio)
        if pos in found and size in found:
            p, s = found[pos][2], found[size][2]
            values[size] = scale(p + s, ratio) - scale(p, ratio)
    if "FONTSIZE" in found:
        # Type stays readable: never below 7 points, and rounded up.
        n = found["FONTSIZE"][2]
        values["FONTSIZE"] = max(7, -(-n * SY[0] // SY[1]))
    out = tag
    for name, (start, end, _) in sorted(found.items(), key=lambda kv: -kv[1][0]):
        if name in values:
            out = out[:start] + str(values[name]) + out[end:]
    return out


# A comment line "; landscape: NAME=VALUE ..." before a tag gives those attributes of the next
# tag the values the landscape screen needs where stretching would not do: a place below a
# picture that keeps its size (a sprite sheet's), a panel moved aside on the lower screen.
LANDSCAPE_NOTE = re.compile(r";\s*landscape:((?:\s+[A-Z_]+=-?\d+)+)\s*$")


def apply_landscape_note(tag, note):
    values = dict((name, value) for name, value in
                  re.findall(r"([A-Z_]+)=(-?\d+)", note))
    masked = mask_quotes(tag)
    for m in sorted(ATTR.finditer(masked), key=lambda m: -m.start(2)):
        if m.group(1) in values:
            tag = tag[:m.start(2)] + values[m.group(1)] + tag[m.end(2):]
    return tag


def transform_text(text):
    """A whole .ui file: tags transformed, scripts and comments kept, imports from uil/."""
    out = []
    i = 0
    n = len(text)
    at_line_start = True
    note = None
    while i < n:
        c = text[i]
        if at_line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if at_line_start and c == ";":
            end = text.find("\n", i)
            end = n if end < 0 else end + 1
            line = text[i:end]
            m = LANDSCAPE_NOTE.match(line.rstrip("\n"))
            if m:
                note = m.group(1)
            out.append(line.replace("240 x 320", "320 x 240"))
            i = end
            continue
        at_line_start = False
        if c == "<":
            # A script's body is kept as it stands up to its end tag.
            m = re.match(r"<SCRIPT\b", text[i:], re.I)
            end = find_tag_end(text, i)
            tag = text[i:end]
            if m:
                out.append(tag)
            else:
                tag = transform_tag(tag)
                if note:
                    tag = apply_landscape_note(tag, note)
                    note = None
                out.append(tag)
            i = end
            if m:
                close = re.search(r"</SCRIPT\s*>", text[i:], re.I)
                stop = n if not close else i + close.end()
                out.append(transform_script(text[i:stop]))
                i = stop
            continue
        if text.startswith("import", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(re.sub(r'"ui/', '"uil/', text[i:end]))
            i = end
            continue
        out.append(c)
        if c == "\n":
            at_line_start = True
        i += 1
    return "".join(out)


def transform_script(body):
    """A script's body as it stands, but a layer's new place or size (".POS x y", ".SIZE w h"
    with plain numbers) and a widget's on one axis (".X n", ".W n", ".Y n", ".H n") stretched
    like a tag's."""
    def stretch(m):
        a, b = int(m.group(3)), int(m.group(4))
        return "%s.%s %d %d" % (m.group(1), m.group(2), scale(a, SX), scale(b, SY))
    body = re.sub(r"(\w+)\.(POS|SIZE) (\d+) (\d+)\b", stretch, body)

    def axis(m):
        ratio = SX if m.group(2) in ("X", "W") else SY
        return "%s.%s %d" % (m.group(1), m.group(2), scale(int(m.group(3)), ratio))
    # A widget's place or size on one axis (".X 86", ".H 20").
    return re.sub(r"(\w+)\.(X|Y|W|H) (-?\d+)\b", axis, body)


def find_tag_end(text, start):
    quote = None
    for j in range(start + 1, len(text)):
        c = text[j]
        if quote:
            if c == quote:
                quote = None
        elif c in "\"'":
            quote = c
        elif c == ">":
            return j + 1
    return len(text)


HEADER = ("; Made by tools/uilgen/uilgen.py from the portrait file of the same name in ui/:\n"
          "; change that one and run the tool again.\n")


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def landscape_name(name):
    return name.replace("_240_320", "_320_240")


def landscape_skin(data):
    """The files of <data>/uil/ as the portrait ones make them: path and bytes."""
    source = os.path.join(data, "ui")
    target = os.path.join(data, "uil")
    for folder, _, files in os.walk(source):
        rel = os.path.relpath(folder, source)
        for name in sorted(files):
            if not name.endswith(".ui"):
                continue
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            body = HEADER + transform_text(text)
            yield os.path.normpath(os.path.join(target, rel, landscape_name(name))), \
                body.encode("utf-8")


def make_skin(data):
    for path, body in landscape_skin(data):
        write_if_changed(path, body)


def check_skin(data):
    stale = []
    for path, body in landscape_skin(data):
        try:
            with open(path, "rb") as f:
                same = f.read() == body
        except OSError:
            same = False
        if not same:
            stale.append(path)
    for path in stale:
        sys.stderr.write("%s is not what its portrait file makes: run "
                         "tools/uilgen/uilgen.py skin data\n" % path)
    return 1 if stale else 0


# ---- Pictures ------------------------------------------------------------------------------

# Marks drawn round (the running track's) keep their shape as the logo does.
KEEP_SIZE = {"logo.bmp", "trackstate.bmp"}


def read_bmp(data):
    """A 24-bit bottom-up BMP as rows of (r, g, b) tuples, top row first."""
    if data[:2] != b"BM":
        return None
    offset = struct.unpack_from("<I", data, 10)[0]
    w, h = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    if bits != 24 or w <= 0 or h == 0:
        return None
    stride = (w * 3 + 3) & ~3
    rows = []
    for y in range(abs(h)):
        row_at = offset + (abs(h) - 1 - y if h > 0 else y) * stride
        rows.append(data[row_at:row_at + w * 3])
    return w, rows


def write_bmp(w, rows):
    h = len(rows)
    stride = (w * 3 + 3) & ~3
    pad = b"\0" * (stride - w * 3)
    body = b"".join(row + pad for row in reversed(rows))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + body


def scale_bmp(data):
    pic = read_bmp(data)
    if not pic:
        return data
    w, rows = pic
    h = len(rows)
    nw = max(1, scale(w, SX))
    nh = max(1, scale(h, SY))
    out = []
    for y in range(nh):
        src = rows[y * h // nh]
        out.append(b"".join(src[(x * w // nw) * 3:(x * w // nw) * 3 + 3] for x in range(nw)))
    return write_bmp(nw, out)


def make_pictures(program):
    source = os.path.join(program, "ui")
    target = os.path.join(program, "uil")
    for folder, _, files in os.walk(source):
        rel = os.path.relpath(folder, source)
        names = set(files)
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if ext.lower() not in (".bmp", ".spr"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            sheet = ext.lower() == ".spr" or stem + ".spr" in names
            if ext.lower() == ".bmp" and not sheet and name not in KEEP_SIZE:
                data = scale_bmp(data)
            write_if_changed(os.path.join(target, rel, name), data)


def main(argv):
    if len(argv) == 3 and argv[1] == "skin":
        make_skin(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check_skin(argv[2])
    if len(argv) == 3 and argv[1] == "pictures":
        make_pictures(argv[2])
        return 0
    sys.stderr.write("usage: uilgen.py skin|check <data folder> | pictures <program folder>\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
