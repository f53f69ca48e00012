#!/usr/bin/env python3
"""Figures of the game in a browser (not a test: it prints, and asserts nothing):
  - the download, file by file, as sent (gzip) and as built;
  - the time from navigation to the first level frame, on loopback, in a new profile each;
  - the pilot over a range of seeds in the page and on the desktop (--desktop): outcome,
    frames, and the game's own work a frame (the page's frame callback minus drawing,
    against the desktop's headless run of the same flight).
Usage: bench/web/web_bench.py [--root build-web] [--desktop build/zephrana] [--seeds 1-5]"""
import argparse
import gzip
import json
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests/web"))
sys.path.insert(0, str(ROOT / "tools"))
import cdp  # noqa: E402
import web_serve  # noqa: E402

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}


def sizes(root):
    files = ["index.html", "zephrana.js", "zephrana.worker.js", "zephrana.wasm", "zephrana.data",
             "manifest.webmanifest", "sw.js", "icons/zephrana-256.png"]
    total_raw = total_sent = 0
    print("download (as sent / as built):")
    for f in files:
        p = root / f
        if not p.exists():
            continue
        raw = p.stat().st_size
        gz = root / (f + ".gz")
        sent = gz.stat().st_size if gz.exists() else raw
        total_raw += raw
        total_sent += sent
        print(f"  {f:24} {sent / 1e6:7.2f} MB / {raw / 1e6:7.2f} MB")
    print(f"  {'all':24} {total_sent / 1e6:7.2f} MB / {total_raw / 1e6:7.2f} MB")
    data = root / "zephrana.data"
    if data.exists():
        # The pack by kind of content: what the fonts, sounds and the rest weigh compressed.
        js = (root / "zephrana.js").read_text()
        start = js.index('loadPackage({"files":') + len("loadPackage(")
        meta, _ = json.JSONDecoder().raw_decode(js[start:])
        blob = data.read_bytes()
        kinds = {}
        for f in meta["files"]:
            kind = f["filename"].split("/")[2]
            kinds.setdefault(kind, bytearray()).extend(blob[f["start"]:f["end"]])
        print("  content pack by folder (gzip):")
        for kind, b in sorted(kinds.items(), key=lambda kv: -len(kv[1])):
            print(f"    {kind:14} {len(gzip.compress(bytes(b), 9)) / 1e6:6.2f} MB")


def page(browser, context=None):
    p = browser.new_page(context)
    p.send("Emulation.setDeviceMetricsOverride", PHONE)
    p.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    return p


def first_frames(browser, base, n):
    times = []
    for _ in range(n):
        context = browser.send("Target.createBrowserContext")["browserContextId"]
        try:
            p = page(browser, context)
            p.navigate(base + "?nosw")
            p.wait_for("window.zephrana && zephrana.page && zephrana.page.levelShownAt", 60, "the level")
            times.append(p.eval("zephrana.page.levelShownAt") / 1000)
        finally:
            browser.send("Target.disposeBrowserContext", {"browserContextId": context})
    print("first level frame after navigation, new profile each: " + ", ".join(f"{t:.2f} s" for t in times))


def pilot(browser, base, seeds, desktop):
    print("pilot (seed: page outcome, frames, the game's work a frame | desktop headless outcome, frames, work a frame):")
    same = 0
    won = {"page": 0, "desktop": 0}
    for seed in seeds:
        flight = f"?nosw&pilot&seed={seed}&until=gameover&report&frame-dt=0.016666666666666666"

        context = browser.send("Target.createBrowserContext")["browserContextId"]
        p = browser.new_page(context)
        p.send("Emulation.setDeviceMetricsOverride", dict(PHONE, deviceScaleFactor=1))
        origin = base.rstrip("/")

        def run(query):
            # The saves go before each run (a won level would change the next run's level);
            # the browser's compiled code stays in its cache.
            p.send("Storage.clearDataForOrigin", {"origin": origin, "storageTypes": "indexeddb"})
            p.navigate(base + query)
            p.wait_for("window.zephrana && zephrana.report", 600, "the report")
            return p.eval("zephrana.report"), p.eval("zephrana.now().web")

        # The first visit runs the browser's quickly compiled code until the optimised
        # code is ready; later visits start with the optimised code from its cache.
        h1, hweb1 = run(flight + "&headless")
        r, web = run(flight)
        h, hweb = run(flight + "&headless")
        browser.send("Target.disposeBrowserContext", {"browserContextId": context})
        frames = max(r["frames"], 1)
        first_ms = hweb1["advanceMs"] / max(h1["frames"], 1)
        page_ms = hweb["advanceMs"] / max(h["frames"], 1)
        line = (f"  {seed:3}: {r['outcome']:8} {r['frames']:6} headless {page_ms:6.3f} ms (first visit {first_ms:.3f}), "
                f"in the picture {web['advanceMs'] / frames:.3f} ms + drawing {web['drawMs'] / frames:.3f} ms")
        won["page"] += r["outcome"] == "won"
        if desktop:
            with tempfile.TemporaryDirectory() as prof:
                out = subprocess.run([desktop, "--headless", "--pilot", "--seed", str(seed), "--until", "gameover",
                                      "--report", "-", "--profile", prof], capture_output=True, text=True, timeout=600)
            d = json.loads(out.stdout)
            desk_ms = d["realTime"] * 1000 / max(d["frames"], 1)
            same += d["frames"] == r["frames"] and d["outcome"] == r["outcome"] and \
                d["rocket"]["position"] == r["rocket"]["position"]
            won["desktop"] += d["outcome"] == "won"
            line += f" | {d['outcome']:8} {d['frames']:6} {desk_ms:6.3f} ms  ({page_ms / desk_ms:.2f} x)"
        print(line, flush=True)
    print(f"  won: page {won['page']}/{len(seeds)}" + (f", desktop {won['desktop']}/{len(seeds)}; "
          f"the same flight to the frame and the last digit of the rocket's place: {same}/{len(seeds)}" if desktop else ""))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default="build-web")
    ap.add_argument("--desktop", default=None, help="the desktop zephrana, for the pilot's comparison")
    ap.add_argument("--seeds", default="1-5", help="a range A-B of seeds (default 1-5)")
    ap.add_argument("--loads", type=int, default=3, help="page loads to time (default 3)")
    a = ap.parse_args()
    root = pathlib.Path(a.root)
    lo, _, hi = a.seeds.partition("-")
    seeds = list(range(int(lo), int(hi or lo) + 1))
    sizes(root)
    server = web_serve.start(root)
    base = f"http://127.0.0.1:{server.server_port}/"
    with cdp.Browser() as browser:
        first_frames(browser, base, a.loads)
        pilot(browser, base, seeds, a.desktop)
    server.shutdown()


if __name__ == "__main__":
    main()
