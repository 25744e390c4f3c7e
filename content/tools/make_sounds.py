#!/usr/bin/env python3
"""Synthesises every sound of the game into content/audio/ (16-bit mono WAV, 22050 Hz; the long music tracks 11025 Hz) and
writes content/audio/sounds.json, which tells the client each clip's file, whether it is heard
from where its source stands (spatial) and its gain. Nothing is recorded or borrowed: shots are
shaped noise, music is oscillators and drums made here, voices are formant-filtered buzz.

The clip lengths stay those of audio/clips.json (the game times its sources by them), except
the arena music, a loop that the looping source repeats. The random generator is seeded, so a
run writes the same files every time.

Run: python3 content/tools/make_sounds.py
"""
import json, math, os, random, struct, wave

HERE = os.path.dirname(os.path.abspath(__file__))
AUDIO = os.path.join(HERE, "..", "audio")
RATE = 22050
TAU = 2 * math.pi
rnd = random.Random(7)


def n(seconds):
    return int(seconds * RATE)


def silence(seconds):
    return [0.0] * n(seconds)


def mix(dst, src, at=0.0, gain=1.0):
    i0 = n(at)
    if len(dst) < i0 + len(src):
        dst.extend([0.0] * (i0 + len(src) - len(dst)))
    for i, v in enumerate(src):
        dst[i0 + i] += v * gain
    return dst


def env(samples, attack=0.005, release=0.05, hold=None):
    total = len(samples)
    a, r = max(1, n(attack)), max(1, n(release))
    out = []
    for i, v in enumerate(samples):
        g = min(1.0, i / a)
        left = total - i
        if left < r:
            g *= left / r
        out.append(v * g)
    return out


def decay(samples, rate):
    return [v * math.exp(-rate * i / RATE) for i, v in enumerate(samples)]


def tone(freq, seconds, shape="sine", vib=0.0, vib_rate=5.0, slide=0.0):
    out, ph = [], 0.0
    for i in range(n(seconds)):
        t = i / RATE
        f = freq * (1 + vib * math.sin(TAU * vib_rate * t)) * (1 + slide * t / max(seconds, 1e-6))
        ph += f / RATE
        x = ph % 1.0
        if shape == "sine":
            v = math.sin(TAU * ph)
        elif shape == "square":
            v = 1.0 if x < 0.5 else -1.0
        elif shape == "saw":
            v = 2 * x - 1
        else:  # triangle
            v = 4 * abs(x - 0.5) - 1
        out.append(v)
    return out


def noise(seconds):
    return [rnd.uniform(-1, 1) for _ in range(n(seconds))]


def lowpass(samples, cutoff):
    """One-pole low-pass; cutoff in Hz may be a function of time."""
    out, y = [], 0.0
    for i, v in enumerate(samples):
        c = cutoff(i / RATE) if callable(cutoff) else cutoff
        k = 1 - math.exp(-TAU * c / RATE)
        y += k * (v - y)
        out.append(y)
    return out


def highpass(samples, cutoff):
    low = lowpass(samples, cutoff)
    return [a - b for a, b in zip(samples, low)]


def bandpass(samples, f, q=4.0):
    """A two-pole resonator (for formants and whistles)."""
    out, y1, y2 = [], 0.0, 0.0
    for i, v in enumerate(samples):
        fc = f(i / RATE) if callable(f) else f
        w = TAU * fc / RATE
        r = 1 - w / (2 * q)
        a1, a2 = 2 * r * math.cos(w), -r * r
        y = v * (1 - r) + a1 * y1 + a2 * y2
        y2, y1 = y1, y
        out.append(y)
    return out


def normalise(samples, peak=0.85):
    m = max((abs(v) for v in samples), default=0) or 1
    return [v * peak / m for v in samples]


def fit(samples, seconds):
    want = n(seconds)
    samples = samples[:want] + [0.0] * max(0, want - len(samples))
    # A short fade at the end: no click when a clip is cut.
    fade = min(n(0.01), len(samples))
    for i in range(fade):
        samples[-1 - i] *= i / fade
    return samples


def halve_rate(samples):
    """Every two samples as their mean: half the rate and half the bytes. The music's long tracks
    go so (the page downloads every sound), their highest notes far under the new limit."""
    return [(samples[i] + samples[i + 1]) / 2 for i in range(0, len(samples) - 1, 2)]


