#!/usr/bin/python3
"""An icon theme as real ones are laid out, and GTK's answers about it.

icon_theme.py build DIR
    Writes the theme Slate and its variant Slate-Dark into DIR: real PNG and SVG files, links to
    files, a dangling file link, and links to directories of every kind themes use (a size to
    another size, a context to another size's context, a variant's size or context to the base's,
    and a link to such a link).

icon_theme.py lookups ICONS_DIR BASE VARIANT
    Asks GTK 3's themed icon lookup, with ICONS_DIR as its only search path, for every icon name
    at sizes 16 to 256 and scales 1 and 2, in the theme BASE and in VARIANT (which inherits BASE);
    prints one line per question. A file found is named relative to its theme's directory, with
    the theme as "base", "variant" or "hicolor", so that the answers about two copies of the theme
    under other names can be compared line by line.
"""

import hashlib
import os
import struct
import sys
import zlib

SIZES = (16, 22, 24, 32, 48, 64, 96, 128, 256)
CONTEXTS = (("apps", "Applications"), ("actions", "Actions"), ("places", "Places"))

# The base theme's files, relative to its directory: the pixel size of each PNG; None for SVG.
BASE_FILES = {
    "16x16/apps/slate-viewer.png": 16,
    "16x16/apps/slate-editor.png": 16,
    "16x16/actions/slate-go.png": 16,
    "22x22/actions/slate-go.png": 22,
    "24x24/apps/slate-viewer.png": 24,
    "32x32/apps/slate-viewer.png": 32,
    "32x32/apps/slate-files.png": 32,
    "32x32/actions/slate-go.png": 32,
    "32x32@2x/apps/slate-viewer.png": 64,
    "48x48/apps/slate-viewer.png": 48,
    "48x48/apps/slate-editor.png": 48,
    "48x48/apps/slate-files.png": 48,
    "48x48/places/folder-slate.png": 48,
    "64x64/apps/slate-viewer.png": 64,
    "128x128/places/folder-slate.png": 128,
    "256x256/apps/slate-viewer.png": 256,
    "256x256/apps/slate-big.png": 256,
    "scalable/apps/slate-vector.svg": None,
}
# Links in the base theme: where each stands and its content.
BASE_LINKS = {
    # to files
    "16x16/apps/slate-editor-alt.png": "slate-editor.png",
    "48x48/apps/slate-editor-alt.png": "slate-editor.png",
    "32x32/places/folder-slate.png": "../apps/slate-files.png",
    # to nothing, in a directory that a link to a directory leads to
    "48x48/apps/slate-broken.png": "slate-gone.png",
    # to directories: a scale to another size, a context to another size's context
    "16x16@2x": "16x16",
    "24x24@2x": "48x48",
    "128x128@2x": "256x256",
    "128x128/apps": "../48x48/apps",
}
VARIANT_FILES = {
    "48x48/apps/slate-viewer.png": 48,
    "32x32/actions/slate-go.png": 32,
}
# The variant's links into its base.
VARIANT_LINKS = {
    "16x16": "../Slate/16x16",
    "16x16@2x": "../Slate/16x16@2x",  # a link to a link
    "128x128": "../Slate/128x128",
    "256x256": "../Slate/256x256",
    "32x32/apps": "../../Slate/32x32/apps",
}
NAMES = (
    "slate-viewer",
    "slate-editor",
    "slate-editor-alt",
    "slate-files",
    "folder-slate",
    "slate-go",
    "slate-big",
    "slate-vector",
    "slate-broken",
    "slate-absent",
)
# The sizes asked: every size of the theme and some between them.
ASKED_SIZES = (16, 20, 22, 24, 32, 40, 48, 64, 80, 96, 128, 192, 256)


def directories():
    """The theme's directories, as its index lists them."""
    for size in SIZES:
        for scale in (1, 2):
            for context, _ in CONTEXTS:
                yield size, scale, context
    yield None, 1, "apps"


def directory_name(size, scale, context):
    if size is None:
        return "scalable/" + context
    return "%dx%d%s/%s" % (size, size, "@2x" if scale == 2 else "", context)


