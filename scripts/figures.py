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
    figures.py ratio A B [PLACES]          A / B of two figures as shown (2 decimals), n/a unless
                                           both are above zero
    figures.py rate FRAMES SHORT LONG      FRAMES / (LONG - SHORT) with one decimal: the frame
                                           rate of a program's run of LONG seconds that drew
                                           FRAMES frames more than its run of SHORT seconds (which
                                           cancels its start-up time); n/a unless LONG > SHORT
    figures.py markdown-table HEADER < ROWS
                                           a Markdown table of the "|"-separated HEADER and ROWS
                                           (one a line)

FORMAT is a printf format for a number (default %.6g, as awk prints numbers).

Of a frame log (SOLVENNE_FRAME_LOG, a CSV table with a header; its frame, seconds and cpu_ms
columns; a missing file has no frames), with frame times as median and nearest-rank percentile
in ms with one decimal, n/a where no frame is left:

    figures.py frame-times CSV FIRST LAST  "median p95" of the frames FIRST to LAST
    figures.py target-figures CSV SECONDS  "median p95 scale frames" of the frames that started
                                           SECONDS or more after the first: scale is the mean of
                                           the render_scale column (two decimals)

Of bench.sh's runs: RUN names a run's output files without their endings (OUT/LABEL), FIGURES is
the directory of the runs' figures (LABEL.json, written by bench-run), and a figure is n/a where
there is none:

    figures.py bench-run RUN JSON WARMUP FIRST_AT FIRST_FRAME PEAK_KB
                                           the figures of one run, of the frames after the first
                                           WARMUP seconds: from its frame log RUN.frames.csv, or,
                                           with none (a build from before it), from the "FPS: n"
                                           lines of RUN.log (its output, each line after the time
                                           it arrived). FIRST_AT: the time of its first frame on
                                           the log's clock; FIRST_FRAME: seconds from launch to
                                           it ("none" for none); PEAK_KB: its peak resident
                                           memory. With a frame log, the process's time on the
                                           processors per frame comes from RUN.cpu (lines "TIME
                                           SECONDS": when it was read, on the log's clock, and
                                           the process's user and system time then; see
                                           cpu_per_frame). Writes them to JSON, the FPS lines to
                                           RUN.fps_all.dat ("SECONDS n MS": the time since the
                                           first frame, the figure, the mean frame time since the
                                           line before) and, from a log, the time and frame time
                                           of every frame after the first to RUN.frames.dat (the
                                           plot's); prints where they came from ("log" or
                                           "lines") and a summary line on standard error
    figures.py bench-table FIGURES VKCUBE_FPS BUILD...
                                           the table of the figures of each BUILD (this build,
                                           then the compared one) from FIGURES/BUILD-full.json and
                                           FIGURES/BUILD-floor.json; with two builds, a blank line
                                           and the first one's speed-up follow
    figures.py pass-table FIGURES PASSES BUILD...
                                           the table of the frame time saved by leaving each pass
                                           out (PASSES comma-separated) in each BUILD, from
                                           FIGURES/BUILD-full.json and BUILD-without-PASS.json
    figures.py scene-table FIGURES COUNTS BUILD...
                                           the default scene beside fields of ruins of COUNTS
                                           objects (comma-separated) in each BUILD, from
                                           FIGURES/BUILD-full.json and BUILD-fast.json (the fast
                                           preset) and BUILD-field-COUNT-full.json and
                                           -fast.json; then, from the smallest and the largest
                                           field, what each further object costs