def write(rel, samples, rate=RATE):
    path = os.path.join(AUDIO, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, v)) * 32767)) for v in samples))


# --------------------------------------------------------------------------- instruments

def note(semis):
    return 440.0 * 2 ** (semis / 12)


def pluck(freq, seconds, bright=3000):
    return decay(lowpass(tone(freq, seconds, "saw"), bright), 6)


def bell(freq, seconds):
    s = [0.0] * n(seconds)
    for ratio, g in ((1, 1), (2.76, 0.4), (5.4, 0.2)):
        mix(s, decay(tone(freq * ratio, seconds), 4 + ratio), 0, g)
    return s


def kick():
    return decay(tone(110, 0.25, slide=-0.6), 18)


def snare():
    return decay(highpass(noise(0.2), 900), 22)


def hat():
    return decay(highpass(noise(0.06), 6000), 60)


def vowel(seconds, f0, formants, f0_end=None):
    """A voiced sound: a buzz at the pitch through formant resonators."""
    f0_end = f0_end or f0
    buzz = []
    ph = 0.0
    for i in range(n(seconds)):
        t = i / max(n(seconds), 1)
        ph += (f0 + (f0_end - f0) * t) / RATE
        buzz.append(2 * (ph % 1) - 1)
    out = [0.0] * len(buzz)
    for f, g in formants:
        mix(out, bandpass(buzz, f, 8), 0, g)
    return env(out, 0.02, 0.08)


# --------------------------------------------------------------------------- the clips

def shot(body_hz, length, crack=0.6, thump=0.5, tail=14):
    s = [0.0] * n(length)
    mix(s, decay(lowpass(noise(length), body_hz), tail), 0, crack)
    mix(s, decay(tone(70, length, slide=-0.5), 25), 0, thump)
    return normalise(env(s, 0.001, 0.02))


