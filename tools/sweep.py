#!/usr/bin/env python3
"""Mutation sweep: the shipped content, a player's profile and the records saved in it,
each changed in one place (a number pushed past its range, a list made deep or long, a
text emptied, a file turned into a folder, a named pipe, a device or a link loop), run
headless with a timeout, best in the sanitizer build. Every run must end in one of:

  exit 0   the game plays on (a profile's broken file is set aside or left alone)
  exit 2   a bad setting (backend.json), the message naming the file
  exit 3   a content error, the message naming the file by its full path
  exit 1   the save database will not open, the message naming it

and nothing the player owns may be lost: the saves and the preferences that were there
are there after the run, the saves still a database with the player in it. Prints a table
(cases, crashes, hangs, wrong exits, lost data), each fault with the command and the
change that repeat it, and exits 1 if there was any.

  tools/sweep.py                                      # 2000 cases or 20 minutes
  tools/sweep.py --cases 40 --minutes 1               # the short one the test command runs
  tools/sweep.py --binary build-asan/zephrana --jobs 4 --seed 7
  tools/sweep.py --only content --cases 500
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTENT = os.path.join(ROOT, "content")
# Copied for each case, so that a case may break them; the other folders are linked.
COPIED = ["project.json", "scenes", "templates", "services"]

# Numbers a damaged or hostile file holds.
NUMBERS = [1e39, -1e39, 1e300, -1e300, 1e38, 1e-45, -1e-45, 0, -1, 0.5, 2147483647, 2147483648, -2147483649,
           9223372036854775807, 18446744073709551615, 1e20, -1e20, 21474832, 1000, 33, 32, 65]
TEXTS = ["", " ", "../../etc/passwd", "x" * 5000, "Nope", "\u00e9\u30c6", "/dev/zero", "#ff", "null"]


def deep(depth, inner):
    """`inner` inside `depth` lists, as JSON text."""
    return "[" * depth + inner + "]" * depth


class Placeholder:
    """A value written into the tree as raw text (too deep for Python's own writer)."""
    counter = 0

    def __init__(self, text):
        Placeholder.counter += 1
        self.key = "\u0001sweep%d\u0001" % Placeholder.counter
        self.text = text


def dump(tree, raws):
    text = json.dumps(tree, indent=1, allow_nan=False)
    for key, raw in raws.items():
        text = text.replace(json.dumps(key), raw)
    return text


def nodes(tree, rng=None):
    """(parent, key, value) for every value in the tree, without recursion. Given `rng`,
    a third of the time only the file's own settings (the first two levels): a level file
    has thousands of values, a few of them at the top."""
    out = []
    shallow = rng is not None and rng.random() < 0.33
    todo = [(None, None, tree, 0)]
    while todo:
        parent, key, v, depth = todo.pop()
        if parent is not None and not (shallow and depth > 2):
            out.append((parent, key, v))
        if isinstance(v, dict):
            todo.extend((v, k, x, depth + 1) for k, x in v.items() if not str(k).startswith("//"))
        elif isinstance(v, list):
            todo.extend((v, i, x, depth + 1) for i, x in enumerate(v))
    return out


def mutate_value(rng, v):
    """A replacement for `v`, and a few words for the table. May give a Placeholder."""
    choice = rng.random()
    if isinstance(v, bool):
        return rng.choice([0, "true", None, [True]]), "bool"
    if isinstance(v, (int, float)):
        if choice < 0.75:
            n = rng.choice(NUMBERS)
            return n, "number %r" % n
        if choice < 0.85:
            return Placeholder(deep(rng.choice([100, 5000, 30000]), "1")), "number nested deep"
        return rng.choice(["1", None, [v], {}]), "number retyped"
    if isinstance(v, str):
        if choice < 0.6:
            t = rng.choice(TEXTS)
            return t, "text %r" % t[:20]
        if choice < 0.8:
            return Placeholder(deep(rng.choice([100, 30000]), json.dumps(v))), "text nested deep"
        return rng.choice([1, None, [v], {"x": v}]), "text retyped"
    if isinstance(v, list):
        if v and all(isinstance(x, dict) and "type" in x for x in v) and choice < 0.3:
            # A list of components: one more, a collider whose outline zigzags across itself.
            n = rng.choice([5, 300, 1000])
            outline = [[(0.2 if i % 2 else -0.2), i * 0.001] for i in range(n)]
            return v + [{"type": "PolygonCollider2D", "points": outline}], "a collider of %d crossing corners" % n
        if choice < 0.2 and v:
            return v[:-1], "list shortened"
        if choice < 0.4:
            return v + [rng.choice([1, 1e39, None, "x", [1, 2]])], "list lengthened"
        if choice < 0.55:
            item = v[0] if v else 1
            return [item] * rng.choice([1000, 20000]), "list made long"
        if choice < 0.75:
            inner = rng.choice(["null", "1", json.dumps(v)])
            return Placeholder(deep(rng.choice([65, 300, 30000]), inner)), "list nested deep"
        if choice < 0.9:
            # A zigzag outline of many corners that crosses itself.
            n = rng.choice([5, 300, 1000])
            return [[(0.2 if i % 2 else -0.2), i * 0.001] for i in range(n)], "outline of %d crossing corners" % n
        return rng.choice([None, {}, 1, "x"]), "list retyped"
    if isinstance(v, dict):
        if choice < 0.35 and v:
            k = rng.choice(sorted(v))
            w = dict(v)
            del w[k]
            return w, "key %r removed" % k
        if choice < 0.55:
            w = dict(v)
            w["unknownKey"] = 1
            return w, "unknown key added"
        if choice < 0.75:
            return Placeholder(deep(30000, "{}")), "object nested deep"
        return rng.choice([None, [], 1, "x"]), "object retyped"
    # null
    return rng.choice([1e39, [None], deep(1, "null"), "x"]), "null retyped"


def replace_file(rng, path, kinds=("folder", "pipe", "device", "loop", "empty", "garbage", "cut")):
    """Puts something odd in place of the file at `path`; returns what."""
    kind = rng.choice(kinds)
    text = b""
    if os.path.isfile(path):
        with open(path, "rb") as f:
            text = f.read()
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)
    if kind == "folder":
        os.makedirs(path)
    elif kind == "file":
        with open(path, "w") as f:
            f.write("{}")
    elif kind == "pipe":
        os.mkfifo(path)
    elif kind == "device":
        os.symlink("/dev/zero", path)
    elif kind == "loop":
        os.symlink(path, path)
    elif kind == "empty":
        open(path, "wb").close()
    elif kind == "garbage":
        with open(path, "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(rng.choice([10, 5000]))))
    elif kind == "cut":
        with open(path, "wb") as f:
            f.write(text[: len(text) // 2])
    return kind


def child_env():
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=1:quarantine_size_mb=16")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1:abort_on_error=1")
    env.pop("DISPLAY", None)
    return env


SANITIZER = re.compile(r"ERROR: (Address|Leak|Thread|Memory)Sanitizer|runtime error:|Assertion .* failed|stack-overflow")


class Sweep:
    def __init__(self, args):
        self.args = args
        self.env = child_env()
        self.work = tempfile.mkdtemp(prefix="zeph-sweep-")
        self.lock = threading.Lock()
        self.results = []
        self.deadline = time.monotonic() + args.minutes * 60
        self.saved = None  # a profile with a player and saved records, made once

    # ---- what a case starts from ----

    def content_copy(self, where):
        os.makedirs(where)
        for name in os.listdir(CONTENT):
            src = os.path.join(CONTENT, name)
            dst = os.path.join(where, name)
            if name in COPIED:
                if os.path.isdir(src):
                    shutil.copytree(src, dst)
                else:
                    shutil.copy(src, dst)
            else:
                os.symlink(src, dst)
        return where

    def run_game(self, cmd, timeout):
        start = time.monotonic()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env,
                                start_new_session=True)
        try:
            _, err = proc.communicate(timeout=timeout)
            hung = False
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            _, err = proc.communicate()
            hung = True
        return proc.returncode, hung, err.decode("utf-8", "replace"), time.monotonic() - start

    def saved_profile(self):
        """A profile where a player has logged in, flown and had records saved."""
        with self.lock:
            if self.saved is None:
                p = os.path.join(self.work, "saved")
                os.makedirs(p)
                cmd = [self.args.binary, "--headless", "--pilot", "--until", "gameover", "--seconds", "120",
                       "--profile", p, "--seed", "1"]
                status, hung, err, _ = self.run_game(cmd, self.args.timeout * 3)
                if status != 0 or hung:
                    raise SystemExit("sweep: cannot make a profile to start from: %s\n%s" % (" ".join(cmd), err[-500:]))
                self.saved = p
        return self.saved

    # ---- the cases ----

    def content_case(self, rng, case):
        root = self.content_copy(os.path.join(case["dir"], "content"))
        files = ["project.json", "services/ads.json", "services/review.json", "scenes/Level1.json"]
        if not case["level1"]:
            files.append("scenes/Loading.json")  # a run started in the level never reads it
        files += ["templates/" + t for t in sorted(os.listdir(os.path.join(root, "templates")))]
        rel = rng.choice(files)
        path = os.path.join(root, rel)
        case["file"] = path
        r = rng.random()
        if r < 0.04:
            rel = rng.choice(["scenes", "templates", "services", "localization", "sounds", "sprites", "fonts"])
            path = case["file"] = os.path.join(root, rel)
            case["change"] = "folder %s made a %s" % (rel, replace_file(rng, path, ("file", "pipe", "device", "loop",
                                                                                    "empty")))
        elif r < 0.1:
            case["change"] = "%s made a %s" % (rel, replace_file(rng, path))
        else:
            with open(path) as f:
                tree = json.load(f)
            parent, key, value = rng.choice(nodes(tree, rng))
            new, what = mutate_value(rng, value)
            raws = {}
            if isinstance(new, Placeholder):
                raws[new.key] = new.text
                new = new.key
            parent[key] = new
            with open(path, "w") as f:
                f.write(dump(tree, raws))
            case["change"] = "%s at %s: %s" % (rel, key if isinstance(key, str) else "[%d]" % key, what)
            case["huge"] = isinstance(new, float) and abs(new) >= 1e39 and not isinstance(value, bool)
        case["content"] = root
        return []

    def profile_case(self, rng, case):
        p = os.path.join(case["dir"], "profile")
        shutil.copytree(self.saved_profile(), p, symlinks=True)
        name = rng.choice(["prefs.json", "backend.json", "device-id", "zephrana.log", "analytics.jsonl", "backend.sqlite"])
        path = os.path.join(p, name)
        case["file"] = path
        if name in ("prefs.json", "backend.json") and rng.random() < 0.6:
            tree = {"backend": "embedded", "titleId": "zephrana"} if name == "backend.json" else json.load(open(path))
            parent, key, value = rng.choice(nodes(tree)) if tree else (tree, "x", 1)
            new, what = mutate_value(rng, value)
            raws = {}
            if isinstance(new, Placeholder):
                raws[new.key] = new.text
                new = new.key
            parent[key] = new
            with open(path, "w") as f:
                f.write(dump(tree, raws))
            case["change"] = "%s at %s: %s" % (name, key, what)
        elif name == "device-id" and rng.random() < 0.5:
            with open(path, "w") as f:
                f.write(rng.choice(["", "short", "x" * 100000, "id with spaces and more", "\0" * 20]))
            case["change"] = "device-id rewritten"
        else:
            case["change"] = "%s made a %s" % (name, replace_file(rng, path))
        case["profile"] = p
        return [n for n in ("backend.sqlite", "prefs.json") if n != name]

    def record_case(self, rng, case):
        p = os.path.join(case["dir"], "profile")
        shutil.copytree(self.saved_profile(), p, symlinks=True)
        db = os.path.join(p, "backend.sqlite")
        con = sqlite3.connect(db)
        rows = con.execute("SELECT player_id, key, value FROM user_data").fetchall()
        stats = con.execute("SELECT title_id, name, player_id FROM statistics").fetchall()
        if stats and (not rows or rng.random() < 0.25):
            t, n, pid = rng.choice(stats)
            v = rng.choice([2147483647, -2147483648, 9223372036854775807, -1, 0])
            con.execute("UPDATE statistics SET value=? WHERE title_id=? AND name=? AND player_id=?", (v, t, n, pid))
            case["change"] = "statistic %s set to %d" % (n, v)
        else:
            pid, key, value = rng.choice(rows)
            try:
                tree = json.loads(value)
            except ValueError:
                tree = None
            raws = {}
            if isinstance(tree, (dict, list)) and tree and rng.random() < 0.85:
                parent, k, v = rng.choice(nodes(tree))
                new, what = mutate_value(rng, v)
                if isinstance(new, Placeholder):
                    raws[new.key] = new.text
                    new = new.key
                parent[k] = new
                text = dump(tree, raws)
                case["change"] = "record %s at %s: %s" % (key, k, what)
            else:
                text = rng.choice(["", "{", "[]", "null", deep(30000, "1")])
                case["change"] = "record %s replaced" % key
            con.execute("UPDATE user_data SET value=? WHERE player_id=? AND key=?", (text, pid, key))
        con.commit()
        con.close()
        case["file"] = db
        case["profile"] = p
        return ["backend.sqlite", "prefs.json"]

    def one(self, index):
        if time.monotonic() > self.deadline:
            return None
        rng = random.Random(self.args.seed * 1000003 + index)
        kinds = self.args.only or ["content", "content", "content", "profile", "records"]
        kind = rng.choice(kinds)
        case = {"index": index, "kind": kind, "dir": os.path.join(self.work, "c%d" % index), "level1": rng.random() < 0.3}
        os.makedirs(case["dir"])
        kept = getattr(self, kind + "_case" if kind != "records" else "record_case")(rng, case)
        profile = case.get("profile") or os.path.join(case["dir"], "profile")
        os.makedirs(profile, exist_ok=True)
        before = {}
        for name in kept:
            f = os.path.join(profile, name)
            if os.path.isfile(f):
                before[name] = players(f) if name == "backend.sqlite" else os.path.getsize(f)
        cmd = [self.args.binary, "--headless", "--profile", profile, "--seed", str(rng.randrange(1000))]
        if "content" in case:
            cmd += ["--content", case["content"]]
        # The pilot flies to the end of a game, so the sums at game over run too.
        cmd += ["--pilot", "--until", "gameover", "--seconds", str(self.args.seconds)]
        if case["level1"]:
            cmd += ["--scene", "Level1"]
        status, hung, err, wall = self.run_game(cmd, self.args.timeout)
        case.update({"cmd": cmd, "status": status, "hung": hung, "err": err, "wall": wall})
        case["verdict"] = self.judge(case, before, profile)
        if not self.args.keep or case["verdict"] == "ok":
            shutil.rmtree(case["dir"], ignore_errors=True)
        with self.lock:
            self.results.append(case)
        return case

    def judge(self, case, before, profile):
        status, err = case["status"], case["err"]
        if case["hung"]:
            return "hang"
        if status < 0 or status >= 128 or SANITIZER.search(err):
            return "crash"
        for name, was in before.items():
            f = os.path.join(profile, name)
            if not os.path.isfile(f):
                return "lost data"
            if name == "backend.sqlite" and players(f) < was:
                return "lost data"
        if status == 0:
            # No number of content fits a float at 1e39: taken, it was never checked.
            if case["kind"] == "content" and case.get("huge"):
                return "wrong exit"
            return "ok"
        line = next((l for l in err.splitlines() if l.startswith("zephrana: ")), "")
        named = case["file"] in line or ("content" in case and case["content"] + "/" in line)
        if status == 3 and case["kind"] == "content" and named:
            return "ok"
        if status == 2 and case["file"].endswith("backend.json") and named:
            return "ok"
        if status == 1 and case["file"].endswith("backend.sqlite") and "save database " + case["file"] in line:
            return "ok"
        return "wrong exit"

    # ---- the whole sweep ----

    def run(self):
        a = self.args
        print("sweep: %s, up to %d cases in %.1f min on %d jobs, seed %d" % (a.binary, a.cases, a.minutes, a.jobs, a.seed))
        try:
            with ThreadPoolExecutor(a.jobs) as ex:
                list(ex.map(self.one, range(a.cases)))
        finally:
            if not a.keep:
                shutil.rmtree(self.work, ignore_errors=True)
        return self.summary()

    def summary(self):
        rs = sorted(self.results, key=lambda r: r["index"])
        kinds = sorted({r["kind"] for r in rs})
        cols = ["crash", "hang", "wrong exit", "lost data"]
        print("sweep: %-9s %6s %6s %6s %11s %10s   exits 0/1/2/3" % ("", "cases", "crashes", "hangs", "wrong exits",
                                                                      "lost data"))
        for k in kinds + ["all"]:
            sub = [r for r in rs if k in ("all", r["kind"])]
            counts = [sum(1 for r in sub if r["verdict"] == c) for c in cols]
            exits = "/".join(str(sum(1 for r in sub if r["status"] == e and not r["hung"])) for e in (0, 1, 2, 3))
            print("sweep: %-9s %6d %6d %6d %11d %10d   %s" % (k, len(sub), counts[0], counts[1], counts[2], counts[3],
                                                                exits))
        bad = [r for r in rs if r["verdict"] != "ok"]
        for r in bad:
            print("sweep: %s (exit %s) after %s:\n       %s" % (r["verdict"], r["status"], r["change"], " ".join(r["cmd"])))
            tail = [l for l in r["err"].strip().splitlines() if l.strip()]
            hit = next((l for l in tail if SANITIZER.search(l)), tail[-1] if tail else "")
            print("       " + hit[:300])
        if bad and self.args.keep:
            print("sweep: the failed cases' folders are in %s" % self.work)
        print("sweep: " + ("ok" if not bad else "FAILED"))
        return 0 if not bad else 1


def players(db):
    """How many players a save database holds (0 if it will not open)."""
    try:
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        n = con.execute("SELECT count(*) FROM players").fetchone()[0]
        con.close()
        return n
    except sqlite3.Error:
        return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "zephrana"))
    p.add_argument("--cases", type=int, default=2000, help="at most this many cases (default 2000)")
    p.add_argument("--minutes", type=float, default=20, help="start no case after this (default 20)")
    p.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2))))
    p.add_argument("--seed", type=int, default=int(time.time()) % 100000, help="repeats a sweep (default: the clock)")
    p.add_argument("--seconds", type=float, default=20, help="game seconds of each run at most (default 20)")
    p.add_argument("--timeout", type=float, default=120, help="wall seconds before a run counts as hung (default 120)")
    p.add_argument("--only", action="append", choices=["content", "profile", "records"],
                   help="only cases of this kind (may be given more than once)")
    p.add_argument("--keep", action="store_true", help="keep the folders of the cases that failed (and say where)")
    a = p.parse_args()
    a.binary = os.path.abspath(a.binary)
    if not os.access(a.binary, os.X_OK):
        print("sweep: no executable at %s (build first)" % a.binary, file=sys.stderr)
        return 2
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    return Sweep(a).run()


if __name__ == "__main__":
    sys.exit(main())
