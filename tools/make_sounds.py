#!/usr/bin/env python3
"""Synthesises every sound of the game into content/sounds/ as 16-bit mono 22050 Hz WAV.

Run from anywhere: tools/make_sounds.py [OUTPUT_DIR]. The output is the same on every run
(one seeded generator, no clock), so the committed files only change when this script does.
Standard library only, so that a fresh machine can rebuild the sounds without installs.
"""

import math
import os
import random
import struct
import sys
import wave

RATE = 22050
TAU = 2 * math.pi

rng = random.Random(20240611)


# --- building blocks -------------------------------------------------------------------

def note_hz(semitones_from_a4):
    return 440.0 * 2 ** (semitones_from_a4 / 12.0)


NOTE_OFFSETS = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}


def hz(name):
    """'C#5' -> frequency. Sharps with '#', flats with 'b'."""
    letter, rest = name[0], name[1:]
    shift = 0
    while rest and rest[0] in "#b":
        shift += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    octave = int(rest)
    return note_hz(NOTE_OFFSETS[letter] + shift + (octave - 4) * 12)


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def mix_into(buf, samples, start, gain=1.0, wrap=False):
    """Adds `samples` into `buf` from sample index `start`; with `wrap` the tail continues
    at the beginning, which is how the music loops without a seam."""
    n = len(buf)
    for i, s in enumerate(samples):
        j = start + i
        if wrap:
            j %= n
        elif j >= n:
            break
        buf[j] += s * gain


def envelope(count, attack, release, curve=1.0):
    """Linear attack, then a decay to zero over the remaining samples shaped by `curve`."""
    a = max(1, int(attack * RATE))
    r = max(1, int(release * RATE))
    out = []
    for i in range(count):
        if i < a:
            v = i / a
        elif i >= count - r:
            v = max(0.0, (count - i) / r)
        else:
            v = 1.0
        out.append(v ** curve)
    return out


def wavetable(partials, size=2048):
    """One cycle of a tone made of (harmonic, amplitude) pairs, normalised to peak 1."""
    table = [0.0] * size
    for harmonic, amp in partials:
        for i in range(size):
            table[i] += amp * math.sin(TAU * harmonic * i / size)
    peak = max(abs(v) for v in table) or 1.0
    return [v / peak for v in table]


def play_table(table, freq, count, phase=0.0, vibrato=0.0, vib_rate=5.0):
    size = len(table)
    step = freq * size / RATE
    pos = phase * size
    out = [0.0] * count
    for i in range(count):
        out[i] = table[int(pos) % size]
        s = step
        if vibrato:
            s *= 1 + vibrato * math.sin(TAU * vib_rate * i / RATE)
        pos += s
    return out


def sine_sweep(f0, f1, seconds, curve=1.0):
    count = int(seconds * RATE)
    out = []
    phase = 0.0
    for i in range(count):
        t = (i / count) ** curve
        f = f0 + (f1 - f0) * t
        phase += TAU * f / RATE
        out.append(math.sin(phase))
    return out


def bell(freq, seconds, brightness=1.0):
    """A struck tone: a few slightly inharmonic partials, the high ones dying first."""
    count = int(seconds * RATE)
    partials = [(1.0, 1.0, 1.0), (2.0, 0.45 * brightness, 1.8), (3.01, 0.22 * brightness, 2.7),
                (4.17, 0.12 * brightness, 3.9), (5.43, 0.06 * brightness, 5.0)]
    out = [0.0] * count
    for ratio, amp, speed in partials:
        f = freq * ratio
        if f > RATE / 2.2:
            continue
        w = TAU * f / RATE
        decay = speed * 4.0 / seconds
        for i in range(count):
            t = i / RATE
            out[i] += amp * math.sin(w * i) * math.exp(-decay * t)
    attack = int(0.004 * RATE)
    for i in range(min(attack, count)):
        out[i] *= i / attack
    return out


def noise(count):
    return [rng.uniform(-1.0, 1.0) for _ in range(count)]


