#!/usr/bin/env python3
"""Soak: many headless levels at random levels, seeds, frame times and input (the pilot,
or random sticks and buttons), in parallel and bounded in time; then one long run whose
memory is watched. Reports crashes, hangs, non-zero exits and memory growth, each with
the command that repeats it, and exits 1 if there was any.

  tools/soak.py                          # 200 runs or 10 minutes, whichever ends first
  tools/soak.py --runs 30 --minutes 1    # the short one the test command runs
  tools/soak.py --binary build-asan/zephrana --jobs 4
"""
import argparse
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Display rates the game must fly the same at, and a few stalls.
FRAME_TIMES = [1 / 30, 1 / 60, 1 / 75, 1 / 90, 1 / 120, 1 / 144, 0.05, 0.1]


def random_script(rng, seconds):
    """Random sticks and buttons: a change every 0.05 to 1.5 s of run time."""
    lines = ["# soak input"]
    t = 0.0
    while t < seconds:
        name = rng.choice(["Horizontal", "Vertical", "Horizontal2", "Vertical2", "Fire1", "Fire2"])
        if name.startswith("Fire"):
            value = rng.choice(["0", "1", "1"])
        else:
            value = "%.3f" % rng.uniform(-1, 1)
        lines.append("%.3f %s %s" % (t, name, value))
        t += rng.uniform(0.05, 1.5)
    return "\n".join(lines) + "\n"


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def child_env():
    """A sanitizer build holds freed memory back (its quarantine, 256 MiB) and would look
    as if it grew; keep that small so the growth measured is the game's. Leaks still end
    the run with a non-zero exit."""
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "quarantine_size_mb=8:detect_leaks=1")
    return env


