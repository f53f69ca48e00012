#!/usr/bin/env python3
"""The game's page in a real browser: headless Chromium driven over the DevTools protocol
(tests/web/cdp.py), against build-web/ served on loopback by tools/web_serve.py.

On a phone-sized page (390 x 844 CSS pixels at three device pixels each, touch on) it
checks, in order:
  load      the page reaches the level, and draws it;
  pilot     the built-in pilot (?pilot&seed=N&until=gameover&report) plays the level to its
            end, and the page gives the same report fields as the desktop's --report;
  reload    a reload keeps the level and the score (the profile on IndexedDB);
  touch     two touch points move both sticks, two more hold both fire buttons, and the
            rocket climbs; the keyboard aims as on the desktop;
  hidden    a hidden tab pauses the game, which goes on from there when it is shown;
  language  a browser in Japanese gets the game in Japanese (the settings screen);
  offline   with the network gone, the service worker's copy still starts the game;
  update    a new build on the same address replaces the old one's cached files cleanly;
  plainhost on a host that sends no isolation headers, the service worker gives them;
  loading   a game server that does not answer keeps the Loading screen, which says so;
  server    with ?backend=URL the page logs in to a real zephrana-server through the
            browser's fetch (given --server; served from the page's own origin).
Screenshots of each step go to --shots. Exit status 0 when all pass, 1 otherwise."""
import argparse
import json
import pathlib
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent.parent / "tools"))
import cdp  # noqa: E402
import web_serve  # noqa: E402

PHONE = {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True}
FRAME_DT = "0.016666666666666666"

# The controls' places on the 1080 x 1920 reference screen (engine/device/touch_controls.cpp).
STICK_INSET, STICK_LIFT, STICK_RADIUS = 240, 330, 160
BUTTON_INSET, BUTTON_LIFT = 300, 690


def controls(width, height):
    """CSS-pixel centres of the sticks and buttons on a page of this CSS size."""
    s = min(width / 1080, height / 1920)
    return {
        "stick": [(STICK_INSET * s, height - STICK_LIFT * s), (width - STICK_INSET * s, height - STICK_LIFT * s)],
        "button": [(BUTTON_INSET * s, height - BUTTON_LIFT * s), (width - BUTTON_INSET * s, height - BUTTON_LIFT * s)],
        "radius": STICK_RADIUS * s,
    }


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def phone_page(browser, context=None):
    page = browser.new_page(context)
    page.send("Emulation.setDeviceMetricsOverride", PHONE)
    page.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
    return page


def open_level(page, url, timeout=90):
    page.navigate(url)
    page.wait_for("window.zephrana && zephrana.state === 'failed' ? 'failed' : "
                  "window.zephrana && zephrana.page && zephrana.page.scene === 'Level1' && zephrana.page.frames > 0",
                  timeout, "the level")
    if page.eval("zephrana.state") == "failed":
        raise Failure("the page failed: " + str(page.eval("zephrana.page.error")))


def wait_saved(page, timeout=30):
    """Asks for a write-back of the profile and waits until none is under way."""
    n = page.eval("zephrana.page.saves")
    page.eval("Module.zephPage.saveProfile()")
    page.wait_for(f"zephrana.page.saves > {n} && !zephrana.page.saving", timeout, "the profile's write-back")