def lowpass(samples, cutoff, loop=False):
    """One-pole low-pass; `cutoff` may be a number or a function of the sample index. With
    `loop` the filter starts from where the end of the clip leaves it, so a loop has no seam."""
    out = []
    y = 0.0
    if loop:
        a = 1 - math.exp(-TAU * cutoff / RATE)
        for x in samples[-RATE:]:
            y += a * (x - y)
    for i, x in enumerate(samples):
        c = cutoff(i) if callable(cutoff) else cutoff
        a = 1 - math.exp(-TAU * c / RATE)
        y += a * (x - y)
        out.append(y)
    return out


def highpass(samples, cutoff):
    low = lowpass(samples, cutoff)
    return [x - l for x, l in zip(samples, low)]


def times(a, b):
    return [x * y for x, y in zip(a, b)]


def normalise(samples, peak):
    top = max(abs(s) for s in samples) or 1.0
    return [s * peak / top for s in samples]


def fade_edges(samples, fade_in=0.002, fade_out=0.01):
    n = len(samples)
    fi, fo = int(fade_in * RATE), int(fade_out * RATE)
    for i in range(min(fi, n)):
        samples[i] *= i / fi
    for i in range(min(fo, n)):
        samples[n - 1 - i] *= i / fo
    return samples


def soft_clip(samples):
    return [math.tanh(s) for s in samples]


def circular_echo(samples, delay, feedback, passes=4):
    """A feedback echo on a loop: repeats that run past the end come back at the start."""
    n = len(samples)
    d = int(delay * RATE)
    out = list(samples)
    for _ in range(passes):
        for i in range(n):
            out[i] = samples[i] + feedback * out[(i - d) % n]
    return out


def write_wav(path, samples):
    frames = bytearray()
    for s in samples:
        v = int(round(max(-1.0, min(1.0, s)) * 32767))
        frames += struct.pack("<h", v)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


# --- effects ---------------------------------------------------------------------------

def make_button():
    # A soft wooden tap: a quick downward blip over a breath of noise.
    blip = sine_sweep(1200, 620, 0.07, curve=0.5)
    env = [math.exp(-i / (0.018 * RATE)) for i in range(len(blip))]
    tone = times(blip, env)
    click = lowpass(noise(int(0.01 * RATE)), 3000)
    click = [c * (1 - i / len(click)) for i, c in enumerate(click)]
    out = silence(0.09)
    mix_into(out, tone, 0, 0.9)
    mix_into(out, click, 0, 0.5)
    return fade_edges(normalise(out, 0.7))


def make_reward():
    # A rising major arpeggio on bells that rings out: something was earned.
    out = silence(1.3)
    for k, name in enumerate(["C6", "E6", "G6", "C7"]):
        mix_into(out, bell(hz(name), 0.9, 0.8), int(k * 0.075 * RATE), 0.8 - 0.1 * k)
    mix_into(out, bell(hz("G7"), 0.6, 0.4), int(0.3 * RATE), 0.15)
    return fade_edges(normalise(out, 0.75))


def make_notice():
    # Two short falling two-tone pings: attention, not alarm.
    table = wavetable([(1, 1.0), (3, 0.18), (5, 0.06)])
    out = silence(0.75)
    for k, start in enumerate([0.0, 0.32]):
        for j, name in enumerate(["A5", "E5"]):
            count = int(0.13 * RATE)
            tone = play_table(table, hz(name), count)
            env = envelope(count, 0.006, 0.09, curve=1.5)
            mix_into(out, times(tone, env), int((start + j * 0.14) * RATE), 0.85 - 0.25 * k)
    return fade_edges(normalise(out, 0.65))


