#!/usr/bin/env python3
"""Checks recordings of the end-to-end sound tests (raw signed 16-bit little-endian mono).

  sound_analyse.py --rate 48000 --seconds 3 --tones 1000,600 --played B.raw --silent A.raw
                   [--duration-tolerance 0.05] [--max-gaps 2] [--pitch-tolerance 0.01]
                   [--stretch 2] [--unbroken]

The played recording must hold one stretch of sound lasting --seconds (within the duration
tolerance), without gaps, carrying every tone at its pitch (within the pitch tolerance) and at
about the same level (within 2 dB), and little else: the tones fitted to the middle half second
must leave less than --max-residual of its energy. The silent recording (optional) must be silent.

With one tone, --stretch S also measures the pitch in every S-second stretch of the sound
(stepping by half a stretch), and --unbroken checks that every period of the tone has its
length: a dropped or repeated piece of sound, however short, breaks one. Standard library only.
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
    """The strongest frequency within 3 % of `expected`, to a hundredth of a hertz."""
    low, high = expected * 0.97, expected * 1.03
    grid = []
    f = low
    while f <= high:
        grid.append((goertzel_power(samples, f, rate), f))
        f += 1.0
    _, best = max(grid)
    for step in (0.25, 0.05, 0.01):
        candidates = [best + k * step for k in range(-4, 5)]
        best = max((goertzel_power(samples, f, rate), f) for f in candidates)[1]
    return best


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting; a small dense system."""
    n = len(vector)
    a = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        if abs(a[col][col]) < 1e-12:
            return [0.0] * n
        for r in range(n):
            if r != col:
                factor = a[r][col] / a[col][col]
                for c in range(col, n + 1):
                    a[r][c] -= factor * a[col][c]
    return [a[i][n] / a[i][i] for i in range(n)]


def tone_fit(samples, frequencies, rate):
    """Least-squares fit of a sine and cosine per frequency: (the fitted tones' energy, the
    energy left over). The fit is a projection, so the two add up to the stretch's energy: the
    tones can never hold more than all of it."""
    basis = []
    for f in frequencies:
        w = 2 * math.pi * f / rate
        basis.append([math.sin(w * i) for i in range(len(samples))])
        basis.append([math.cos(w * i) for i in range(len(samples))])
    gram = [[sum(p * q for p, q in zip(u, v)) for v in basis] for u in basis]
    rhs = [sum(p * x for p, x in zip(u, samples)) for u in basis]
    coefficients = solve(gram, rhs)
    residual = 0.0
    for i, x in enumerate(samples):
        fitted = sum(c * b[i] for c, b in zip(coefficients, basis))
        residual += (x - fitted) ** 2
    total = sum(x * x for x in samples)
    return max(total - residual, 0.0), residual


def rising_crossings(samples, first, last):
    """Sample positions (with a linear fraction) where the signal rises through zero."""
    found = []
    previous = samples[first]
    for i in range(first + 1, last):
        current = samples[i]
        if previous < 0 <= current:
            found.append(i - 1 + previous / (previous - current))
        previous = current
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=48000)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--tones", required=True)
    parser.add_argument("--played", required=True)
    parser.add_argument("--silent")
    parser.add_argument("--duration-tolerance", type=float, default=0.05)
    parser.add_argument("--max-gaps", type=int, default=2)
    parser.add_argument("--pitch-tolerance", type=float, default=0.01)
    parser.add_argument("--max-residual", type=float, default=0.01)
    parser.add_argument("--stretch", type=float, default=0)
    parser.add_argument("--unbroken", action="store_true")
    args = parser.parse_args()
    rate = args.rate
    tones = [float(t) for t in args.tones.split(",")]
    if (args.stretch or args.unbroken) and len(tones) != 1:
        parser.error("--stretch and --unbroken need a single tone")
    failures = []

    if args.silent:
        silent = read_samples(args.silent)
        if len(silent) < rate * (args.seconds + 1):
            failures.append(f"silent recording too short ({len(silent) / rate:.2f} s): was it recorded at all?")
        elif max((abs(s) for s in silent), default=0) > 64:
            failures.append(f"sound reached the silent device (peak {max(abs(s) for s in silent)})")
        else:
            print(f"silent device: {len(silent) / rate:.2f} s recorded, "
                  f"peak {max((abs(s) for s in silent), default=0)}")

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
    if abs(duration - args.seconds) > args.duration_tolerance * args.seconds:
        failures.append(f"duration {duration:.3f} s, expected {args.seconds} s "
                        f"within {args.duration_tolerance * 100:g} %")
    if gaps > args.max_gaps:
        failures.append(f"{gaps} gaps of {WINDOW * 1000:.0f} ms inside the sound (underruns?)")

    # Pitch, level and purity from half a second in the middle of the sound.
    middle = (first + last + 1) // 2 * step
    stretch = [float(s) for s in played[middle - rate // 4: middle + rate // 4]]
    found = []
    for tone in tones:
        frequency = peak_frequency(stretch, tone, rate)
        found.append(frequency)
        error = abs(frequency - tone) / tone
        print(f"tone {tone:g} Hz: found {frequency:.2f} Hz ({error * 100:.3f} % off)")
        if error > args.pitch_tolerance:
            failures.append(f"tone {tone:g} Hz found at {frequency:.2f} Hz")
    tone_energy, residual = tone_fit(stretch, found, rate)
    total = tone_energy + residual
    share = tone_energy / total if total else 0
    print(f"tones hold {share * 100:.3f} % of the energy")
    if 1 - share > args.max_residual:
        failures.append(f"the tones hold only {share * 100:.2f} % of the energy (distortion or other sound)")
    if len(tones) > 1:
        powers = [goertzel_power(stretch, f, rate) for f in found]
        spread = 10 * math.log10(max(powers) / min(powers)) if min(powers) > 0 else float("inf")
        print(f"level spread between the tones: {spread:.2f} dB")
        if spread > 2:
            failures.append(f"the tones differ by {spread:.2f} dB in level (volume scales disagree?)")

    if args.stretch or args.unbroken:
        # Leave out the edges, where the sound fades in and out.
        begin, end = (first + 2) * step, (last - 1) * step
        crossings = rising_crossings(played, begin, end)
        tone = tones[0]
        if args.stretch:
            length = args.stretch * rate
            worst = 0.0
            at = begin
            while at + length <= end:
                inside = [c for c in crossings if at <= c < at + length]
                if len(inside) > 2:
                    pitch = (len(inside) - 1) * rate / (inside[-1] - inside[0])
                    error = abs(pitch - tone) / tone
                    worst = max(worst, error)
                    if error > args.pitch_tolerance:
                        failures.append(f"{pitch:.3f} Hz in the stretch from {at / rate:.1f} s "
                                        f"({error * 100:.3f} % off)")
                at += length / 2
            print(f"pitch in every {args.stretch:g}-s stretch within {worst * 100:.4f} % of {tone:g} Hz")
        if args.unbroken:
            period = rate / tone
            broken = [(a, b - a) for a, b in zip(crossings, crossings[1:]) if abs(b - a - period) > 0.05 * period]
            print(f"{len(crossings) - 1} periods of the tone, {len(broken)} broken")
            for at, length in broken[:5]:
                failures.append(f"a period of {length:.1f} samples (not {period:.1f}) at {at / rate:.3f} s: "
                                f"sound lost or repeated there")
    report(failures)


def report(failures):
    for failure in failures:
        print("FAIL: " + failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
