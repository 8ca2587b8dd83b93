#!/usr/bin/env python3
"""The figures of the scripts, in one place (the scripts start programs; this computes and reads).

    figures.py loop-length CAMERA.json     frames of one loop of the camera path: the last
                                           keyframe's "frame" minus the first's (exit 1 when the
                                           file has no such loop)
    figures.py megabytes KB                KB kilobytes as "N.NN MB"
    figures.py seconds FRAMES              the length of FRAMES frames at 30 fps, "N.N"
    figures.py concat-list < RANGES        ffmpeg's concat list of the parts, from lines
                                           "FIRST<tab>LAST<tab>FILE": each file (quoted for the
                                           list) with its duration, its frame count at 30 fps
    figures.py manifest-differences OLD NEW
                                           what differs between two parts manifests ("KEY value"
                                           lines), by key ("switch set" for SOLVENNE_* lines),
                                           comma-separated, sorted
    figures.py median [FORMAT] < NUMBERS   median of one number a line (the mean of the middle
                                           two for an even count); "n/a" for none
    figures.py percentile P [METHOD [FORMAT]] < NUMBERS
                                           the P-th percentile (0 < P <= 100); METHOD nearest-rank
                                           (default: the value at rank ceil(P/100 * n)) or lower
                                           (the value at index floor(P/100 * (n - 1)) from 0)
    figures.py ssim < FFMPEG_OUTPUT        the "All:" figures of ffmpeg's ssim filter summary
                                           lines, as "lowest|mean" with four decimals, or "n/a|n/a"

FORMAT is a printf format for a number (default %.6g, as awk prints numbers).
"""

import json
import re
import sys

FRAMES_PER_SECOND = 30


def loop_length(camera):
    """Frames of one loop: last keyframe frame minus first. None when the file holds none."""
    keyframes = camera.get("keyframes") if isinstance(camera, dict) else None
    if not isinstance(keyframes, list) or len(keyframes) < 2:
        return None
    frames = [keyframe.get("frame") if isinstance(keyframe, dict) else None for keyframe in keyframes]
    if not all(isinstance(frame, int) and not isinstance(frame, bool) for frame in frames):
        return None
    loop = frames[-1] - frames[0]
    return loop if loop >= 1 else None


def megabytes(kilobytes):
    return "%.2f MB" % (kilobytes / 1024)


def seconds(frames, places=1):
    return "%.*f" % (places, frames / FRAMES_PER_SECOND)


def concat_quote(name):
    """A file name as ffmpeg's concat list reads it between single quotes."""
    return "'" + name.replace("'", "'\\''") + "'"


def concat_list(ranges):
    lines = []
    for row in ranges:
        if not row.strip():
            continue
        first, last, name = row.rstrip("\n").split("\t", 2)
        lines.append("file %s\nduration %s\n" % (concat_quote(name), seconds(int(last) - int(first) + 1, 6)))
    return "".join(lines)


def manifest_differences(old_lines, new_lines):
    old = {line.rstrip("\n") for line in old_lines if line.strip()}
    new = {line.rstrip("\n") for line in new_lines if line.strip()}
    keys = set()
    for line in old ^ new:
        key = line.split(" ", 1)[0]
        keys.add("switch set" if key.startswith("SOLVENNE_") else key)
    return ",".join(sorted(keys))


def median(values):
    ordered = sorted(values)
    count = len(ordered)
    if count == 0:
        return None
    if count % 2:
        return ordered[count // 2]
    return (ordered[count // 2 - 1] + ordered[count // 2]) / 2


def percentile(values, p, method="nearest-rank"):
    """The p-th percentile (0 < p <= 100) of the values, None for none.

    nearest-rank: the value at rank ceil(p/100 * n) (1-based, at least 1);
    lower: the value at index floor(p/100 * (n - 1)) (0-based), no interpolation."""
    ordered = sorted(values)
    count = len(ordered)
    if count == 0:
        return None
    if method == "nearest-rank":
        position = p / 100 * count
        rank = int(position)
        if rank < position:
            rank += 1
        return ordered[min(max(rank, 1), count) - 1]
    if method == "lower":
        return ordered[int(p / 100 * (count - 1))]
    raise ValueError("unknown percentile method: %s" % method)


SSIM_ALL = re.compile(r"SSIM .* All:([0-9.]+)")


def ssim_values(text):
    """The "All:" figure of each summary line of ffmpeg's ssim filter."""
    return [float(match.group(1)) for match in SSIM_ALL.finditer(text)]


def ssim_summary(values):
    if not values:
        return "n/a|n/a"
    return "%.4f|%.4f" % (min(values), sum(values) / len(values))


def read_numbers(stream):
    return [float(line) for line in stream.read().split()]


def formatted(value, form):
    return "n/a" if value is None else form % value


def main(argv):
    usage = __doc__.strip().split("\n\n")[1]
    if not argv:
        sys.stderr.write(usage + "\n")
        return 2
    command, args = argv[0], argv[1:]
    try:
        if command == "loop-length" and len(args) == 1:
            try:
                with open(args[0], encoding="utf-8") as file:
                    loop = loop_length(json.load(file))
            except (OSError, ValueError):
                loop = None
            if loop is None:
                return 1
            print(loop)
        elif command == "megabytes" and len(args) == 1:
            print(megabytes(float(args[0])))
        elif command == "seconds" and len(args) == 1:
            print(seconds(int(args[0])))
        elif command == "concat-list" and not args:
            sys.stdout.write(concat_list(sys.stdin))
        elif command == "manifest-differences" and len(args) == 2:
            with open(args[0], encoding="utf-8") as old, open(args[1], encoding="utf-8") as new:
                print(manifest_differences(old, new))
        elif command == "median" and len(args) <= 1:
            print(formatted(median(read_numbers(sys.stdin)), args[0] if args else "%.6g"))
        elif command == "percentile" and 1 <= len(args) <= 3:
            method = args[1] if len(args) > 1 else "nearest-rank"
            value = percentile(read_numbers(sys.stdin), float(args[0]), method)
            print(formatted(value, args[2] if len(args) > 2 else "%.6g"))
        elif command == "ssim" and not args:
            print(ssim_summary(ssim_values(sys.stdin.read())))
        else:
            sys.stderr.write(usage + "\n")
            return 2
    except (OSError, ValueError) as error:
        sys.stderr.write("figures.py %s: %s\n" % (command, error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