def index_theme(name, inherits):
    lines = ["[Icon Theme]", "Name=" + name, "Comment=a theme laid out as real ones are",
             "Inherits=" + inherits,
             "Directories=" + ",".join(directory_name(*d) for d in directories()), ""]
    contexts = dict(CONTEXTS)
    for size, scale, context in directories():
        lines.append("[%s]" % directory_name(size, scale, context))
        if size is None:
            lines += ["Size=64", "MinSize=16", "MaxSize=512", "Type=Scalable"]
        else:
            lines += ["Size=%d" % size, "Scale=%d" % scale]
        lines += ["Context=" + contexts[context], ""]
    return "\n".join(lines)


def png(pixels, seed):
    """A real PNG of pixels x pixels, its colour taken from `seed` so that no two files are
    alike."""
    colour = hashlib.sha256(seed.encode()).digest()[:3] + b"\xff"
    raw = b"".join(b"\0" + colour * pixels for _ in range(pixels))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", pixels, pixels, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def svg(seed):
    colour = hashlib.sha256(seed.encode()).hexdigest()[:6]
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64">'
            '<rect width="64" height="64" fill="#%s"/></svg>\n' % colour).encode()


def write_theme(theme_dir, name, inherits, files, links):
    os.makedirs(theme_dir)
    with open(os.path.join(theme_dir, "index.theme"), "w") as index:
        index.write(index_theme(name, inherits))
    for path, pixels in files.items():
        full = os.path.join(theme_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        seed = name + "/" + path
        with open(full, "wb") as out:
            out.write(svg(seed) if pixels is None else png(pixels, seed))
    for path, content in links.items():
        full = os.path.join(theme_dir, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        os.symlink(content, full)


def build(icons_dir):
    write_theme(os.path.join(icons_dir, "Slate"), "Slate", "hicolor", BASE_FILES, BASE_LINKS)
    write_theme(os.path.join(icons_dir, "Slate-Dark"), "Slate Dark", "Slate", VARIANT_FILES,
                VARIANT_LINKS)


def answer(info, roles):
    """What a client gets from one lookup: the file, relative to its theme's directory, with the
    size and scale GTK gives it and a digest of what it holds. GTK's directory scan lists names
    without looking at them, so a dangling link counts as found; a client loading it gets nothing,
    and so it is "none", as no answer is."""
    filename = info.get_filename() if info is not None else None
    if filename is None or not os.path.isfile(filename):
        return "none"
    where = filename
    for prefix, role in roles.items():
        if filename.startswith(prefix):
            where = role + "/" + filename[len(prefix):]
            break
    with open(filename, "rb") as icon:
        digest = hashlib.sha256(icon.read()).hexdigest()[:12]
    return "%s %d@%d %s" % (where, info.get_base_size(), info.get_base_scale(), digest)


def lookups(icons_dir, base, variant):
    import gi

    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk

    roles = {os.path.join(icons_dir, base) + "/": "base",
             os.path.join(icons_dir, variant) + "/": "variant",
             os.path.join(icons_dir, "hicolor") + "/": "hicolor"}
    for role, theme_name in (("base", base), ("variant", variant)):
        # A theme of its own, not the default one: it needs no display and reads no settings.
        theme = Gtk.IconTheme.new()
        theme.set_search_path([icons_dir])
        theme.set_custom_theme(theme_name)
        for name in NAMES:
            for size in ASKED_SIZES:
                for scale in (1, 2):
                    asked = "%s %%s %s %d@%d:" % (role, name, size, scale)
                    print(asked % "lookup",
                          answer(theme.lookup_icon_for_scale(name, size, scale, 0), roles))
                    print(asked % "choose",
                          answer(theme.choose_icon_for_scale(["slate-absent", name], size, scale,
                                                             Gtk.IconLookupFlags.NO_SVG), roles))


def main(argv):
    if len(argv) == 3 and argv[1] == "build":
        build(argv[2])
    elif len(argv) == 5 and argv[1] == "lookups":
        lookups(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