def make_leaders():
    # A warm major swell with a shimmer on top, for the leaderboard coming up.
    seconds = 1.6
    count = int(seconds * RATE)
    table = wavetable([(1, 1.0), (2, 0.5), (3, 0.3), (4, 0.15), (5, 0.08)])
    out = [0.0] * count
    for name in ["F4", "A4", "C5", "F5"]:
        for detune in (-0.004, 0.004):
            tone = play_table(table, hz(name) * (1 + detune), count, phase=rng.random())
            mix_into(out, tone, 0, 0.25)
    env = envelope(count, 0.35, 0.9, curve=1.3)
    out = lowpass(times(out, env), lambda i: 900 + 2500 * min(1.0, i / (0.5 * RATE)))
    for k, name in enumerate(["C6", "F6", "A6"]):
        mix_into(out, bell(hz(name), 0.8, 0.5), int((0.25 + 0.12 * k) * RATE), 0.18)
    return fade_edges(normalise(out, 0.7))


def make_win():
    # A bright little fanfare: arpeggio up, then a held chord with a bell on top.
    seconds = 2.4
    out = silence(seconds)
    lead = wavetable([(1, 1.0), (2, 0.35), (3, 0.25), (4, 0.1)])
    steps = [("C5", 0.0), ("E5", 0.11), ("G5", 0.22), ("C6", 0.33)]
    for name, t in steps:
        count = int(0.22 * RATE)
        tone = times(play_table(lead, hz(name), count), envelope(count, 0.005, 0.15, 1.4))
        mix_into(out, tone, int(t * RATE), 0.5)
    chord_start = 0.48
    count = int((seconds - chord_start) * RATE)
    pad = [0.0] * count
    for name in ["C5", "E5", "G5", "C6"]:
        for detune in (-0.003, 0.003):
            tone = play_table(lead, hz(name) * (1 + detune), count, phase=rng.random(),
                              vibrato=0.003, vib_rate=5.5)
            mix_into(pad, tone, 0, 0.18)
    pad = times(pad, envelope(count, 0.03, 1.4, curve=1.6))
    mix_into(out, pad, int(chord_start * RATE))
    mix_into(out, bell(hz("E7"), 1.2, 0.6), int(chord_start * RATE), 0.25)
    mix_into(out, bell(hz("C7"), 1.4, 0.6), int((chord_start + 0.1) * RATE), 0.2)
    return fade_edges(normalise(out, 0.75))


def make_fail():
    # Three falling minor notes that sag in pitch: the flight is over.
    seconds = 1.9
    out = silence(seconds)
    table = wavetable([(1, 1.0), (2, 0.4), (3, 0.3), (5, 0.1)])
    for k, (name, length) in enumerate([("E4", 0.32), ("D#4", 0.32), ("D4", 1.1)]):
        count = int(length * RATE)
        f = hz(name)
        size = len(table)
        pos = 0.0
        tone = []
        for i in range(count):
            sag = 1 - 0.05 * (i / count) ** 2
            wobble = 1 + 0.006 * math.sin(TAU * 4.5 * i / RATE)
            pos += f * sag * wobble * size / RATE
            tone.append(table[int(pos) % size])
        tone = lowpass(times(tone, envelope(count, 0.02, length * 0.7, 1.3)), 1800)
        mix_into(out, tone, int(k * 0.34 * RATE), 0.7)
    return fade_edges(normalise(out, 0.7))


def make_man_die():
    # The rocket breaks up: a deep thump, a crackling burst that darkens, debris ticks.
    seconds = 1.5
    count = int(seconds * RATE)
    out = [0.0] * count
    thump = sine_sweep(140, 38, 0.5, curve=0.4)
    thump = times(thump, [math.exp(-i / (0.14 * RATE)) for i in range(len(thump))])
    mix_into(out, thump, 0, 1.0)
    burst = noise(count)
    burst = lowpass(burst, lambda i: 200 + 5000 * math.exp(-i / (0.12 * RATE)))
    burst = times(burst, [math.exp(-i / (0.35 * RATE)) for i in range(count)])
    mix_into(out, burst, 0, 2.2)
    for _ in range(14):
        t = rng.uniform(0.08, 1.0)
        tick = lowpass(noise(int(0.012 * RATE)), 2500)
        tick = [s * (1 - i / len(tick)) for i, s in enumerate(tick)]
        mix_into(out, tick, int(t * RATE), rng.uniform(0.15, 0.4) * (1.1 - t))
    return fade_edges(normalise(soft_clip(out), 0.85), fade_out=0.05)