def clips():
    c = {}
    c["Audio/shots/heavy"] = fit(shot(2500, 0.1, 0.7, 0.6, 40), 0.1)
    c["Audio/shots/soldier"] = fit(shot(3000, 0.3, 0.8, 0.5, 16), 0.3)
    sn = shot(5000, 0.8, 1.0, 0.6, 9)
    mix(sn, [v * 0.25 for v in sn[: n(0.5)]], 0.18)  # the echo off the far wall
    c["Audio/shots/sniper"] = fit(normalise(sn), 0.8)
    c["Audio/shots/robot"] = fit(normalise(env(decay(tone(1400, 0.25, "square", slide=-0.7), 10), 0.002, 0.03)), 0.25)
    c["Audio/shots/demoman"] = fit(normalise(mix(decay(tone(90, 0.4, slide=-0.4), 9),
                                                 decay(lowpass(noise(0.4), 800), 12), 0, 0.5)), 0.4)
    c["Audio/shots/scout"] = fit(shot(4000, 0.2, 0.9, 0.35, 26), 0.2)
    c["Audio/shots/turret"] = fit(normalise(env(decay(tone(900, 0.2, "saw", slide=-0.5), 14), 0.001, 0.02)), 0.2)
    c["Audio/shot"] = fit(shot(3000, 0.3), 0.3)
    c["Audio/impact"] = fit(normalise(mix(decay(lowpass(noise(0.2), 1500), 30), decay(tone(160, 0.2), 30), 0, 0.6)), 0.2)
    blast = [0.0] * n(1.2)
    mix(blast, decay(lowpass(noise(1.2), lambda t: 2500 * math.exp(-3 * t) + 150), 3.2), 0, 1.0)
    mix(blast, decay(tone(55, 1.2, slide=-0.5), 4), 0, 0.9)
    c["Audio/blast"] = fit(normalise(env(blast, 0.002, 0.2)), 1.2)
    flame = lowpass(noise(0.5), lambda t: 900 + 300 * math.sin(TAU * 7 * t))
    c["Audio/flame"] = fit(normalise([v * (0.8 + 0.2 * math.sin(TAU * 11 * i / RATE)) for i, v in enumerate(flame)]), 0.5)
    beam = [0.0] * n(0.5)
    mix(beam, tone(330, 0.5, vib=0.01, vib_rate=9), 0, 0.5)
    mix(beam, tone(495, 0.5, vib=0.01, vib_rate=7), 0, 0.3)
    mix(beam, bandpass(noise(0.5), 2500, 10), 0, 0.5)
    c["Audio/beam"] = fit(normalise(beam, 0.6), 0.5)
    c["Audio/knife"] = fit(normalise(env(bandpass(noise(0.3), lambda t: 1500 + 9000 * t, 3), 0.05, 0.1)), 0.3)
    clank = [0.0] * n(0.3)
    for ratio, g in ((1, 1), (2.4, 0.6), (3.9, 0.4), (6.1, 0.25)):
        mix(clank, decay(tone(620 * ratio, 0.3), 14 + 3 * ratio), 0, g)
    mix(clank, decay(noise(0.3), 60), 0, 0.4)
    c["Audio/wrench"] = fit(normalise(clank), 0.3)
    reload = [0.0] * n(1.0)
    for at, f in ((0.05, 2200), (0.45, 1600), (0.8, 2600)):
        mix(reload, decay(bandpass(noise(0.08), f, 6), 70), at, 1.0)
    c["Audio/reload"] = fit(normalise(reload), 1.0)

    # Voices: three short calls, the same for every hero (the voice lines of the match).
    hello = vowel(0.45, 190, [(700, 1), (1200, 0.6), (2600, 0.3)], 230)
    mix(hello, vowel(0.6, 230, [(500, 1), (900, 0.5), (2400, 0.25)], 170), 0.45)
    c["Audio/voice/hello"] = fit(normalise(hello), 1.2)
    taunt = [0.0] * n(1.4)
    for k, at in enumerate((0.0, 0.32, 0.64)):
        mix(taunt, vowel(0.26, 160 + 25 * k, [(800, 1), (1150, 0.6), (2500, 0.25)]), at)
    mix(taunt, vowel(0.45, 220, [(300, 1), (2300, 0.5), (3000, 0.3)], 150), 0.95)
    c["Audio/voice/taunt"] = fit(normalise(taunt), 1.4)
    cheer = vowel(0.9, 260, [(750, 1), (1300, 0.7), (2700, 0.3)], 340)
    c["Audio/voice/cheer"] = fit(normalise(env(cheer, 0.05, 0.3)), 1.1)

    # Signals of the match.
    beep = lambda f, l=0.12: env(tone(f, l, "triangle"), 0.005, 0.04)
    c10 = [0.0] * n(1.0)
    mix(c10, beep(880), 0.0)
    mix(c10, beep(880), 0.25)
    c["Audio/countdown10"] = fit(normalise(c10, 0.7), 1.0)
    c5 = [0.0] * n(1.0)
    for k in range(3):
        mix(c5, beep(1175), 0.2 * k)
    c["Audio/countdown5"] = fit(normalise(c5, 0.7), 1.0)
    start = [0.0] * n(1.5)
    for semis in (0, 4, 7, 12):
        mix(start, env(tone(note(semis - 9), 1.2, "saw", vib=0.004), 0.03, 0.4), 0, 0.25)
    start = lowpass(start, 2500)
    mix(start, kick(), 0.0, 0.8)
    c["Audio/battle_start"] = fit(normalise(start), 1.5)
    jingle = [0.0] * n(2.5)
    for k, semis in enumerate((0, 4, 7, 12, 16, 19)):
        mix(jingle, bell(note(semis), 1.2), 0.16 * k, 0.5)
    c["Audio/jingle"] = fit(normalise(jingle), 2.5)
    victory = [0.0] * n(3.0)
    for at, chord in ((0.0, (0, 4, 7)), (0.35, (2, 5, 9)), (0.7, (4, 7, 12)), (1.1, (0, 4, 7, 12, 16))):
        for semis in chord:
            mix(victory, env(lowpass(tone(note(semis), 1.8 if at > 1 else 0.5, "square"), 2200), 0.01, 0.3), at, 0.18)
    mix(victory, kick(), 1.1)
    c["Audio/victory"] = fit(normalise(victory), 3.0)
    lose = [0.0] * n(3.0)
    for k, semis in enumerate((7, 6, 5, 3)):
        mix(lose, env(lowpass(tone(note(semis - 12), 0.9 if k == 3 else 0.45, "saw", vib=0.01 * k), 1400), 0.02, 0.2),
            0.45 * k, 0.4)
    c["Audio/lose"] = fit(normalise(lose), 3.0)
    return c