def desktop_report(binary, seed):
    with tempfile.TemporaryDirectory() as profile:
        out = subprocess.run([binary, "--headless", "--pilot", "--seed", str(seed), "--until", "gameover",
                              "--report", "-", "--profile", profile],
                             capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        raise Failure(f"the desktop pilot run failed ({out.returncode}): {out.stderr[-500:]}")
    return json.loads(out.stdout)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default="build-web", help="the built page (default build-web)")
    ap.add_argument("--shots", default=None, help="folder for the screenshots (default: a temporary one)")
    ap.add_argument("--seed", type=int, default=1, help="the pilot's seed (default 1)")
    ap.add_argument("--desktop", default=None,
                    help="the desktop zephrana: its --report of the same pilot run is compared")
    ap.add_argument("--server", default=None, help="zephrana-server, for the step that plays against one")
    a = ap.parse_args()
    shots = pathlib.Path(a.shots or tempfile.mkdtemp(prefix="zeph-web-shots-"))
    shots.mkdir(parents=True, exist_ok=True)
    for old in shots.glob("*-failed.png"):
        old.unlink()
    if not (pathlib.Path(a.root) / "index.html").is_file():
        sys.exit(f"web test: no {a.root}/index.html (tools/web.sh builds it)")

    server = web_serve.start(a.root)
    base = f"http://127.0.0.1:{server.server_port}/"
    failures = []
    started = time.monotonic()
    with cdp.Browser() as browser:
        page = phone_page(browser)

        def step(name, fn):
            t0 = time.monotonic()
            try:
                fn()
                print(f"web test: {name}: ok ({time.monotonic() - t0:.1f} s)", flush=True)
            except (Failure, cdp.CdpError) as e:
                failures.append(name)
                print(f"web test: {name}: FAILED: {e}", flush=True)
                try:
                    print(page.console_text()[-2000:])
                    page.screenshot(shots / f"{name}-failed.png")
                except Exception:
                    pass

        def load():
            open_level(page, base)
            shown = page.eval("zephrana.page.levelShownAt")
            check(shown, "the page never said it showed the level")
            print(f"web test: first level frame {shown / 1000:.2f} s after navigation", flush=True)
            page.browser.pump(1)
            state = page.eval("zephrana.now()")
            check(state["scene"] == "Level1", f"scene {state['scene']}")
            check(page.eval("self.crossOriginIsolated"), "the page is not cross-origin isolated")
            page.screenshot(shots / "level.png")

        pilot_end = {}

        def pilot():
            # At one device pixel per CSS pixel: the flight is the same, the drawing cheaper.
            page.send("Emulation.setDeviceMetricsOverride", dict(PHONE, deviceScaleFactor=1))
            page.navigate(base + f"?pilot&seed={a.seed}&until=gameover&report&frame-dt={FRAME_DT}")
            page.wait_for("window.zephrana && (zephrana.report || zephrana.state === 'failed')", 300, "the pilot's report")
            report = page.eval("zephrana.report")
            check(report, "the page failed: " + str(page.eval("zephrana.page.error")))
            fields = ["outcome", "level", "levelScore", "totalScore", "frames", "gameTime", "physicsSteps", "scene",
                      "loginState", "pilot"]
            print("web test: pilot report: " + json.dumps({k: report.get(k) for k in fields}), flush=True)
            check(report.get("outcome"), "the report has no outcome")
            page.screenshot(shots / "pilot-end.png")
            if a.desktop:
                desk = desktop_report(a.desktop, a.seed)
                print("web test: desktop report: " + json.dumps({k: desk.get(k) for k in fields}), flush=True)
                check(sorted(report) == sorted(desk),
                      f"the report fields differ: page only {sorted(set(report) - set(desk))}, "
                      f"desktop only {sorted(set(desk) - set(report))}")
                check(report["outcome"] == desk["outcome"],
                      f"the pilot's outcome differs: page {report['outcome']}, desktop {desk['outcome']}")
            pilot_end.update(report)
            wait_saved(page)
            page.send("Emulation.setDeviceMetricsOverride", PHONE)

        def reload():
            check(pilot_end, "no pilot run to reload after")
            # The page opened again without the pilot, then reloaded as a person would.
            for how, go in (("opened again", lambda: page.navigate(base)), ("reloaded", page.reload)):
                go()
                page.wait_for("window.zephrana && zephrana.page && zephrana.page.scene === 'Level1' && "
                              "zephrana.now() && zephrana.now().loginState === 'dataApplied'", 90, "the level")
                state = page.eval("zephrana.now()")
                print(f"web test: {how}: level {state['level']}, total score {state['totalScore']} (the pilot "
                      f"ended at level {pilot_end['level']}, total score {pilot_end['totalScore']})", flush=True)
                check(state["level"] == pilot_end["level"], f"{how}, the level was not kept")
                check(state["totalScore"] == pilot_end["totalScore"], f"{how}, the score was not kept")

        def touch():
            # A level with no lesson over it: the one after the pilot's (or level 1 afresh).
            if not page.eval("zephrana.page && zephrana.page.scene === 'Level1'"):
                open_level(page, base + "?level=1")
            page.wait_for("zephrana.now().panels.indexOf('levelTextUi') >= 0 || zephrana.now().frames > 90", 30)
            c = controls(PHONE["width"], PHONE["height"])
            (lx, ly), (rx, ry) = c["stick"]
            reach = c["radius"] * 0.8
            start = page.eval("zephrana.now()")["rocket"]["position"]
            silent_before = not page.eval("zephrana.now()")["web"]["sound"]
            # Both thumbs on the sticks, drawn out to the side and down.
            page.touch("touchStart", [(lx, ly, 1), (rx, ry, 2)])
            for k in range(1, 9):
                f = k / 8
                page.touch("touchMove", [(lx - reach * 0.5 * f, ly + reach * f, 1), (rx + reach * 0.5 * f, ry + reach * f, 2)])
                page.browser.pump(0.02)
            page.browser.pump(0.3)
            held = page.eval("zephrana.now()")["input"]
            # A browser keeps a page silent until it is touched: the sound starts at the first touch.
            sound = page.eval("zephrana.now()")["web"]["sound"]
            print(f"web test: sound before the first touch: {not silent_before}, after: {sound}", flush=True)
            check(sound, "no sound after the first touch")
            page.screenshot(shots / "thumbs.png")
            print(f"web test: sticks held: {json.dumps(held)}", flush=True)
            check(held["Horizontal"] < -0.1 and held["Vertical"] < -0.2, "the left stick did not move")
            check(held["Horizontal2"] > 0.1 and held["Vertical2"] < -0.2, "the right stick did not move")
            page.touch("touchEnd", [])
            page.browser.pump(0.3)
            # Both thumbs on the fire buttons.
            (bx1, by1), (bx2, by2) = c["button"]
            page.touch("touchStart", [(bx1, by1, 3), (bx2, by2, 4)])
            page.browser.pump(0.15)
            firing = page.eval("zephrana.now()")
            check(firing["input"]["Fire1"] and firing["input"]["Fire2"], f"the buttons are not held: {firing['input']}")
            highest = start[1]
            for _ in range(12):
                page.browser.pump(0.1)
                highest = max(highest, page.eval("zephrana.now()")["rocket"]["position"][1])
            page.screenshot(shots / "firing.png")
            page.touch("touchEnd", [])
            after = page.eval("zephrana.now()")
            print(f"web test: the rocket rose from {start[1]:.2f} to {highest:.2f}; fuel "
                  f"{after['tanks']['fuelL']}/{after['tanks']['maxFuelL']}, "
                  f"{after['tanks']['fuelR']}/{after['tanks']['maxFuelR']}", flush=True)
            check(after["tanks"]["fuelL"] < after["tanks"]["maxFuelL"], "the left engine never fired")
            check(after["tanks"]["fuelR"] < after["tanks"]["maxFuelR"], "the right engine never fired")
            check(highest > start[1] + 0.5, "the rocket did not climb")
            # The keyboard as on the desktop: A aims the left engine left, Up the right one up.
            keys = (("a", "KeyA", 65), ("ArrowUp", "ArrowUp", 38))
            for key, code, vk in keys:
                page.send("Input.dispatchKeyEvent", {"type": "keyDown", "key": key, "code": code,
                                                     "windowsVirtualKeyCode": vk})
            page.browser.pump(0.2)
            keyed = page.eval("zephrana.now()")["input"]
            for key, code, vk in keys:
                page.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                                     "windowsVirtualKeyCode": vk})
            check(keyed["Horizontal"] == -1 and keyed["Vertical2"] == 1, f"the keys did not aim: {keyed}")

        def hidden():
            if not page.eval("zephrana.page && zephrana.page.scene === 'Level1'"):
                open_level(page, base + "?level=1")
            other = browser.new_page()
            try:
                before = page.eval("zephrana.now().gameTime")
                browser.send("Target.activateTarget", {"targetId": other.target})
                page.wait_for("document.hidden", 10, "the tab hidden")
                t0 = page.eval("zephrana.now().gameTime")
                browser.pump(1.5)
                t1 = page.eval("zephrana.now().gameTime")
                check(t1 == t0, f"the game ran on in a hidden tab: {t0} -> {t1}")
                shown = time.monotonic()
                browser.send("Target.activateTarget", {"targetId": page.target})
                page.wait_for("!document.hidden && zephrana.now().gameTime > " + repr(t1), 10, "the game again")
                t2 = page.eval("zephrana.now().gameTime")
                elapsed = time.monotonic() - shown
                print(f"web test: hidden tab: game time {before:.3f} -> {t0:.3f}, held for 1.5 s, then {t2:.3f} "
                      f"{elapsed:.2f} s after it was shown", flush=True)
                # The time hidden is no game time: the game gains at most the time since.
                check(t2 - t1 <= elapsed + 0.05, f"the game jumped {t2 - t1:.3f} s on coming back")
            finally:
                browser.send("Target.closeTarget", {"targetId": other.target})

        def language():
            # A fresh profile (a browser context of its own) in a Japanese browser.
            context = browser.send("Target.createBrowserContext")["browserContextId"]
            jp = phone_page(browser, context)
            try:
                jp.send("Emulation.setLocaleOverride", {"locale": "ja-JP"})
                jp.send("Network.enable")
                jp.send("Network.setUserAgentOverride", {"userAgent": jp.eval("navigator.userAgent"),
                                                         "acceptLanguage": "ja-JP,ja"})
                jp.navigate(base)
                jp.wait_for("window.zephrana && zephrana.page && zephrana.page.scene === 'Level1' && "
                            "zephrana.now() && zephrana.now().loginState === 'dataApplied'", 90, "the level")
                locale = jp.eval("zephrana.now()")["locale"]
                print(f"web test: navigator.languages {jp.eval('navigator.languages')}, game locale {locale}", flush=True)
                check(locale["current"] == "Japanese", f"the game speaks {locale['current']}")
                # The menu button, top right of the reference screen (1030, 60 of 1080 x 1920).
                s = min(PHONE["width"] / 1080, PHONE["height"] / 1920)
                jp.touch("touchStart", [(PHONE["width"] - 50 * s * 1.0, 60 * s, 1)])
                jp.browser.pump(0.1)
                jp.touch("touchEnd", [])
                jp.wait_for("zephrana.now().panels.indexOf('settingsUI') >= 0", 10, "the settings screen")
                texts = jp.eval("zephrana.now().texts")
                print(f"web test: settings in Japanese: {texts.get('soundText')} / {texts.get('musicText')}", flush=True)
                check(re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", texts.get("soundText", "")),
                      "the settings are not in Japanese")
                jp.screenshot(shots / "japanese-settings.png")
            finally:
                browser.send("Target.disposeBrowserContext", {"browserContextId": context})

        def offline():
            page.wait_for("navigator.serviceWorker.ready.then(r => !!r.active)", 60, "the service worker")
            names = page.eval("caches.keys()")
            check(any(n.startswith("zephrana-") for n in names), f"no cache of the game's files: {names}")
            page.wait_for("caches.keys().then(k => k.find(n => n.startsWith('zephrana-')))"
                          ".then(n => n ? caches.open(n).then(c => c.keys()).then(r => r.length >= 6) : false)",
                          60, "the cached files")
            page.send("Network.enable")
            page.send("Network.emulateNetworkConditions", {"offline": True, "latency": 0, "downloadThroughput": -1,
                                                           "uploadThroughput": -1})
            try:
                open_level(page, base + "?level=1")
                check(page.eval("self.crossOriginIsolated"), "the offline copy is not cross-origin isolated")
                page.screenshot(shots / "offline.png")
            finally:
                page.send("Network.emulateNetworkConditions", {"offline": False, "latency": 0,
                                                               "downloadThroughput": -1, "uploadThroughput": -1})

        def update():
            # The build as it is, then a "new build": the page marked, the worker's cache renamed.
            page.navigate(base)
            page.wait_for("navigator.serviceWorker.controller && zephrana.page && zephrana.page.scene === 'Level1'",
                          60, "the page under its service worker")
            old_names = page.eval("caches.keys()")
            with tempfile.TemporaryDirectory() as newer:
                new_root = pathlib.Path(newer) / "web"
                shutil.copytree(a.root, new_root, ignore=shutil.ignore_patterns("test-shots", "*.gz", "CMakeFiles"))
                index = new_root / "index.html"
                index.write_text(index.read_text().replace("<title>Zephrana</title>",
                                                           "<title>Zephrana</title><meta name=\"build\" content=\"newer\">"))
                sw = new_root / "sw.js"
                sw.write_text(re.sub(r"const CACHE = '([^']*)';", r"const CACHE = '\1-newer';", sw.read_text()))
                server.roots[0] = new_root.resolve()
                try:
                    # The browser looks for a new worker at each load; the one after it runs the new build.
                    page.reload()
                    page.wait_for("caches.keys().then(k => k.length === 1 && k[0].endsWith('-newer'))", 60,
                                  "the new build's cache alone")
                    page.reload()
                    page.wait_for("zephrana.page && zephrana.page.scene === 'Level1'", 60, "the level of the new build")
                    marked = page.eval("!!document.querySelector('meta[name=build][content=newer]')")
                    names = page.eval("caches.keys()")
                    print(f"web test: update: caches {old_names} -> {names}; the new page is served: {marked}",
                          flush=True)
                    check(marked, "the old build's page is still served")
                finally:
                    server.roots[0] = pathlib.Path(a.root).resolve()
            # Back to the build under test for the steps after.
            page.reload()
            page.wait_for("caches.keys().then(k => k.length === 1 && !k[0].endsWith('-newer'))", 60, "the build again")

        def plainhost():
            plain = web_serve.start(a.root, isolation=False)
            try:
                page.navigate(f"http://127.0.0.1:{plain.server_port}/")
                page.wait_for("window.zephrana && zephrana.page && zephrana.page.scene === 'Level1'", 90,
                              "the level on a plain host")
                check(page.eval("self.crossOriginIsolated"), "not isolated on a plain host")
            finally:
                plain.shutdown()

        def loading():
            # A port nobody listens on.
            with socket.socket() as sock:
                sock.bind(("127.0.0.1", 0))
                dead = sock.getsockname()[1]
            page.navigate(base + f"?backend=http://127.0.0.1:{dead}")
            page.wait_for("zephrana.page && zephrana.page.frames >= 60", 60, "a second of the Loading scene")
            state = page.eval("zephrana.now()")
            print(f"web test: unreachable server: scene {state['scene']}, login {state.get('loginState')}", flush=True)
            check(state["scene"] == "Loading", f"left the Loading scene for {state['scene']}")
            page.screenshot(shots / "loading.png")

        def game_server():
            with tempfile.TemporaryDirectory() as data:
                proc = subprocess.Popen([a.server, "--listen", "127.0.0.1:0", "--db", f"{data}/server.sqlite",
                                         "--no-access-log"], stderr=subprocess.PIPE, text=True)
                try:
                    line = proc.stderr.readline()
                    m = re.search(r"listening on (\S+)", line)
                    check(m, f"the server did not start: {line}")
                    api_server = web_serve.start(a.root, api=f"http://{m.group(1)}")
                    try:
                        own = f"http://127.0.0.1:{api_server.server_port}/"
                        page.navigate(own + f"?backend={own}")
                        page.wait_for("zephrana.now() && zephrana.now().loginState === 'dataApplied'", 60,
                                      "the login on the server")
                        state = page.eval("zephrana.now()")
                        print(f"web test: on the server: login {state['loginState']}, player {state.get('userID')}",
                              flush=True)
                        check(state["scene"] == "Level1", f"scene {state['scene']}")
                        # The server got an identifier of its own, not the one of the embedded saves.
                        files = page.eval("Module.FS.readdir('/profile')")
                        print(f"web test: the profile holds {sorted(f for f in files if f not in ('.', '..'))}", flush=True)
                        check(any(f.startswith("device-id-http") for f in files), "no identifier of the server's own")
                    finally:
                        api_server.shutdown()
                finally:
                    proc.terminate()
                    proc.wait(timeout=20)

        step("load", load)
        step("pilot", pilot)
        step("reload", reload)
        step("touch", touch)
        step("hidden", hidden)
        step("language", language)
        step("offline", offline)
        step("update", update)
        step("plainhost", plainhost)
        step("loading", loading)
        if a.server:
            step("server", game_server)
    server.shutdown()
    print(f"web test: screenshots in {shots}; {time.monotonic() - started:.0f} s in all", flush=True)
    if failures:
        print("web test: FAILED: " + ", ".join(failures))
        return 1
    print("web test: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
