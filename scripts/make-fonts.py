#!/usr/bin/python3
"""Writes the page's TrueType fonts into public/fonts/ from the npm font packages.

The packages ship WOFF2 files split by character subset; each face becomes one TrueType file,
its subsets merged where the font tools can merge them (static fonts). The fonts are made again
only when the font packages or this script change, so a rebuild costs nothing.
"""
import hashlib
import json
import os
import shutil
import sys
from concurrent.futures import ProcessPoolExecutor

from fontTools.merge import Merger, Options
from fontTools.ttLib import TTFont

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MODULES = os.path.join(ROOT, "node_modules")
OUT = os.path.join(ROOT, "public", "fonts")
STAMP = os.path.join(MODULES, ".cache", "make-fonts.stamp")

ZEN = "@fontsource/zen-kaku-gothic-antique"
ZEN_SUBSETS = ["japanese", "latin", "latin-ext", "cyrillic"]
ZEN_WEIGHTS = {"Light": 300, "Regular": 400, "Medium": 500, "Bold": 700, "Black": 900}

# Variable families: folder, file stem, package, the package's name for the file's axes, and
# the axes in the file name. Variable fonts cannot be merged by the font tools, so each keeps
# its Latin subset. The page uses Fraunces; Noto Sans and Roboto are only served.
VARIABLE = [
    ("Fraunces", "Fraunces", "@fontsource-variable/fraunces", "fraunces", "full", "SOFT,WONK,opsz,wght"),
    ("Noto_Sans", "NotoSans", "@fontsource-variable/noto-sans", "noto-sans", "standard", "wdth,wght"),
    ("Roboto", "Roboto", "@fontsource-variable/roboto", "roboto", "standard", "wdth,wght"),
]


def variable_faces(folder, stem, package, name, axes, axis_names):
    return [
        (f"{folder}/{stem}{infix}-VariableFont_{axis_names}.ttf", [f"{package}/files/{name}-latin-{axes}-{style}.woff2"])
        for infix, style in (("", "normal"), ("-Italic", "italic"))
    ]


FACES = [
    (
        f"Zen_Kaku_Gothic_Antique/ZenKakuGothicAntique-{name}.ttf",
        [f"{ZEN}/files/zen-kaku-gothic-antique-{subset}-{weight}-normal.woff2" for subset in ZEN_SUBSETS],
    )
    for name, weight in ZEN_WEIGHTS.items()
] + [face for family in VARIABLE for face in variable_faces(*family)]

LICENCES = [("Zen_Kaku_Gothic_Antique/OFL.txt", f"{ZEN}/LICENSE")] + [
    (f"{folder}/OFL.txt", f"{package}/LICENSE") for folder, _, package, *_ in VARIABLE
]


def sources_stamp():
    """What the fonts are made from: the font packages' versions and this script."""
    packages = sorted({ZEN} | {package for _, _, package, *_ in VARIABLE})
    versions = {}
    for package in packages:
        with open(os.path.join(MODULES, package, "package.json"), encoding="utf-8") as manifest:
            versions[package] = json.load(manifest)["version"]
    with open(os.path.abspath(__file__), "rb") as script:
        versions["script"] = hashlib.sha256(script.read()).hexdigest()
    return json.dumps(versions, sort_keys=True)


def write_atomically(target, write):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    partial = target + ".partial"
    write(partial)
    os.replace(partial, target)


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def make_face(job):
    key, packaged = job
    target = os.path.join(OUT, key)
    sources = [os.path.join(MODULES, path) for path in packaged]
    if len(sources) == 1:
        font = TTFont(sources[0])
    else:
        font = Merger(Options(drop_tables=[])).merge(sources)
    font.flavor = None
    write_atomically(target, font.save)
    return key


def main():
    missing = [path for _, packaged in FACES for path in packaged if not os.path.exists(os.path.join(MODULES, path))]
    missing += [path for _, path in LICENCES if not os.path.exists(os.path.join(MODULES, path))]
    if missing:
        sys.exit("make-fonts: missing font package files (run npm ci): " + ", ".join(missing))
    stamp = sources_stamp()
    targets = [os.path.join(OUT, key) for key, _ in FACES + LICENCES]
    if all(os.path.exists(path) for path in targets) and os.path.exists(STAMP):
        with open(STAMP, encoding="utf-8") as current:
            if current.read() == stamp:
                print("make-fonts: fonts are up to date")
                return
    for key, packaged in LICENCES:
        source = os.path.join(MODULES, packaged)
        write_atomically(os.path.join(OUT, key), lambda partial: shutil.copyfile(source, partial))
    with ProcessPoolExecutor() as pool:
        made = list(pool.map(make_face, FACES))
    write_atomically(STAMP, lambda partial: write_text(partial, stamp))
    print(f"make-fonts: {len(made)} fonts written to public/fonts")


if __name__ == "__main__":
    main()