# Heard only in the window client, never asked for by the game: a footfall, played for each
# step of a running fighter (the pitch varies a little from step to step). Its own random
# generator, so the clips above keep their sound.
def client_sounds():
    own = random.Random(11)
    grit = [own.uniform(-1, 1) for _ in range(n(0.16))]
    step = [0.0] * n(0.16)
    mix(step, decay(tone(75, 0.16, slide=-0.3), 40), 0, 0.9)
    mix(step, decay(bandpass(grit, 1800, 2), 55), 0.004, 0.7)
    mix(step, decay(lowpass(grit, 500), 30), 0, 0.6)
    return {"Audio/step": fit(normalise(env(step, 0.002, 0.03)), 0.16)}


# Heard as the player's feedback and the interface's, never from a place: hits, kills, being hit,
# the own death, pick-ups, captures, turret builds, buttons, purchases and rewards. Their own
# random generator, so every other clip keeps its sound byte for byte.
def feedback_sounds():
    own = random.Random(13)

    def grit(seconds):
        return [own.uniform(-1, 1) for _ in range(n(seconds))]

    def arpeggio(semis, step, length, voice=bell, gain=0.6):
        s = [0.0] * n(length)
        for k, st in enumerate(semis):
            mix(s, voice(note(st), max(length - k * step, 0.05)), k * step, gain)
        return s

    c = {}
    click = [0.0] * n(0.06)
    mix(click, decay(tone(2400, 0.06), 90), 0, 0.6)
    mix(click, decay(bandpass(grit(0.06), 3500, 3), 120), 0, 0.5)
    c["Audio/ui/click"] = fit(normalise(click, 0.6), 0.06)
    hit = [0.0] * n(0.12)
    mix(hit, decay(tone(1900, 0.12), 40), 0, 0.8)
    mix(hit, decay(highpass(grit(0.12), 4000), 80), 0, 0.4)
    c["Audio/ui/hit"] = fit(normalise(env(hit, 0.001, 0.03), 0.7), 0.12)
    kill = [0.0] * n(0.45)
    mix(kill, bell(note(19), 0.45), 0, 0.7)
    mix(kill, bell(note(24), 0.35), 0.08, 0.7)
    c["Audio/ui/kill"] = fit(normalise(kill, 0.75), 0.45)
    hurt = [0.0] * n(0.28)
    mix(hurt, decay(tone(120, 0.28, slide=-0.4), 14), 0, 0.9)
    mix(hurt, decay(lowpass(grit(0.28), 900), 20), 0, 0.6)
    c["Audio/ui/hurt"] = fit(normalise(env(hurt, 0.002, 0.05), 0.75), 0.28)
    death = [0.0] * n(1.3)
    mix(death, env(lowpass(tone(note(-5), 1.3, "saw", slide=-0.5), 900), 0.01, 0.5), 0, 0.6)
    mix(death, decay(lowpass(grit(1.3), 300), 3), 0, 0.5)
    c["Audio/ui/death"] = fit(normalise(death, 0.7), 1.3)
    c["Audio/ui/pickup"] = fit(normalise(arpeggio([12, 16, 19, 24], 0.05, 0.35, gain=0.5), 0.6), 0.35)
    c["Audio/ui/purchase"] = fit(normalise(arpeggio([19, 24, 28, 31], 0.07, 0.7), 0.7), 0.7)
    c["Audio/ui/reward"] = fit(normalise(arpeggio([7, 12, 16, 19, 24, 28], 0.1, 1.2), 0.7), 1.2)
    c["Audio/ui/capture"] = fit(normalise(arpeggio([0, 4, 7, 12, 16], 0.12, 1.2, pluck, 0.8), 0.75), 1.2)
    alarm = [0.0] * n(0.9)
    for k in range(4):
        mix(alarm, env(lowpass(tone(880 if k % 2 == 0 else 660, 0.2, "square"), 2500), 0.005, 0.03), k * 0.22, 0.5)
    c["Audio/ui/alarm"] = fit(normalise(alarm, 0.65), 0.9)
    build = [0.0] * n(0.5)
    for k in range(5):
        mix(build, decay(bandpass(grit(0.05), 2200 + 300 * k, 5), 90), k * 0.08, 0.7)
    mix(build, bell(note(14), 0.2), 0.4, 0.4)
    c["Audio/ui/build"] = fit(normalise(build, 0.65), 0.5)
    return c


