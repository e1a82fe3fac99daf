#!/usr/bin/env python3
"""Checks recordings of the end-to-end sound test (raw signed 16-bit little-endian mono).

  sound_analyse.py --rate 48000 --seconds 3 --tones 1000,600 --played B.raw --silent A.raw

The played recording must hold one stretch of sound lasting --seconds (within 5 %), without
gaps, carrying every tone at its pitch (within 1 %) and at about the same level (within
2 dB), and little else. The silent recording must be silent. Standard library only.
"""
import argparse
import array
import math
import sys

WINDOW = 0.01  # seconds per envelope step


def read_samples(path):
    data = array.array("h")
    with open(path, "rb") as f:
        raw = f.read()
    data.frombytes(raw[: len(raw) // 2 * 2])
    if sys.byteorder != "little":
        data.byteswap()
    return data


def envelope(samples, step):
    out = []
    for start in range(0, len(samples) - step + 1, step):
        chunk = samples[start:start + step]
        out.append(math.sqrt(sum(s * s for s in chunk) / step))
    return out


def goertzel_power(samples, frequency, rate):
    """Power of one frequency over the stretch (Hann window)."""
    n = len(samples)
    w = 2 * math.pi * frequency / rate
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    for i, x in enumerate(samples):
        x *= 0.5 - 0.5 * math.cos(2 * math.pi * i / (n - 1))
        s0 = x + coeff * s1 - s2
        s2, s1 = s1, s0
    return s1 * s1 + s2 * s2 - coeff * s1 * s2


def peak_frequency(samples, expected, rate):
    """The strongest frequency within 3 % of `expected`, to a fraction of a hertz."""
    low, high = expected * 0.97, expected * 1.03
    step = 1.0
    grid = []
    f = low
    while f <= high:
        grid.append((goertzel_power(samples, f, rate), f))
        f += step
    _, best = max(grid)
    # Refine around the best grid point.
    for step in (0.25, 0.05):
        candidates = [best + k * step for k in range(-4, 5)]
        best = max((goertzel_power(samples, f, rate), f) for f in candidates)[1]
    return best, goertzel_power(samples, best, rate)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--tones", required=True)
    parser.add_argument("--played", required=True)
    parser.add_argument("--silent", required=True)
    args = parser.parse_args()
    rate = args.rate
    tones = [float(t) for t in args.tones.split(",")]
    failures = []

    silent = read_samples(args.silent)
    if len(silent) < rate * (args.seconds + 1):
        failures.append(f"silent recording too short ({len(silent) / rate:.2f} s): was it recorded at all?")
    elif max((abs(s) for s in silent), default=0) > 64:
        failures.append(f"sound reached the silent device (peak {max(abs(s) for s in silent)})")
    else:
        print(f"silent device: {len(silent) / rate:.2f} s recorded, peak {max((abs(s) for s in silent), default=0)}")

    played = read_samples(args.played)
    step = int(rate * WINDOW)
    env = envelope(played, step)
    if not env or max(env) < 500:
        failures.append("nothing audible on the played device")
        report(failures)
        return
    loud = sorted(env)[int(len(env) * 0.95)]
    threshold = loud * 0.3
    active = [i for i, v in enumerate(env) if v >= threshold]
    first, last = active[0], active[-1]
    duration = (last - first + 1) * WINDOW
    gaps = sum(1 for i in range(first, last + 1) if env[i] < threshold)
    print(f"played device: sound from {first * WINDOW:.2f} s to {(last + 1) * WINDOW:.2f} s, "
          f"{duration:.3f} s, {gaps} quiet steps inside, level {loud:.0f} rms")
    if last >= len(env) - 2:
        failures.append("the sound runs to the end of the recording (recording too short?)")
    if abs(duration - args.seconds) > 0.05 * args.seconds:
        failures.append(f"duration {duration:.3f} s, expected {args.seconds} s within 5 %")
    if gaps > 2:
        failures.append(f"{gaps} gaps of {WINDOW * 1000:.0f} ms inside the sound (underruns?)")

    # Pitch and level from half a second in the middle of the sound.
    middle = (first + last + 1) // 2 * step
    stretch = [float(s) for s in played[middle - rate // 4: middle + rate // 4]]
    total = sum(x * x for x in stretch)
    powers = []
    for tone in tones:
        found, power = peak_frequency(stretch, tone, rate)
        powers.append(power)
        error = abs(found - tone) / tone
        print(f"tone {tone:g} Hz: found {found:.2f} Hz ({error * 100:.3f} % off)")
        if error > 0.01:
            failures.append(f"tone {tone:g} Hz found at {found:.2f} Hz")
    # With a Hann window a pure tone of amplitude A gives power (A * n / 4)^2; its energy
    # over the stretch is A^2 * n / 2. Compare the tones' share with the whole.
    n = len(stretch)
    tone_energy = sum(p / (n / 4) ** 2 * n / 2 for p in powers)
    share = tone_energy / total if total else 0
    print(f"tones hold {share * 100:.1f} % of the energy")
    if share < 0.9:
        failures.append(f"the tones hold only {share * 100:.1f} % of the energy (distortion or other sound)")
    if len(powers) > 1:
        spread = 10 * math.log10(max(powers) / min(powers)) if min(powers) > 0 else float("inf")
        print(f"level spread between the tones: {spread:.2f} dB")
        if spread > 2:
            failures.append(f"the tones differ by {spread:.2f} dB in level (volume scales disagree?)")
    report(failures)


def report(failures):
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
