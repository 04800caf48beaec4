#!/usr/bin/python3
"""Writes the page's TrueType fonts into public/fonts/ from the npm font packages.

The packages ship WOFF2 files split by character subset; each face becomes one TrueType file,
its subsets merged where the font tools can merge them (static fonts). Files that are newer
than their sources are kept, so a rebuild costs nothing.
"""
import os
import shutil
import sys
from concurrent.futures import ProcessPoolExecutor

from fontTools.merge import Merger, Options
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.path.join(ROOT, "node_modules")
OUT = os.path.join(ROOT, "public", "fonts")

ZEN = "@fontsource/zen-kaku-gothic-antique"
FRAUNCES = "@fontsource-variable/fraunces"
ZEN_SUBSETS = ["japanese", "latin", "latin-ext", "cyrillic"]
ZEN_WEIGHTS = {"Light": 300, "Regular": 400, "Medium": 500, "Bold": 700, "Black": 900}

# Variable fonts cannot be merged by the font tools, so Fraunces keeps its Latin subset.
FACES = [
    (
        f"Zen_Kaku_Gothic_Antique/ZenKakuGothicAntique-{name}.ttf",
        [f"{ZEN}/files/zen-kaku-gothic-antique-{subset}-{weight}-normal.woff2" for subset in ZEN_SUBSETS],
    )
    for name, weight in ZEN_WEIGHTS.items()
] + [
    ("Fraunces/Fraunces-VariableFont_SOFT,WONK,opsz,wght.ttf", [f"{FRAUNCES}/files/fraunces-latin-full-normal.woff2"]),
    ("Fraunces/Fraunces-Italic-VariableFont_SOFT,WONK,opsz,wght.ttf", [f"{FRAUNCES}/files/fraunces-latin-full-italic.woff2"]),
]

LICENCES = [
    ("Zen_Kaku_Gothic_Antique/OFL.txt", f"{ZEN}/LICENSE"),
    ("Fraunces/OFL.txt", f"{FRAUNCES}/LICENSE"),
]


def up_to_date(target, sources):
    if not os.path.exists(target):
        return False
    newest = max(os.path.getmtime(path) for path in sources + [os.path.abspath(__file__)])
    return os.path.getmtime(target) >= newest


def write_atomically(target, write):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    partial = target + ".partial"
    write(partial)
    os.replace(partial, target)


def make_face(job):
    key, packaged = job
    target = os.path.join(OUT, key)
    sources = [os.path.join(MODULES, path) for path in packaged]
    if up_to_date(target, sources):
        return key, False
    if len(sources) == 1:
        font = TTFont(sources[0])
    else:
        font = Merger(Options(drop_tables=[])).merge(sources)
    font.flavor = None
    write_atomically(target, font.save)
    return key, True


def main():
    missing = [path for _, packaged in FACES for path in packaged if not os.path.exists(os.path.join(MODULES, path))]
    missing += [path for _, path in LICENCES if not os.path.exists(os.path.join(MODULES, path))]
    if missing:
        sys.exit("make-fonts: missing font package files (run npm ci): " + ", ".join(missing))
    for key, packaged in LICENCES:
        source = os.path.join(MODULES, packaged)
        target = os.path.join(OUT, key)
        if not up_to_date(target, [source]):
            write_atomically(target, lambda partial: shutil.copyfile(source, partial))
    with ProcessPoolExecutor() as pool:
        made = [key for key, fresh in pool.map(make_face, FACES) if fresh]
    print(f"make-fonts: {len(made)} of {len(FACES)} fonts written to public/fonts")


if __name__ == "__main__":
    main()
