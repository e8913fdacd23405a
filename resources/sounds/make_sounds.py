#!/usr/bin/env python3
"""Writes the two interaction sounds, recording-start.wav and recording-stop.wav.

The clips are synthesised from a few lines of arithmetic, so running this again writes the same
bytes: 48 kHz mono 16-bit PCM, peak at 90 % of full scale. Run it from anywhere; it writes next
to itself.
"""
import math
import os
import struct
import wave

RATE = 48000


def start_ping(t):
    # A bright, short ping: two inharmonic partials with a fast decay and a 2 ms attack.
    attack = min(1.0, t / 0.002)
    decay = math.exp(-t / 0.035)
    return attack * decay * (math.sin(2 * math.pi * 2400 * t) + 0.3 * math.sin(2 * math.pi * 5400 * t))


def stop_pop(t):
    # A soft low pop: a sine whose pitch falls from 600 Hz towards 200 Hz, gone within 0.1 s.
    attack = min(1.0, t / 0.001)
    decay = math.exp(-t / 0.02)
    phase = 2 * math.pi * (200 * t + 400 * 0.015 * (1 - math.exp(-t / 0.015)))
    return attack * decay * math.sin(phase)


def write(name, shape, seconds):
    count = int(RATE * seconds)
    raw = [shape(i / RATE) for i in range(count)]
    peak = max(abs(x) for x in raw)
    # Fade the last 5 ms to zero so the clip never ends on a click.
    fade = int(RATE * 0.005)
    for i in range(fade):
        raw[count - 1 - i] *= i / fade
    frames = b"".join(struct.pack("<h", round(x / peak * 0.9 * 32767)) for x in raw)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), name)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)


write("recording-start.wav", start_ping, 0.15)
write("recording-stop.wav", stop_pop, 0.10)