class Soak:
    def __init__(self, args):
        self.args = args
        self.env = child_env()
        self.work = tempfile.mkdtemp(prefix="zeph-soak-")
        self.lock = threading.Lock()
        self.results = []
        self.deadline = time.monotonic() + args.minutes * 60

    def one(self, index):
        if time.monotonic() > self.deadline:
            return None
        rng = random.Random(self.args.seed * 1000003 + index)
        level = rng.choice([0, 1, 1, 2, 3, 4, 5, 6, 7, 8, rng.randint(9, self.args.max_level)])
        seed = rng.randrange(2 ** 64)
        dt = rng.choice(FRAME_TIMES)
        profile = os.path.join(self.work, "p%d" % index)
        os.makedirs(profile)
        cmd = [self.args.binary, "--headless", "--level", str(level), "--seed", str(seed),
               "--frame-dt", repr(dt), "--profile", profile, "--report", "-"]
        if rng.random() < 0.5:
            cmd += ["--pilot", "--until", "gameover", "--seconds", "240"]
            driver = "pilot"
        else:
            seconds = rng.uniform(5, 60)
            script = os.path.join(self.work, "s%d.txt" % index)
            with open(script, "w") as f:
                f.write(random_script(rng, seconds))
            cmd += ["--script", script, "--seconds", "%.3f" % seconds]
            driver = "script"
        start = time.monotonic()
        try:
            proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=self.env)
        except OSError as e:
            r = {"cmd": cmd, "driver": driver, "level": level, "dt": dt, "wall": 0, "status": "not started",
                 "hung": False, "stderr": str(e)}
            with self.lock:
                self.results.append(r)
            return r
        try:
            out, err = proc.communicate(timeout=self.args.timeout)
            hung = False
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            hung = True
        wall = time.monotonic() - start
        r = {"cmd": cmd, "driver": driver, "level": level, "dt": dt, "wall": wall, "status": proc.returncode,
             "hung": hung, "stderr": err[-2000:]}
        if not hung and proc.returncode == 0:
            try:
                report = json.loads(out)
                r["outcome"] = report.get("outcome", "?")
                r["gameTime"] = report.get("gameTime", 0)
            except ValueError:
                r["status"] = "bad report"
        shutil.rmtree(profile, ignore_errors=True)
        with self.lock:
            self.results.append(r)
        return r

    def long_run(self):
        """One long pilot run, game after game; its memory is sampled as it plays."""
        profile = os.path.join(self.work, "long")
        os.makedirs(profile)
        cmd = [self.args.binary, "--headless", "--pilot", "--level", "3", "--seed", str(self.args.seed),
               "--seconds", str(self.args.long_seconds), "--profile", profile, "--report", "-"]
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env)
        samples = []
        start = time.monotonic()
        out = ""
        while True:
            try:
                out, _ = proc.communicate(timeout=0.2)
                break
            except subprocess.TimeoutExpired:
                kib = rss_kib(proc.pid)
                if kib:
                    samples.append((time.monotonic() - start, kib))
                if time.monotonic() - start > self.args.timeout * 4:
                    proc.kill()
                    proc.communicate()
                    return {"cmd": cmd, "hung": True, "samples": samples}
        games = None
        try:
            games = json.loads(out).get("gamesPlayed")
        except ValueError:
            pass
        return {"cmd": cmd, "hung": False, "status": proc.returncode, "samples": samples,
                "wall": time.monotonic() - start, "games": games}

    def run(self):
        a = self.args
        print("soak: %s, up to %d runs in %.1f min on %d jobs, seed %d" % (a.binary, a.runs, a.minutes, a.jobs, a.seed))
        with ThreadPoolExecutor(a.jobs) as ex:
            list(ex.map(self.one, range(a.runs)))
        long = self.long_run() if a.long_seconds > 0 else None
        shutil.rmtree(self.work, ignore_errors=True)
        return self.summary(long)

    def summary(self, long):
        rs = self.results
        bad = []
        for r in rs:
            if r["hung"]:
                bad.append(("hang", r))
            elif isinstance(r["status"], int) and r["status"] < 0:
                bad.append(("crash (signal %d)" % -r["status"], r))
            elif r["status"] != 0:
                bad.append(("exit %s" % r["status"], r))
        outcomes = {}
        for r in rs:
            if "outcome" in r:
                key = "%s %s" % (r["driver"], r["outcome"])
                outcomes[key] = outcomes.get(key, 0) + 1
        game = sum(r.get("gameTime", 0) for r in rs)
        walls = sorted(r["wall"] for r in rs) or [0]
        print("soak: %d runs, %.0f s of game time, longest run %.1f s; %d failed" % (len(rs), game, walls[-1], len(bad)))
        print("soak: outcomes " + ", ".join("%s %d" % kv for kv in sorted(outcomes.items())))
        for what, r in bad:
            print("soak: %s: %s" % (what, " ".join(r["cmd"])))
            if r.get("stderr"):
                print("      " + r["stderr"].strip().splitlines()[-1][:300])
        ok = not bad
        if long:
            s = long["samples"]
            if long["hung"] or long.get("status") != 0 or len(s) < 4:
                print("soak: long run failed (%s): %s" % ("hang" if long["hung"] else "exit %s" % long.get("status"),
                                                          " ".join(long["cmd"])))
                ok = ok and len(s) >= 4 and not long["hung"] and long.get("status") == 0
            else:
                # Growth: the last quarter's memory against the second quarter's (past start-up).
                q = len(s) // 4
                early = max(k for _, k in s[q:2 * q])
                late = max(k for _, k in s[3 * q:])
                growth = late - early
                print("soak: long run: %s s of game time (%s games) in %.1f s; memory %.1f MiB after start-up, "
                      "%.1f MiB at the end (%+.1f MiB)" % (self.args.long_seconds, long.get("games"), long["wall"],
                                                          early / 1024, late / 1024, growth / 1024))
                if growth > max(16 * 1024, early * 0.25):
                    print("soak: memory grows: " + " ".join(long["cmd"]))
                    ok = False
        print("soak: " + ("ok" if ok else "FAILED"))
        return 0 if ok else 1


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--binary", default=os.path.join(ROOT, "build", "zephrana"))
    p.add_argument("--runs", type=int, default=200, help="at most this many levels (default 200)")
    p.add_argument("--minutes", type=float, default=10, help="start no run after this (default 10)")
    p.add_argument("--jobs", type=int, default=max(1, min(4, (os.cpu_count() or 2))))
    p.add_argument("--seed", type=int, default=int(time.time()) % 100000, help="repeats a soak (default: the clock)")
    p.add_argument("--max-level", type=int, default=40, help="highest level drawn now and then (default 40)")
    p.add_argument("--timeout", type=float, default=120, help="wall seconds before a run counts as hung")
    p.add_argument("--long-seconds", type=float, default=3600,
                   help="game seconds of the memory-watched pilot run (0: none; default 3600)")
    a = p.parse_args()
    a.binary = os.path.abspath(a.binary)
    if not os.access(a.binary, os.X_OK):
        print("soak: no executable at %s (build first)" % a.binary, file=sys.stderr)
        return 2
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    return Soak(a).run()


if __name__ == "__main__":
    sys.exit(main())