def make_pickup():
    # A friendly two-note sparkle: an astronaut is aboard.
    out = silence(0.8)
    mix_into(out, bell(hz("E6"), 0.5, 0.7), 0, 0.7)
    mix_into(out, bell(hz("B6"), 0.7, 0.7), int(0.08 * RATE), 0.7)
    for k in range(5):
        mix_into(out, bell(hz("E7") * (1 + 0.12 * k), 0.25, 0.2), int((0.12 + 0.035 * k) * RATE),
                 0.12)
    return fade_edges(normalise(out, 0.7))


def make_flame():
    # One engine puff: a soft-edged rush of filtered noise with a low rumble under it. It
    # plays back to back while an engine fires, so its ends are gentle.
    seconds = 0.42
    count = int(seconds * RATE)
    hiss = lowpass(noise(count), lambda i: 2200 - 1500 * i / count)
    hiss = highpass(hiss, 160)
    rumble = lowpass(noise(count), 140)
    crackle = [0.0] * count
    for _ in range(10):
        j = rng.randrange(count - 200)
        for k in range(60):
            crackle[j + k] += rng.uniform(-1, 1) * (1 - k / 60)
    crackle = lowpass(crackle, 3500)
    env = envelope(count, 0.03, 0.3, curve=1.4)
    out = [(h * 1.0 + r * 3.0 + c * 0.25) * e for h, r, c, e in zip(hiss, rumble, crackle, env)]
    return fade_edges(normalise(out, 0.6), fade_in=0.01, fade_out=0.03)


# --- music -----------------------------------------------------------------------------

def pad_voice(table, freq, count, gain):
    out = [0.0] * count
    for detune in (-0.0035, 0.0, 0.0035):
        tone = play_table(table, freq * (1 + detune), count, phase=rng.random(),
                          vibrato=0.0015, vib_rate=rng.uniform(0.2, 0.5))
        mix_into(out, tone, 0, gain / 3)
    return out


def pluck(freq, seconds):
    """A soft plucked string: a decaying tone whose overtones fade faster than its root."""
    count = int(seconds * RATE)
    out = [0.0] * count
    for h, amp in [(1, 1.0), (2, 0.35), (3, 0.15), (4, 0.06)]:
        w = TAU * freq * h / RATE
        d = (2.5 + 2.0 * h) / seconds
        for i in range(count):
            out[i] += amp * math.sin(w * i) * math.exp(-d * i / RATE)
    attack = int(0.006 * RATE)
    for i in range(attack):
        out[i] *= i / attack
    return out


