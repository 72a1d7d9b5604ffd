#!/usr/bin/env python3
"""Cuts a Material Icons face down to the icons the application draws.

Each icon is drawn by its name, which the face's required ligatures turn into one glyph; the
cut face keeps those ligatures, their glyphs and the letters they are spelled with, and leaves
every other glyph and table entry as it was, so the kept icons draw exactly as in the full face.
A listed name the face has no icon for is left out of it, as the full face would not draw it
either.

    cut_icon_face.py <full face> <names file> <cut face>
"""
import sys

from fontTools import subset
from fontTools.ttLib import TTFont


def ligature_glyphs(font):
    """The glyph each ligature's component sequence becomes, keyed by that sequence."""
    ligatures = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for table in lookup.SubTable:
            if table.LookupType == 7:
                table = table.ExtSubTable
            if table.LookupType != 4:
                continue
            for first, entries in table.ligatures.items():
                for entry in entries:
                    ligatures.setdefault((first, *entry.Component), entry.LigGlyph)
    return ligatures


def main(full, names_file, cut):
    with open(names_file, encoding="utf-8") as listing:
        names = [line.strip() for line in listing if line.strip() and not line.startswith("#")]
    # The face keeps its own date, so that a build cuts the same bytes each time.
    font = TTFont(full, recalcTimestamp=False)
    cmap = font.getBestCmap()
    ligatures = ligature_glyphs(font)
    keep = {".notdef"}
    if ord(" ") in cmap:
        keep.add(cmap[ord(" ")])
    for name in names:
        letters = [cmap.get(ord(char)) for char in name]
        glyph = ligatures.get(tuple(letters)) if None not in letters else None
        if glyph is not None:
            keep.update(letters)
            keep.add(glyph)

    options = subset.Options()
    # The ligatures of the kept names only: closing over the layout would keep every icon,
    # since each is spelled with the same letters.
    options.layout_closure = False
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.name_legacy = True
    options.notdef_outline = True
    options.glyph_names = True
    options.legacy_kern = True
    options.hinting = True
    options.prune_unicode_ranges = False
    options.recalc_bounds = False
    options.drop_tables = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=sorted(keep))
    subsetter.subset(font)
    font.save(cut)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
