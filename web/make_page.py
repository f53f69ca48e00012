#!/usr/bin/env python3
"""Puts the page around the built game in the build folder: index.html, the web app
manifest and its icons, and the service worker, whose cache is named after the contents
of the files it keeps, so that a new build is a new cache and the old one goes. Also a
gzip copy of each file the page downloads, for a server that sends them compressed."""
import argparse
import gzip
import hashlib
import json
import pathlib
import shutil

ap = argparse.ArgumentParser(description=__doc__)
ap.add_argument("--source", required=True, type=pathlib.Path, help="the source tree")
ap.add_argument("--out", required=True, type=pathlib.Path, help="the build folder (build-web/)")
ap.add_argument("--version", required=True)
a = ap.parse_args()

web, out = a.source / "web", a.out
(out / "icons").mkdir(parents=True, exist_ok=True)
shutil.copyfile(web / "index.html", out / "index.html")
shutil.copyfile(a.source / "content/icons/zephrana.png", out / "icons/zephrana-256.png")
shutil.copyfile(a.source / "content/icons/zephrana.svg", out / "icons/zephrana.svg")

manifest = {
    "name": "Zephrana",
    "short_name": "Zephrana",
    "description": "Fly a two-engine rocket, collect the astronauts, land.",
    "id": "./",
    "start_url": "./",
    "scope": "./",
    "display": "standalone",
    "orientation": "portrait",
    "background_color": "#1d2b44",
    "theme_color": "#1d2b44",
    "categories": ["games"],
    "icons": [
        {"src": "icons/zephrana-256.png", "sizes": "256x256", "type": "image/png", "purpose": "any"},
        {"src": "icons/zephrana.svg", "sizes": "any", "type": "image/svg+xml", "purpose": "any"},
    ],
}
(out / "manifest.webmanifest").write_text(json.dumps(manifest, indent=2) + "\n")

kept = ["index.html", "zephrana.js", "zephrana.wasm", "zephrana.data", "zephrana.worker.js",
        "manifest.webmanifest", "icons/zephrana-256.png", "icons/zephrana.svg"]
kept = [f for f in kept if (out / f).exists()]
digest = hashlib.sha256(a.version.encode())
for f in kept:
    digest.update(f.encode() + b"\0" + (out / f).read_bytes())
version = a.version + "-" + digest.hexdigest()[:12]
sw = (web / "sw.js").read_text()
sw = sw.replace("@VERSION@", version).replace("@FILES@", json.dumps(kept))
(out / "sw.js").write_text(sw)

for f in kept + ["sw.js"]:
    if f.endswith((".png",)):
        continue
    data = (out / f).read_bytes()
    (out / (f + ".gz")).write_bytes(gzip.compress(data, 9, mtime=0))
print(f"web page: {out}/index.html (cache {version})")