def ambient_track(chords, arp_notes, bar, arp_per_bar, bass_names, pad_partials, pad_cutoff,
                  bell_names):
    """A loop of one bar per chord, `bar` seconds each: pad chords, a bass note under each,
    a slow plucked arpeggio with echo, and a few bells far off. Everything wraps, so the end
    flows into the start, and the arpeggio's step divides the bar so the beat does too."""
    seconds = bar * len(chords)
    arp_step = bar / arp_per_bar
    count = int(seconds * RATE)
    music = [0.0] * count
    table = wavetable(pad_partials)
    bar_n = int(bar * RATE)
    overlap = int(1.6 * RATE)

    pad = [0.0] * count
    for k, chord in enumerate(chords):
        length = bar_n + overlap
        voice = [0.0] * length
        for name in chord:
            mix_into(voice, pad_voice(table, hz(name), length, 0.22), 0)
        env = envelope(length, 1.4, 1.8, curve=1.0)
        mix_into(pad, times(voice, env), k * bar_n - overlap // 2, wrap=True)
    pad = lowpass(lowpass(pad, pad_cutoff, loop=True), pad_cutoff * 1.5, loop=True)
    mix_into(music, pad, 0)

    bass_table = wavetable([(1, 1.0), (2, 0.25), (3, 0.08)])
    for k, name in enumerate(bass_names):
        length = bar_n + overlap
        tone = play_table(bass_table, hz(name), length)
        tone = times(tone, envelope(length, 0.6, 2.2, curve=1.2))
        mix_into(music, tone, k * bar_n - overlap // 2 + int(0.05 * RATE), 0.28, wrap=True)

    arp = [0.0] * count
    steps = arp_per_bar * len(chords)
    for s in range(steps):
        k = (s // arp_per_bar) % len(arp_notes)
        notes = arp_notes[k]
        pattern = [0, 1, 2, 3, 2, 1]
        name = notes[pattern[s % len(pattern)] % len(notes)]
        if rng.random() < 0.12:
            continue  # a breath in the pattern now and then keeps it from ticking
        gain = 0.16 * rng.uniform(0.75, 1.0)
        mix_into(arp, pluck(hz(name), 1.6), int(s * arp_step * RATE), gain, wrap=True)
    arp = circular_echo(arp, arp_step * 3, 0.35)
    mix_into(music, lowpass(arp, 3200, loop=True), 0)

    for t, name in bell_names:
        mix_into(music, bell(hz(name), 3.0, 0.35), int(t * RATE), 0.07, wrap=True)

    # A slow swell over the whole loop, one full cycle so it meets itself at the seam.
    for i in range(count):
        music[i] *= 0.85 + 0.15 * math.sin(TAU * i / count)
    return normalise(soft_clip(normalise(music, 1.1)), 0.55)


def make_ambient1():
    # D major, unhurried: Dmaj7 - Bm7 - Gmaj7 - A6sus.
    chords = [["D3", "A3", "C#4", "F#4"], ["B2", "F#3", "A3", "D4"],
              ["G2", "D3", "F#3", "B3"], ["A2", "E3", "F#3", "B3"]]
    arps = [["D5", "F#5", "A5", "C#6"], ["B4", "D5", "F#5", "A5"],
            ["G4", "B4", "D5", "F#5"], ["A4", "C#5", "E5", "B5"]]
    bass = ["D2", "B1", "G1", "A1"]
    bells = [(3.0, "A6"), (9.5, "F#6"), (15.2, "D7"), (21.0, "E6")]
    return ambient_track(chords, arps, 6.0, 16, bass,
                         [(1, 1.0), (2, 0.5), (3, 0.3), (4, 0.2), (5, 0.12), (6, 0.08)],
                         1400, bells)


def make_ambient2():
    # A minor, dreamier and slower: Am9 - Fmaj7 - Cmaj7 - G6.
    chords = [["A2", "E3", "B3", "C4"], ["F2", "C3", "E3", "A3"],
              ["C3", "G3", "B3", "E4"], ["G2", "D3", "E3", "B3"]]
    arps = [["A4", "C5", "E5", "B5"], ["F4", "A4", "C5", "E5"],
            ["C5", "E5", "G5", "B5"], ["G4", "B4", "D5", "E5"]]
    bass = ["A1", "F1", "C2", "G1"]
    bells = [(2.2, "E6"), (8.9, "C7"), (14.4, "B6"), (20.1, "G6"), (24.6, "A6")]
    return ambient_track(chords, arps, 6.5, 12, bass,
                         [(1, 1.0), (2, 0.3), (3, 0.35), (5, 0.15), (7, 0.06)],
                         1100, bells)


CLIPS = [
    ("button", make_button), ("reward", make_reward), ("notice", make_notice),
    ("leaders", make_leaders), ("win", make_win), ("fail", make_fail),
    ("manDie", make_man_die), ("pickup", make_pickup), ("flame", make_flame),
    ("ambient1", make_ambient1), ("ambient2", make_ambient2),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "content", "sounds")
    os.makedirs(folder, exist_ok=True)
    for name, make in CLIPS:
        samples = make()
        path = os.path.join(folder, name + ".wav")
        write_wav(path, samples)
        print("%-9s %6.2f s  %s" % (name, len(samples) / RATE, os.path.normpath(path)))


if __name__ == "__main__":
    main()