class Drums:
    """A few takes of each drum, reused: a long track stays quick to make and sounds live."""

    def __init__(self, takes=4):
        self.kicks = [kick() for _ in range(takes)]
        self.snares = [snare() for _ in range(takes)]
        self.hats = [hat() for _ in range(takes)]
        self.k = 0

    def take(self, kind):
        self.k += 1
        return getattr(self, kind)[self.k % len(getattr(self, kind))]


def arena_track(bpm=124, seconds=120.0):
    """The arena's full-length track, 120 s: an intro, a verse, a lifted chorus, a breakdown, the
    verse and chorus again and an outro, so a match hears it change instead of one short loop."""
    beat = 60 / bpm
    bar_len = 4 * beat
    s = [0.0] * n(seconds)
    drums = Drums()
    verse = [(-12, -5, 0, 3), (-16, -9, -4, 0), (-19, -12, -7, -3), (-14, -7, -2, 2)]
    chorus = [(-16, -9, -4, 0), (-14, -7, -2, 2), (-12, -5, 0, 3), (-19, -12, -7, -3)]
    lead = [12, 15, 19, 15, 17, 15, 12, 10]
    # (bars, chords, drums 0 none / 1 light / 2 full, lead octave or None, pad gain)
    plan = [(4, verse, 1, None, 0.07), (16, verse, 2, 0, 0.05), (8, chorus, 2, 12, 0.06), (6, verse, 1, None, 0.08),
            (16, verse, 2, 0, 0.05), (8, chorus, 2, 12, 0.06), (4, verse, 0, None, 0.08)]
    bass_cache, pad_cache, pluck_cache = {}, {}, {}
    bar = 0
    for bars, chords, kit, octave, pad in plan:
        for b_in in range(bars):
            t0 = bar * bar_len
            if t0 >= seconds:
                break
            root = chords[b_in % 4]
            for b in range(4):
                at = t0 + b * beat
                if kit:
                    mix(s, drums.take("kicks"), at, 0.9 if kit == 2 else 0.5)
                    mix(s, drums.take("hats"), at + beat / 2, 0.25)
                if kit == 2 and b in (1, 3):
                    mix(s, drums.take("snares"), at, 0.45)
                if kit:
                    key = root[0]
                    if key not in bass_cache:
                        bass_cache[key] = env(lowpass(tone(note(key - 12), beat * 0.9, "saw"), 500), 0.005, 0.05)
                    mix(s, bass_cache[key], at, 0.35)
            for semis in root[1:]:
                if semis not in pad_cache:
                    pad_cache[semis] = env(lowpass(tone(note(semis), 4 * beat, "square"), 1200), 0.05, 0.4)
                mix(s, pad_cache[semis], t0, pad)
            if octave is not None:
                for k in range(8):
                    if (bar + k) % 3 != 2:
                        f = lead[(k + bar) % 8] + root[0] + 12 + octave
                        if f not in pluck_cache:
                            pluck_cache[f] = pluck(note(f), beat * 0.45)
                        mix(s, pluck_cache[f], t0 + k * beat / 2, 0.18 if octave == 0 else 0.14)
            bar += 1
    return fit(normalise(s, 0.8), seconds)


def home_track(bpm=96, bars=16):
    """The home screen's loop, 40 s: slow bells over soft pads and a brushed beat."""
    beat = 60 / bpm
    length = bars * 4 * beat
    s = [0.0] * n(length)
    drums = Drums(3)
    chords = [(-9, -2, 3, 7), (-14, -7, -2, 2), (-17, -10, -5, 0), (-12, -5, 0, 3)]
    melody = [7, 10, 12, 10, 15, 14, 12, 10]
    pads, bells = {}, {}
    for bar in range(bars):
        root = chords[bar % 4]
        t0 = bar * 4 * beat
        for b in range(4):
            mix(s, drums.take("hats"), t0 + b * beat + beat / 2, 0.12)
            if b == 0 and bar >= 4:
                mix(s, drums.take("kicks"), t0, 0.4)
        for semis in root:
            if semis not in pads:
                pads[semis] = env(lowpass(tone(note(semis - 12), 4 * beat, "saw"), 700), 0.3, 0.8)
            mix(s, pads[semis], t0, 0.06)
        for k in range(4):
            if bar >= 2 and (bar + k) % 4 != 3:
                f = melody[(k + 2 * bar) % 8] + root[0] + 12
                if f not in bells:
                    bells[f] = bell(note(f), 1.2)
                mix(s, bells[f], t0 + k * beat, 0.16)
    return fit(normalise(s, 0.75), length)