"""

import csv
import json
import os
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


def number(text):
    """A figure as shown, as a number: 0 for one that is none (n/a), as awk reads it."""
    try:
        return float(text)
    except (TypeError, ValueError):
        return 0.0


def ratio(numerator, denominator, places=2):
    """numerator / denominator of two figures as shown; n/a unless both are above zero."""
    a, b = number(numerator), number(denominator)
    return "%.*f" % (places, a / b) if a > 0 and b > 0 else "n/a"


def difference(minuend, subtrahend):
    """minuend - subtrahend of two figures as shown, one decimal; n/a unless both are above zero."""
    a, b = number(minuend), number(subtrahend)
    return "%.1f" % (a - b) if a > 0 and b > 0 else "n/a"


def value(text):
    """A figure as shown, as a number; None for one that is none (n/a) or not a number."""
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def per_object(small, large, small_count, large_count, factor=1.0, places=1):
    """What each object of the larger of two runs costs more: the difference of their figures
    over the difference of their object counts, times factor (a unit's change); n/a unless both
    figures are numbers and the counts differ. A negative result (noise) is shown as it is."""
    a, b = value(small), value(large)
    if a is None or b is None or large_count == small_count:
        return "n/a"
    return "%.*f" % (places, (b - a) / (large_count - small_count) * factor)


def cpu_per_frame(samples, frames, first_at, warmup):
    """The process's time on the processors per frame, in ms with one decimal: between the first
    reading (TIME, SECONDS: the moment of a reading and the process's user and system time then)
    taken warmup seconds or more after the first frame (first_at, on the readings' clock) and the
    last, over the frames that started in that time (frame log's seconds column: since the first
    frame). n/a with fewer than two such readings or no frame between them."""
    kept = sorted((at, used) for at, used in samples if at - first_at >= warmup)
    if len(kept) < 2:
        return "n/a"
    (start, used_then), (end, used_last) = kept[0], kept[-1]
    count = sum(1 for f in frames if start - first_at <= f.seconds < end - first_at)
    return "%.1f" % ((used_last - used_then) * 1000 / count) if count else "n/a"


def read_cpu_samples(path):
    """The readings of a run's .cpu file ("TIME SECONDS" lines); none when there is no file. A
    line cut off when the run was ended is left out."""
    samples = []
    try:
        with open(path, encoding="utf-8") as file:
            for line in file:
                fields = line.split()
                if len(fields) == 2 and value(fields[0]) is not None and value(fields[1]) is not None:
                    samples.append((float(fields[0]), float(fields[1])))
    except FileNotFoundError:
        pass
    return samples


def rate(frames, short, long):
    """The rate of the frames a run of long seconds drew more than one of short seconds (which
    cancels the start-up time both have); one decimal, n/a unless long > short."""
    seconds = number(long) - number(short)
    return "%.1f" % (number(frames) / seconds) if seconds > 0 else "n/a"


def markdown_table(header, rows):
    """A Markdown table; header and rows are lists of cells."""
    lines = ["| %s |" % " | ".join(header), "| %s |" % " | ".join(["---"] * len(header))]
    lines += ["| %s |" % " | ".join(row) for row in rows]
    return "".join(line + "\n" for line in lines)


class Frame:
    """One row of a frame log: the frame's number, start time (s since the first frame) and time
    on the CPU (ms) as numbers, its render scale (None without that column) and its fields as
    written."""

    def __init__(self, fields):
        self.fields = fields
        self.number = float(fields["frame"])
        self.seconds = float(fields["seconds"])
        self.cpu_ms = float(fields["cpu_ms"])
        scale = fields.get("render_scale")
        self.scale = float(scale) if scale not in (None, "") else None


def frame_log(lines):
    """The frames of a frame log (SOLVENNE_FRAME_LOG, a CSV table with a header). A row without a
    frame number, time and frame time (one cut off when a run was ended) is left out."""
    frames = []
    for fields in csv.DictReader(lines):
        try:
            frames.append(Frame(fields))
        except (TypeError, ValueError):
            continue
    return frames


def read_frame_log(path):
    """The frames of the frame log at path; none when there is no such file."""
    try:
        with open(path, newline="", encoding="utf-8") as file:
            return frame_log(file)
    except FileNotFoundError:
        return []


def frame_time_figures(times):
    """Median and nearest-rank 95th percentile of frame times, one decimal; n/a for none."""
    if not times:
        return "n/a", "n/a"
    return "%.1f" % median(times), "%.1f" % percentile(times, 95)


def frame_times(frames, first, last):
    """frame_time_figures of the frames numbered first to last."""
    return frame_time_figures([f.cpu_ms for f in frames if first <= f.number <= last])


def target_figures(frames, seconds):
    """Median and 95th-percentile frame time, mean render scale and count of the frames that
    started seconds or more after the first; the scale is n/a without that column."""
    kept = [f for f in frames if f.seconds >= seconds]
    if not kept:
        return "n/a", "n/a", "n/a", "0"
    scales = [f.scale for f in kept]
    if None in scales:
        scale = "n/a"
    else:
        # Summed in order of frame time, the order the benchmark has always summed them in, so
        # its reports agree to the last digit.
        by_time = sorted(kept, key=lambda f: (f.cpu_ms, f.scale))
        scale = "%.2f" % (sum(f.scale for f in by_time) / len(kept))
    return frame_time_figures([f.cpu_ms for f in kept]) + (scale, "%d" % len(kept))


# The figures of a benchmark run, in the order of its report's table.
RUN_FIGURES = ("frames", "median_ms", "p95_ms", "p99_ms", "worst_ms", "slow", "mean", "median", "p5")


def log_figures(frames, warmup):
    """The figures of a frame log, of the frames that started after the warm-up (s); never frame
    1: it pays for first uses the later frames do not. By name (RUN_FIGURES): the count, the
    median, nearest-rank 95th and 99th percentile and worst frame time (cpu_ms), the frames
    slower than twice the median, the average frame rate from the time column (the frames after
    the first over the time from the first one's start to the last one's, so it counts the time
    between frames too), and the median and 5th-percentile frame rate (the rates of the median
    and 95th-percentile frame time). All n/a when no frame with a time is left."""
    kept = [f for f in frames if f.number > 1 and f.seconds >= warmup]
    times = [f.cpu_ms for f in kept]
    if not times or sum(times) <= 0:
        return dict.fromkeys(RUN_FIGURES, "n/a")
    first, last = kept[0].seconds, kept[-1].seconds
    middle = median(times)
    p95 = percentile(times, 95)
    return {
        "frames": "%d" % len(times),
        "median_ms": "%.1f" % middle,
        "p95_ms": "%.1f" % p95,
        "p99_ms": "%.1f" % percentile(times, 99),
        "worst_ms": "%.1f" % max(times),
        "slow": "%d" % sum(1 for time in times if time > 2 * middle),
        "mean": "%.2f" % ((len(kept) - 1) / (last - first)) if len(kept) > 1 and last > first else "n/a",
        "median": "%.1f" % (1000 / middle) if middle > 0 else "n/a",
        "p5": "%.1f" % (1000 / p95) if p95 > 0 else "n/a",
    }


def fps_lines(log_lines, first_at):
    """The "FPS: n" lines of a program's time-stamped output ("TIME FPS: n"), as rows "SECONDS n
    MS": the time since first_at (two decimals), the figure as printed, and the mean frame time
    since the line before (the first line counts one frame too many; NaN where none is left)."""
    rows = []
    before = 0.0
    for line in log_lines:
        fields = line.split()
        if len(fields) < 2 or fields[1] != "FPS:":
            continue
        figure = fields[2] if len(fields) > 2 else ""
        at = number(fields[0]) - first_at
        count = number(figure) - (1 if not rows else 0)
        ms = "%.1f" % (1000 * (at - before) / count) if count > 0 else "NaN"
        rows.append("%.2f %s %s" % (at, figure, ms))
        before = at
    return rows


def fps_figures(rows, warmup):
    """Median and lower 5th-percentile frame rate and average frame rate of the FPS lines (rows of
    fps_lines) after the first warmup ones. The average counts the frames of those lines over the
    time between the last line dropped and the last line (with no warm-up, from the first frame;
    the first line counts one frame too many)."""
    fields = [row.split() for row in rows]
    kept = fields[warmup:]
    figures = [number(row[1]) for row in kept]
    if not figures:
        return "n/a", "n/a", "n/a"
    start = number(fields[warmup - 1][0]) if warmup > 0 else 0.0
    frames = sum(figures) - (1 if warmup == 0 else 0)
    end = number(kept[-1][0])
    average = "%.2f" % (frames / (end - start)) if end > start else "n/a"
    # As awk prints numbers (the figures are whole, their mean may not be).
    return "%.6g" % median(figures), "%.6g" % percentile(figures, 5, "lower"), average


def bench_run(run, warmup, first_at, first_frame, peak_kb):
    """The figures of one benchmark run (see bench-run above); writes its .dat files."""
    try:
        with open(run + ".log", encoding="utf-8", errors="replace") as file:
            lines = fps_lines(file, first_at)
    except FileNotFoundError:
        lines = []
    with open(run + ".fps_all.dat", "w", encoding="utf-8") as file:
        file.writelines(line + "\n" for line in lines)
    try:
        with open(run + ".frames.csv", newline="", encoding="utf-8") as file:
            text = file.read()
    except FileNotFoundError:
        text = ""
    # A header and at least two rows: one frame after the first.
    if text.count("\n") > 2:
        frames = frame_log(text.splitlines(keepends=True))
        figures = dict(log_figures(frames, warmup), source="log")
        figures["frame_ms"] = figures["median_ms"]
        figures["cpu_frame_ms"] = cpu_per_frame(read_cpu_samples(run + ".cpu"), frames, first_at, warmup)
        with open(run + ".frames.dat", "w", encoding="utf-8") as file:
            file.writelines("%s %s\n" % (f.fields["seconds"], f.fields["cpu_ms"])
                            for f in frames if f.number > 1)
    else:
        figures = dict.fromkeys(RUN_FIGURES, "n/a")
        figures["median"], figures["p5"], figures["mean"] = fps_figures(lines, warmup)
        figures["source"] = "lines"
        mean = number(figures["mean"])
        figures["frame_ms"] = "%.1f" % (1000 / mean) if mean > 0 else "n/a"
        figures["cpu_frame_ms"] = "n/a"
    figures["first_frame"] = first_frame
    figures["peak_kb"] = "%d" % number(peak_kb)
    figures["peak_mb"] = "%.0f" % (number(peak_kb) / 1024)
    return figures


# The rows of bench.sh's figures table: the label and, of a build, its figure by name or how it
# is derived from its full and floor runs (None without floor run) and the vkcube rate.
BENCH_ROWS = (
    ("Figures from",
     lambda full, floor, cube: "frame log" if full["source"] == "log" else "FPS lines (no frame log)"),
    ("Frames measured", "frames"),
    ("Median frame time (ms)", "median_ms"),
    ("95th-percentile frame time (ms)", "p95_ms"),
    ("99th-percentile frame time (ms)", "p99_ms"),
    ("Worst frame time (ms)", "worst_ms"),
    ("Frames slower than twice the median", "slow"),
    ("Average frame rate (FPS)", "mean"),
    ("Median frame rate (FPS)", "median"),
    ("5th-percentile frame rate (FPS)", "p5"),
    ("Floor frame time (ms)", lambda full, floor, cube: floor["frame_ms"] if floor else "n/a"),
    ("Floor frame rate (FPS)", lambda full, floor, cube: floor["mean"] if floor else "n/a"),
    ("Full / floor",
     lambda full, floor, cube: ratio(floor["frame_ms"] if floor else "n/a", full["frame_ms"])),
    ("Ratio to vkcube", lambda full, floor, cube: ratio(full["mean"], cube, 4)),
    ("Launch to first presented frame (s)", "first_frame"),
    ("Peak resident memory (MB)", "peak_mb"),
)
BUILD_TITLES = ("This build", "Compared build")


def bench_column(full, floor, cube):
    """The cells of one build's column of the figures table."""
    return [full[figure] if isinstance(figure, str) else figure(full, floor, cube)
            for _, figure in BENCH_ROWS]


def bench_table(fulls, floors, cube):
    """The figures table of one build or two (full and floor runs' figures, floor None when not
    measured) and, for two, the speed-up of the first over the second."""
    columns = [bench_column(full, floor, cube) for full, floor in zip(fulls, floors)]
    header = ["Figure"] + (list(BUILD_TITLES[:len(columns)]) if len(columns) > 1 else ["Value"])
    rows = [[label] + [column[i] for column in columns] for i, (label, _) in enumerate(BENCH_ROWS)]
    text = markdown_table(header, rows)
    if len(fulls) > 1:
        this, other = fulls[0], fulls[1]
        by_median = ratio(other["median_ms"], this["median_ms"])
        by_average = ratio(this["mean"], other["mean"])
        speedup = ("%sx" % by_average if by_average != "n/a" else "n/a") + " by average frame rate"
        if by_median != "n/a":
            speedup = "%sx by median frame time, %s" % (by_median, speedup)
        text += "\nSpeed-up of this build over the compared one: %s.\n" % speedup
    return text


def pass_table(fulls, passes):
    """The frame time each pass costs in each build: its full run's frame time less that of its
    run without the pass. passes: by pass name, each build's run without it (None if not run)."""
    header = ["Pass"] + (list(BUILD_TITLES[:len(fulls)]) if len(fulls) > 1 else ["ms"])
    rows = [[name] + [difference(full["frame_ms"], run["frame_ms"] if run else "n/a")
                      for full, run in zip(fulls, runs)]
            for name, runs in passes]
    return markdown_table(header, rows)


# The columns of the scene table: the label and, of a scene, the run (full: the default preset,
# fast) and its figure by name.
SCENE_COLUMNS = (
    ("Launch to first presented frame (s)", "full", "first_frame"),
    ("Median frame time (ms)", "full", "median_ms"),
    ("Median frame time, fast (ms)", "fast", "median_ms"),
    ("Processor time a frame (ms)", "full", "cpu_frame_ms"),
    ("Processor time a frame, fast (ms)", "fast", "cpu_frame_ms"),
    ("Peak resident memory (MB)", "full", "peak_mb"),
)
# The rows of what each further object costs: the label, the run and figure as above, and the
# factor from the figure's unit to the row's.
OBJECT_ROWS = (
    ("Launch to first presented frame (µs)", "full", "first_frame", 1e6),
    ("Median frame time (µs)", "full", "median_ms", 1e3),
    ("Median frame time, fast (µs)", "fast", "median_ms", 1e3),
    ("Processor time a frame (µs)", "full", "cpu_frame_ms", 1e3),
    ("Processor time a frame, fast (µs)", "fast", "cpu_frame_ms", 1e3),
    ("Peak resident memory (KB)", "full", "peak_kb", 1.0),
)


def scene_label(count):
    return "Default scene" if count is None else "Ruins field, {:,} objects".format(count)


def figure_of(runs, run, name):
    """A figure of one of a scene's runs (runs: by run name, the figures or None); n/a without."""
    figures = runs.get(run)
    return figures.get(name, "n/a") if figures else "n/a"


def scene_table(scenes):
    """The table of the scenes of one build: scenes is a list of (objects in the field, or None
    for the default scene; its runs by name, "full" and "fast", each figures or None)."""
    rows = [[scene_label(count)] + [figure_of(runs, run, name) for _, run, name in SCENE_COLUMNS]
            for count, runs in scenes]
    return markdown_table(["Scene"] + [label for label, _, _ in SCENE_COLUMNS], rows)


def object_table(builds):
    """What each further object costs in each build, from its smallest and its largest field:
    builds is a list of (smaller count, its runs, larger count, its runs) as in scene_table."""
    header = ["Each further object"] + (list(BUILD_TITLES[:len(builds)]) if len(builds) > 1 else ["Cost"])
    rows = [[label] + [per_object(figure_of(small, run, name), figure_of(large, run, name), n, m, factor)
                       for n, small, m, large in builds]
            for label, run, name, factor in OBJECT_ROWS]
    return markdown_table(header, rows)


def read_json(path, missing=False):
    """The JSON file at path; None when missing is allowed and there is no such file."""
    try:
        with open(path, encoding="utf-8") as file:
            return json.load(file)
    except FileNotFoundError:
        if missing:
            return None
        raise


def read_numbers(stream):
    return [float(line) for line in stream.read().split()]


def formatted(value, form):
    return "n/a" if value is None else form % value


def main(argv):
    usage = __doc__.strip().split("\n\n", 1)[1]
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
        elif command == "ratio" and 2 <= len(args) <= 3:
            print(ratio(args[0], args[1], int(args[2]) if len(args) > 2 else 2))
        elif command == "rate" and len(args) == 3:
            print(rate(*args))
        elif command == "markdown-table" and len(args) == 1:
            rows = [line.rstrip("\n").split("|") for line in sys.stdin if line.strip()]
            sys.stdout.write(markdown_table(args[0].split("|"), rows))
        elif command == "frame-times" and len(args) == 3:
            print(" ".join(frame_times(read_frame_log(args[0]), float(args[1]), float(args[2]))))
        elif command == "target-figures" and len(args) == 2:
            print(" ".join(target_figures(read_frame_log(args[0]), float(args[1]))))
        elif command == "bench-run" and len(args) == 6:
            run, path, warmup, first_at, first_frame, peak_kb = args
            figures = bench_run(run, int(warmup), float(first_at), first_frame, peak_kb)
            with open(path, "w", encoding="utf-8") as file:
                json.dump(figures, file, indent=1)
            sys.stderr.write("  %s: median frame time %s ms (%s), %s FPS average, median %s, first frame"
                             " %s s, peak %s MB\n" % (os.path.basename(run), figures["median_ms"],
                                                      figures["source"], figures["mean"],
                                                      figures["median"], figures["first_frame"],
                                                      figures["peak_mb"]))
            print(figures["source"])
        elif command == "bench-table" and len(args) >= 3:
            directory, cube, builds = args[0], args[1], args[2:]
            fulls = [read_json(os.path.join(directory, build + "-full.json")) for build in builds]
            floors = [read_json(os.path.join(directory, build + "-floor.json"), missing=True)
                      for build in builds]
            sys.stdout.write(bench_table(fulls, floors, cube))
        elif command == "pass-table" and len(args) >= 3:
            directory, names, builds = args[0], args[1].split(","), args[2:]
            fulls = [read_json(os.path.join(directory, build + "-full.json")) for build in builds]
            passes = [(name, [read_json(os.path.join(directory, "%s-without-%s.json" % (build, name)),
                                        missing=True) for build in builds]) for name in names]
            sys.stdout.write(pass_table(fulls, passes))
        elif command == "scene-table" and len(args) >= 3:
            directory, builds = args[0], args[2:]
            counts = sorted({int(count) for count in args[1].split(",")})

            def runs(build, scene):
                return {run: read_json(os.path.join(directory, "%s-%s%s.json" % (build, scene, run)),
                                       missing=True) for run in ("full", "fast")}

            tables = []
            for title, build in zip(BUILD_TITLES, builds):
                scenes = [(None, runs(build, ""))] + [(n, runs(build, "field-%d-" % n)) for n in counts]
                tables.append((title + ":\n\n" if len(builds) > 1 else "") + scene_table(scenes))
            text = "\n".join(tables)
            if len(counts) > 1:
                small, large = counts[0], counts[-1]
                text += "\nEach further object: the figures of %s less those of %s, over %s.\n\n" % (
                    "{:,}".format(large), "{:,}".format(small), "{:,}".format(large - small))
                text += object_table([(small, runs(build, "field-%d-" % small), large,
                                       runs(build, "field-%d-" % large)) for build in builds])
            sys.stdout.write(text)
        else:
            sys.stderr.write(usage + "\n")
            return 2
    except (OSError, ValueError) as error:
        sys.stderr.write("figures.py %s: %s\n" % (command, error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