def music(bars=8, bpm=124):
    """The arena loop: four chords twice, bass, drums and a plucked lead."""
    beat = 60 / bpm
    length = bars * 4 * beat
    s = [0.0] * n(length)
    chords = [(-12, -5, 0, 3), (-16, -9, -4, 0), (-19, -12, -7, -3), (-14, -7, -2, 2)]
    lead = [12, 15, 19, 15, 17, 15, 12, 10]
    for bar in range(bars):
        root = chords[bar % 4]
        t0 = bar * 4 * beat
        for b in range(4):
            mix(s, kick(), t0 + b * beat, 0.9)
            mix(s, hat(), t0 + b * beat + beat / 2, 0.25)
            if b in (1, 3):
                mix(s, snare(), t0 + b * beat, 0.45)
            mix(s, env(lowpass(tone(note(root[0] - 12), beat * 0.9, "saw"), 500), 0.005, 0.05), t0 + b * beat, 0.35)
        for semis in root[1:]:
            mix(s, env(lowpass(tone(note(semis), 4 * beat, "square"), 1200), 0.05, 0.4), t0, 0.05)
        for k in range(8):
            if (bar + k) % 3 != 2:
                mix(s, pluck(note(lead[(k + bar) % 8] + root[0] + 12), beat * 0.45), t0 + k * beat / 2, 0.18)
    return normalise(s, 0.8)


def main():
    with open(os.path.join(AUDIO, "clips.json")) as f:
        lengths = json.load(f)
    made = clips()
    # Heard as the player's own (not from a place): the music and the match's signals.
    flat = {"Audio/music_arena", "Audio/music_home", "Audio/jingle", "Audio/countdown10", "Audio/countdown5",
            "Audio/battle_start", "Audio/victory", "Audio/lose"}
    music_bus = {"Audio/music_arena", "Audio/music_home", "Audio/jingle"}
    gains = {"Audio/music_arena": 0.5, "Audio/music_home": 0.5, "Audio/shots/heavy": 0.6, "Audio/flame": 0.7,
             "Audio/beam": 0.6}
    made.update(feedback_sounds())
    feedback_gain = {"Audio/ui/click": 0.5, "Audio/ui/hit": 0.7, "Audio/ui/hurt": 0.8}
    index = {}
    for clip in lengths:
        rel = clip[len("Audio/"):] + ".wav"
        rate = RATE
        if clip == "Audio/music_arena":
            samples, rate = halve_rate(arena_track(seconds=lengths[clip])), RATE // 2
        elif clip == "Audio/music_home":
            samples, rate = halve_rate(home_track()), RATE // 2
        elif clip in made:
            samples = made[clip]
        else:
            raise SystemExit(f"make_sounds: no sound made for {clip} of clips.json")
        write(rel, samples, rate)
        ui = clip.startswith("Audio/ui/")
        index[clip] = {"file": rel, "spatial": clip not in flat and not ui,
                       "gain": feedback_gain.get(clip, 0.8) if ui else gains.get(clip, 1.0),
                       "bus": "music" if clip in music_bus else "effects"}
    for clip, samples in client_sounds().items():
        rel = clip[len("Audio/"):] + ".wav"
        write(rel, samples)
        index[clip] = {"file": rel, "spatial": True, "gain": 0.5, "bus": "effects"}
    with open(os.path.join(AUDIO, "sounds.json"), "w") as f:
        json.dump({"description": "Made by tools/make_sounds.py: each clip's sound file, whether it is heard "
                                  "from its source's place (spatial) and its gain.", "sounds": index}, f, indent=1)
        f.write("\n")
    print(f"wrote {len(index)} sounds to {os.path.relpath(AUDIO)}")


if __name__ == "__main__":
    main()
