"""Unit tests of scripts/figures.py (python3 -m unittest discover -s tests/scripts)."""

import io
import json
import os
import random
import subprocess
import sys
import tempfile
import unittest

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
sys.path.insert(0, SCRIPTS)
import figures  # noqa: E402


def run(*args, stdin=""):
    """The command line's exit code and standard output."""
    result = subprocess.run([sys.executable, os.path.join(SCRIPTS, "figures.py"), *args],
                            input=stdin, capture_output=True, text=True, check=False)
    return result.returncode, result.stdout


class LoopLengthTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            ({"keyframes": [{"frame": 0}, {"frame": 30}, {"frame": 1140}]}, 1140),
            ({"keyframes": [{"frame": 5}, {"frame": 65}], "other": {"frame": 9000}}, 60),
            ({"keyframes": [{"frame": 0}]}, None),
            ({"keyframes": []}, None),
            ({"keyframes": [{"frame": 0}, {"time": 30}]}, None),
            ({"keyframes": [{"frame": 0}, {"frame": "30"}]}, None),
            ({"keyframes": [{"frame": 0}, {"frame": 1.5}]}, None),
            ({"keyframes": [{"frame": 30}, {"frame": 30}]}, None),
            ({"keyframes": [{"frame": 30}, {"frame": 0}]}, None),
            ({"frames": [{"frame": 0}, {"frame": 30}]}, None),
            ([{"frame": 0}, {"frame": 30}], None),
        ]
        for camera, expected in cases:
            with self.subTest(camera=camera):
                self.assertEqual(figures.loop_length(camera), expected)

    def test_command_line(self):
        with tempfile.TemporaryDirectory() as directory:
            good = os.path.join(directory, "camera.json")
            with open(good, "w", encoding="utf-8") as file:
                json.dump({"keyframes": [{"frame": 0, "location": [1, 2, 3]}, {"frame": 1140}]}, file,
                          indent=2)
            broken = os.path.join(directory, "broken.json")
            with open(broken, "w", encoding="utf-8") as file:
                file.write('{"keyframes": [{"frame": 0}, {"frame": 1140}')
            self.assertEqual(run("loop-length", good), (0, "1140\n"))
            self.assertEqual(run("loop-length", broken), (1, ""))
            self.assertEqual(run("loop-length", os.path.join(directory, "none.json")), (1, ""))


class VideoFiguresTest(unittest.TestCase):
    def test_sizes_and_lengths(self):
        self.assertEqual(figures.megabytes(9779), "9.55 MB")
        self.assertEqual(figures.megabytes(0), "0.00 MB")
        self.assertEqual(figures.seconds(1140), "38.0")
        self.assertEqual(figures.seconds(45), "1.5")
        self.assertEqual(figures.seconds(1, 6), "0.033333")

    def test_concat_list(self):
        ranges = "1\t60\tpart-1-60.mp4\n61\t75\tit's part.mp4\n"
        self.assertEqual(figures.concat_list(io.StringIO(ranges)),
                         "file 'part-1-60.mp4'\nduration 2.000000\n"
                         "file 'it'\\''s part.mp4'\nduration 0.500000\n")
        self.assertEqual(run("concat-list", stdin="76\t76\tp.mp4\n"),
                         (0, "file 'p.mp4'\nduration 0.033333\n"))

    def test_manifest_differences(self):
        old = ["frames 1-60\n", "size 320x180\n", "crf 0\n", "SOLVENNE_CAPTURE_KEYS=300:F3\n"]
        cases = [
            (old, ""),
            (["frames 1-90\n", "size 320x180\n", "crf 0\n", "SOLVENNE_CAPTURE_KEYS=300:F3\n"], "frames"),
            (["frames 1-60\n", "size 640x360\n", "crf 20\n"], "crf,size,switch set"),
            (old + ["SOLVENNE_TARGET_FPS=30\n"], "switch set"),
        ]
        for new, expected in cases:
            with self.subTest(new=new):
                self.assertEqual(figures.manifest_differences(old, new), expected)


class StatisticsTest(unittest.TestCase):
    def test_median(self):
        cases = [([], None), ([7], 7), ([3, 1, 2], 2), ([4, 1, 3, 2], 2.5), ([5, 5, 1, 9], 5)]
        for values, expected in cases:
            with self.subTest(values=values):
                self.assertEqual(figures.median(values), expected)

    def test_percentiles(self):
        twenty = list(range(20, 0, -1))
        cases = [
            ([], 95, "nearest-rank", None),
            ([4], 95, "nearest-rank", 4),
            (twenty, 95, "nearest-rank", 19),
            (twenty, 99, "nearest-rank", 20),
            (twenty, 50, "nearest-rank", 10),
            (twenty, 100, "nearest-rank", 20),
            (twenty, 1, "nearest-rank", 1),
            (twenty, 5, "lower", 1),
            (list(range(1, 22)), 5, "lower", 2),
            (list(range(1, 22)), 100, "lower", 21),
        ]
        for values, p, method, expected in cases:
            with self.subTest(count=len(values), p=p, method=method):
                self.assertEqual(figures.percentile(values, p, method), expected)
        with self.assertRaises(ValueError):
            figures.percentile([1], 50, "linear")

    def test_the_same_as_the_benchmarks_awk(self):
        # bench.sh's figures so far: median, nearest-rank 95th and 99th, and the lower 5th.
        program = """
            { v[NR] = $1 }
            function rank(p, r) { r = int(p * NR); if (r < p * NR) r++; return v[r < 1 ? 1 : r] }
            END {
              m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "%.1f %.1f %.1f %.1f\\n", m, rank(0.95), rank(0.99), v[int(0.05 * (NR - 1)) + 1] }"""
        generator = random.Random(37)
        for count in list(range(1, 45)) + [100, 101, 1139]:
            values = sorted(round(generator.uniform(0.5, 60), 3) for _ in range(count))
            with self.subTest(count=count):
                expected = subprocess.run(["awk", program], input="\n".join(map(str, values)) + "\n",
                                          capture_output=True, text=True, check=True).stdout
                ours = "%.1f %.1f %.1f %.1f\n" % (
                    figures.median(values), figures.percentile(values, 95),
                    figures.percentile(values, 99), figures.percentile(values, 5, "lower"))
                self.assertEqual(ours, expected)

    def test_command_line(self):
        self.assertEqual(run("median", stdin="3\n1\n2.5\n"), (0, "2.5\n"))
        self.assertEqual(run("median", "%.1f", stdin=""), (0, "n/a\n"))
        self.assertEqual(run("percentile", "95", stdin="\n".join(map(str, range(1, 21)))), (0, "19\n"))
        self.assertEqual(run("percentile", "5", "lower", "%.2f", stdin="1\n2\n"), (0, "1.00\n"))
        self.assertEqual(run("median", stdin="3\nfast\n")[0], 1)
        self.assertEqual(run("frobnicate")[0], 2)


class SsimTest(unittest.TestCase):
    OUTPUT = (
        "Input #0, png_pipe, from 'a.png':\n"
        "  Duration: N/A, bitrate: N/A\n"
        "[Parsed_ssim_0 @ 0x55d5c8a0e9c0] SSIM Y:0.991243 (20.577806) U:0.995102 (23.099386) "
        "V:0.994837 (22.870390) All:0.992624 (21.322193)\n")

    def test_summary(self):
        second = self.OUTPUT.replace("All:0.992624", "All:0.950000")
        self.assertEqual(figures.ssim_values(self.OUTPUT + second), [0.992624, 0.95])
        self.assertEqual(figures.ssim_summary([0.992624, 0.95]), "0.9500|0.9713")
        self.assertEqual(figures.ssim_summary([]), "n/a|n/a")
        self.assertEqual(run("ssim", stdin=self.OUTPUT), (0, "0.9926|0.9926\n"))
        self.assertEqual(run("ssim", stdin="Error opening input file a.png.\n"), (0, "n/a|n/a\n"))



def frame_log_text(frames, columns="frame,seconds,cpu_ms"):
    """A frame log of (frame, seconds, cpu_ms[, more]) rows, as the program writes it."""
    return columns + "\n" + "".join(",".join(str(v) for v in row) + "\n" for row in frames)


def log_of(frames, columns="frame,seconds,cpu_ms"):
    return figures.frame_log(io.StringIO(frame_log_text(frames, columns)))


class ArithmeticTest(unittest.TestCase):
    def test_figures_as_shown(self):
        cases = [
            (figures.ratio, ("97.5", "79.8"), "1.22"),
            (figures.ratio, ("11.04", "103.4", 4), "0.1068"),
            (figures.ratio, ("n/a", "79.8"), "n/a"),
            (figures.ratio, ("79.8", "0.0"), "n/a"),
            (figures.ratio, ("-3", "1"), "n/a"),
            (figures.difference, ("79.8", "60.7"), "19.1"),
            (figures.difference, ("79.3", "80.5"), "-1.2"),
            (figures.difference, ("79.8", "n/a"), "n/a"),
            (figures.rate, ("1000", "3.104", "12.771"), "103.4"),
            (figures.rate, ("1000", "5", "4"), "n/a"),
            # Each further object: the difference over the difference of the counts, in a unit.
            (figures.per_object, ("640.5", "1540.5", 1000, 10000, 1e3), "100.0"),
            (figures.per_object, ("1.85", "2.12", 1000, 10000, 1e6), "30.0"),
            (figures.per_object, ("412000", "430000", 1000, 10000, 1.0, 2), "2.00"),
            (figures.per_object, ("80.0", "79.1", 1000, 10000, 1e3), "-0.1"),
            (figures.per_object, ("0", "9", 1000, 10000), "0.0"),
            (figures.per_object, ("n/a", "79.1", 1000, 10000), "n/a"),
            (figures.per_object, ("none", "2.12", 1000, 10000), "n/a"),
            (figures.per_object, ("80.0", "90.0", 1000, 1000), "n/a"),
        ]
        for function, args, expected in cases:
            with self.subTest(function=function.__name__, args=args):
                self.assertEqual(function(*args), expected)

    def test_command_line(self):
        self.assertEqual(run("ratio", "688.1", "671.9"), (0, "1.02\n"))
        self.assertEqual(run("rate", "1000", "1", "21.5"), (0, "48.8\n"))
        self.assertEqual(run("markdown-table", "Setting|Median", stdin="design|665.7\n\nfast|79.9\n"),
                         (0, "| Setting | Median |\n| --- | --- |\n| design | 665.7 |\n| fast | 79.9 |\n"))


class FrameLogTest(unittest.TestCase):
    def test_reading(self):
        # Columns by name; a row whose pass times are not in yet; a row cut off by the end of a run.
        text = ("frame,seconds,cpu_ms,gpu_shadow_ms,render_scale\n"
                "1,0.000100,250.500,,1.000\n2,0.250000,80.250,3.5,0.750\n3,0.33")
        frames = figures.frame_log(io.StringIO(text))
        self.assertEqual([(f.number, f.seconds, f.cpu_ms, f.scale) for f in frames],
                         [(1, 0.0001, 250.5, 1.0), (2, 0.25, 80.25, 0.75)])
        self.assertEqual(frames[1].fields["seconds"], "0.250000")
        self.assertIsNone(log_of([(1, 0.0, 9.5)])[0].scale)
        self.assertEqual(figures.read_frame_log("/nonexistent/frames.csv"), [])

    def test_log_figures(self):
        # Frame 1 and the frames before the warm-up are left out; times 10..80 ms, one slow frame.
        steady = [(1, 0.0, 900.0)] + [(n, 0.1 * n, t) for n, t in
                                      zip(range(2, 10), [40.0, 10.0, 30.0, 20.0, 80.0, 50.0, 60.0, 70.0])]
        na = dict.fromkeys(figures.RUN_FIGURES, "n/a")
        cases = [
            # An even count: the median is the mean of the middle two; 95th and 99th: the worst.
            (steady, 0, {"frames": "8", "median_ms": "45.0", "p95_ms": "80.0", "p99_ms": "80.0",
                         "worst_ms": "80.0", "slow": "0", "mean": "10.00", "median": "22.2",
                         "p5": "12.5"}),
            # Warm-up 0.5 s: frames 5 to 9 (frame 5 starts exactly at 0.5 s).
            (steady, 0.5, {"frames": "5", "median_ms": "60.0", "p95_ms": "80.0", "p99_ms": "80.0",
                           "worst_ms": "80.0", "slow": "0", "mean": "10.00", "median": "16.7",
                           "p5": "12.5"}),
            # Slower than twice the median; the average counts the gaps between frames.
            ([(2, 1.0, 10.0), (3, 1.5, 10.0), (4, 3.0, 25.0)], 0,
             {"frames": "3", "median_ms": "10.0", "p95_ms": "25.0", "p99_ms": "25.0", "worst_ms": "25.0",
              "slow": "1", "mean": "1.00", "median": "100.0", "p5": "40.0"}),
            # One frame: no average between frames.
            ([(1, 0.0, 5.0), (2, 0.2, 40.0)], 0,
             dict(na, frames="1", median_ms="40.0", p95_ms="40.0", p99_ms="40.0", worst_ms="40.0",
                  slow="0", median="25.0", p5="25.0")),
            # A median of zero has no rate.
            ([(2, 0.1, 0.0), (3, 0.2, 0.0), (4, 0.3, 5.0)], 0,
             dict(na, frames="3", median_ms="0.0", p95_ms="5.0", p99_ms="5.0", worst_ms="5.0", slow="1",
                  mean="10.00", p5="200.0")),
            (steady, 30, na),
            ([(1, 0.0, 900.0)], 0, na),
            ([(2, 0.1, 0.0), (3, 0.2, 0.0)], 0, na),
        ]
        for frames, warmup, expected in cases:
            with self.subTest(frames=frames, warmup=warmup):
                self.assertEqual(figures.log_figures(log_of(frames), warmup), expected)

    def test_frame_times_and_target(self):
        frames = log_of([(n, 0.5 * n, float(n), 0.5 + 0.05 * (n % 3)) for n in range(1, 21)],
                        "frame,seconds,cpu_ms,render_scale")
        self.assertEqual(figures.frame_times(frames, 11, 19), ("15.0", "19.0"))
        self.assertEqual(figures.frame_times(frames, 11, 10), ("n/a", "n/a"))
        # Frames 10 to 20 start at 5 s or later; scales 0.55, 0.60, 0.50, ... (mean 0.55).
        self.assertEqual(figures.target_figures(frames, 5), ("15.0", "20.0", "0.55", "11"))
        self.assertEqual(figures.target_figures(frames, 11), ("n/a", "n/a", "n/a", "0"))
        self.assertEqual(figures.target_figures(log_of([(1, 6.0, 7.0)]), 5), ("7.0", "7.0", "n/a", "1"))


class CpuPerFrameTest(unittest.TestCase):
    def test_cases(self):
        # Frames every 0.1 s from the first frame, which was at 100.0 on the readings' clock.
        frames = log_of([(n, 0.1 * (n - 1), 50.0) for n in range(1, 101)])
        readings = [(100.5, 1.0), (101.0, 1.2), (102.0, 1.6), (103.0, 2.0), (104.0, 2.4)]
        cases = [
            # 3.0 s of the processor from 101.0 to 104.0, for the 30 frames that started then.
            (readings, 1.0, "40.0"),
            # Warm-up 0: from the first reading, 0.5 s to 4.0 s after the first frame.
            (readings, 0, "40.0"),
            # Readings in any order.
            (list(reversed(readings)), 1.0, "40.0"),
            # The last reading only: nothing to take a difference from.
            (readings, 4.0, "n/a"),
            ([], 0, "n/a"),
            # No frame started between the readings.
            ([(120.0, 5.0), (121.0, 6.0)], 0, "n/a"),
        ]
        for samples, warmup, expected in cases:
            with self.subTest(samples=samples, warmup=warmup):
                self.assertEqual(figures.cpu_per_frame(samples, frames, 100.0, warmup), expected)

    def test_reading_the_file(self):
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "run.cpu")
            with open(path, "w", encoding="utf-8") as file:
                file.write("100.5 1.25\n101.5 1.75\n102.5 2.")
            self.assertEqual(figures.read_cpu_samples(path), [(100.5, 1.25), (101.5, 1.75), (102.5, 2.0)])
            with open(path, "w", encoding="utf-8") as file:
                file.write("100.5 1.25\n101.5\n")
            self.assertEqual(figures.read_cpu_samples(path), [(100.5, 1.25)])
            self.assertEqual(figures.read_cpu_samples(os.path.join(directory, "none.cpu")), [])


class FpsLinesTest(unittest.TestCase):
    LOG = ["100.500000 Available Devices:\n", "101.000000 Selected: llvmpipe\n", "102.250000 FPS: 11\n",
           "103.250000 FPS: 12\n", "104.500000 FPS: 10\n", "105.500000 FPS: 0\n", "106.000000 FPS: 13\n"]

    def test_lines_and_figures(self):
        # The first line counts one frame too many; a line of no frames has no frame time.
        rows = figures.fps_lines(self.LOG, 101.25)
        self.assertEqual(rows, ["1.00 11 100.0", "2.00 12 83.3", "3.25 10 125.0", "4.25 0 NaN",
                                "4.75 13 38.5"])
        cases = [
            # From the first frame: 45 frames in 4.75 s; the median of five figures.
            (0, ("11", "0", "9.47")),
            # After the first two lines: 23 frames between 2.00 s and 4.75 s; of three, the lower.
            (2, ("10", "0", "8.36")),
            # Even counts: the mean of the middle two, as awk prints it (10 and 12; 0 and 13).
            (1, ("11", "0", "9.33")),
            (3, ("6.5", "0", "8.67")),
            (5, ("n/a", "n/a", "n/a")),
        ]
        for warmup, expected in cases:
            with self.subTest(warmup=warmup):
                self.assertEqual(figures.fps_figures(rows, warmup), expected)


class BenchRunTest(unittest.TestCase):
    def run_in(self, directory, csv_text, *args):
        run_path = os.path.join(directory, "current-full")
        with open(run_path + ".frames.csv", "w", encoding="utf-8") as file:
            file.write(csv_text)
        with open(run_path + ".log", "w", encoding="utf-8") as file:
            file.writelines(FpsLinesTest.LOG)
        result = subprocess.run([sys.executable, os.path.join(SCRIPTS, "figures.py"), "bench-run", run_path,
                                 os.path.join(directory, "current-full.json"), *args],
                                capture_output=True, text=True, check=False)
        with open(os.path.join(directory, "current-full.json"), encoding="utf-8") as file:
            return result, json.load(file), run_path

    def test_with_and_without_a_frame_log(self):
        with tempfile.TemporaryDirectory() as directory:
            log = frame_log_text([(1, "0.000100", "250.500"), (2, "0.250000", "80.250"),
                                  (3, "0.330000", "79.750")])
            # Readings of the processor time around frames 2 and 3 (0.25 and 0.33 s after the first).
            with open(os.path.join(directory, "current-full.cpu"), "w", encoding="utf-8") as file:
                file.write("101.45 3.50\n101.60 3.75\n")
            result, run_figures, run_path = self.run_in(directory, log, "0", "101.25", "1.56", "325123")
            self.assertEqual((result.returncode, result.stdout), (0, "log\n"))
            self.assertEqual(result.stderr, "  current-full: median frame time 80.0 ms (log), 12.50 FPS"
                                            " average, median 12.5, first frame 1.56 s, peak 318 MB\n")
            self.assertEqual(run_figures, {
                "source": "log", "frames": "2", "median_ms": "80.0", "p95_ms": "80.2", "p99_ms": "80.2",
                "worst_ms": "80.2", "slow": "0", "mean": "12.50", "median": "12.5", "p5": "12.5",
                "frame_ms": "80.0", "cpu_frame_ms": "125.0", "first_frame": "1.56", "peak_kb": "325123",
                "peak_mb": "318"})
            with open(run_path + ".frames.dat", encoding="utf-8") as file:
                self.assertEqual(file.read(), "0.250000 80.250\n0.330000 79.750\n")
            with open(run_path + ".fps_all.dat", encoding="utf-8") as file:
                self.assertEqual(file.read().splitlines(), figures.fps_lines(FpsLinesTest.LOG, 101.25))

            # Only a header and one row: the figures come from the FPS lines.
            os.remove(run_path + ".frames.dat")
            result, run_figures, _ = self.run_in(directory, frame_log_text([(1, 0.0, 9.0)]), "2", "101.25",
                                                 "none", "0")
            self.assertEqual(result.stdout, "lines\n")
            self.assertEqual(run_figures, dict(dict.fromkeys(figures.RUN_FIGURES, "n/a"), source="lines",
                                               median="10", p5="0", mean="8.36", frame_ms="119.6",
                                               cpu_frame_ms="n/a", first_frame="none", peak_kb="0",
                                               peak_mb="0"))
            self.assertFalse(os.path.exists(run_path + ".frames.dat"))


class BenchTablesTest(unittest.TestCase):
    @staticmethod
    def run_figures(source="log", median_ms="80.0", mean="11.04", frame_ms=None, **others):
        names = ("frames", "p95_ms", "p99_ms", "worst_ms", "slow", "median", "p5", "first_frame", "peak_mb")
        values = dict(dict.fromkeys(names, "x"), source=source, median_ms=median_ms, mean=mean,
                      frame_ms=frame_ms or median_ms)
        values.update(others)
        return values

    def rows(self, table):
        return {line.split(" | ")[0][2:]: line[2:-2].split(" | ")[1:] for line in table.splitlines()
                if line.startswith("| ") and not line.startswith("| ---")}

    def test_figures_table(self):
        this = self.run_figures(median_ms="80.0", mean="11.04")
        floor = self.run_figures(median_ms="20.0", mean="45.00")
        old = self.run_figures(source="lines", median_ms="n/a", mean="10.00", frame_ms="100.0")
        table = figures.bench_table([this, old], [floor, None], "110.4")
        rows = self.rows(table)
        self.assertEqual(rows["Figure"], ["This build", "Compared build"])
        self.assertEqual(rows["Figures from"], ["frame log", "FPS lines (no frame log)"])
        self.assertEqual(rows["Median frame time (ms)"], ["80.0", "n/a"])
        self.assertEqual(rows["Floor frame time (ms)"], ["20.0", "n/a"])
        self.assertEqual(rows["Floor frame rate (FPS)"], ["45.00", "n/a"])
        self.assertEqual(rows["Full / floor"], ["0.25", "n/a"])
        self.assertEqual(rows["Ratio to vkcube"], ["0.1000", "0.0906"])
        self.assertEqual(len(rows), len(figures.BENCH_ROWS) + 1)
        self.assertTrue(table.endswith("\n\nSpeed-up of this build over the compared one: 1.10x by average"
                                       " frame rate.\n"))
        single = figures.bench_table([this], [None], "n/a")
        self.assertEqual(self.rows(single)["Figure"], ["Value"])
        self.assertEqual(self.rows(single)["Ratio to vkcube"], ["n/a"])
        self.assertNotIn("Speed-up", single)

    def test_speed_up(self):
        cases = [
            (("80.0", "11.04"), ("97.5", "10.06"),
             "1.22x by median frame time, 1.10x by average frame rate"),
            (("80.0", "11.04"), ("n/a", "10.06"), "1.10x by average frame rate"),
            (("80.0", "n/a"), ("97.5", "10.06"), "1.22x by median frame time, n/a by average frame rate"),
            (("n/a", "n/a"), ("n/a", "n/a"), "n/a by average frame rate"),
        ]
        for (this_ms, this_mean), (other_ms, other_mean), expected in cases:
            with self.subTest(this=(this_ms, this_mean), other=(other_ms, other_mean)):
                table = figures.bench_table([self.run_figures(median_ms=this_ms, mean=this_mean),
                                             self.run_figures(median_ms=other_ms, mean=other_mean)],
                                            [None, None], "n/a")
                self.assertEqual(table.splitlines()[-1],
                                 "Speed-up of this build over the compared one: %s." % expected)

    def test_pass_table(self):
        full, old = self.run_figures(frame_ms="80.0"), self.run_figures(frame_ms="100.0")
        passes = [("compute", [self.run_figures(frame_ms="60.7"), self.run_figures(frame_ms="70.5")]),
                  ("sky", [self.run_figures(frame_ms="80.5"), None])]
        self.assertEqual(figures.pass_table([full, old], passes),
                         "| Pass | This build | Compared build |\n| --- | --- | --- |\n"
                         "| compute | 19.3 | 29.5 |\n| sky | -0.5 | n/a |\n")
        self.assertEqual(figures.pass_table([full], [("shadow", [None])]),
                         "| Pass | ms |\n| --- | --- |\n| shadow | n/a |\n")

    def test_command_line(self):
        # The tables read the runs' figures files; a floor or pass not measured has none.
        with tempfile.TemporaryDirectory() as directory:
            for label, values in [("current-full", self.run_figures(frame_ms="80.0")),
                                  ("current-without-sky", self.run_figures(frame_ms="70.0"))]:
                with open(os.path.join(directory, label + ".json"), "w", encoding="utf-8") as file:
                    json.dump(values, file)
            code, table = run("bench-table", directory, "n/a", "current")
            self.assertEqual((code, self.rows(table)["Floor frame time (ms)"]), (0, ["n/a"]))
            self.assertEqual(run("pass-table", directory, "sky,terrain", "current"),
                             (0, "| Pass | ms |\n| --- | --- |\n| sky | 10.0 |\n| terrain | n/a |\n"))
            self.assertEqual(run("bench-table", directory, "n/a", "current", "other")[0], 1)


class SceneTablesTest(unittest.TestCase):
    @staticmethod
    def runs(full_ms, fast_ms, first, peak_kb, cpu=None, fast_cpu=None):
        full = {"median_ms": full_ms, "first_frame": first, "peak_kb": peak_kb,
                "peak_mb": "%.0f" % (float(peak_kb) / 1024), "cpu_frame_ms": cpu or full_ms}
        fast = {"median_ms": fast_ms, "cpu_frame_ms": fast_cpu or fast_ms, "first_frame": "x",
                "peak_kb": "0", "peak_mb": "0"}
        return {"full": full, "fast": fast}

    def test_tables(self):
        default = self.runs("650.0", "66.2", "1.90", "409600")
        small = self.runs("700.0", "90.0", "2.10", "430080", cpu="1200.0")
        large = self.runs("1600.0", "270.0", "4.80", "614400", cpu="2100.0")
        rows = BenchTablesTest().rows(figures.scene_table(
            [(None, default), (1000, small), (10000, dict(large, fast=None))]))
        self.assertEqual(rows["Scene"], [label for label, _, _ in figures.SCENE_COLUMNS])
        self.assertEqual(rows["Default scene"], ["1.90", "650.0", "66.2", "650.0", "66.2", "400"])
        self.assertEqual(rows["Ruins field, 1,000 objects"], ["2.10", "700.0", "90.0", "1200.0", "90.0", "420"])
        # A run not measured (or a figure it lacks) has none.
        self.assertEqual(rows["Ruins field, 10,000 objects"], ["4.80", "1600.0", "n/a", "2100.0", "n/a", "600"])

        costs = BenchTablesTest().rows(figures.object_table([(1000, small, 10000, large),
                                                             (1000, small, 10000, small)]))
        self.assertEqual(costs["Each further object"], ["This build", "Compared build"])
        self.assertEqual(costs["Launch to first presented frame (µs)"], ["300.0", "0.0"])
        self.assertEqual(costs["Median frame time (µs)"], ["100.0", "0.0"])
        self.assertEqual(costs["Median frame time, fast (µs)"], ["20.0", "0.0"])
        self.assertEqual(costs["Processor time a frame (µs)"], ["100.0", "0.0"])
        self.assertEqual(costs["Peak resident memory (KB)"], ["20.5", "0.0"])
        single = BenchTablesTest().rows(figures.object_table([(1000, small, 10000, {"full": None})]))
        self.assertEqual(single["Each further object"], ["Cost"])
        self.assertEqual(single["Median frame time (µs)"], ["n/a"])

    def test_command_line(self):
        # The runs' figures files by build, scene and preset; the field of 10,000 was not measured fast.
        with tempfile.TemporaryDirectory() as directory:
            files = {"current-": self.runs("650.0", "66.2", "1.90", "409600"),
                     "current-field-1000-": self.runs("700.0", "90.0", "2.10", "430080"),
                     "current-field-10000-": dict(self.runs("1600.0", "270.0", "4.80", "614400"), fast=None)}
            for prefix, runs in files.items():
                for run_name, values in runs.items():
                    if values:
                        with open(os.path.join(directory, prefix + run_name + ".json"), "w",
                                  encoding="utf-8") as file:
                            json.dump(values, file)
            code, text = run("scene-table", directory, "10000,1000", "current")
            self.assertEqual(code, 0)
            rows = BenchTablesTest().rows(text)
            self.assertEqual(rows["Ruins field, 10,000 objects"][:3], ["4.80", "1600.0", "n/a"])
            self.assertEqual(rows["Median frame time (µs)"], ["100.0"])
            self.assertEqual(rows["Median frame time, fast (µs)"], ["n/a"])
            self.assertIn("\nEach further object: the figures of 10,000 less those of 1,000, over 9,000.\n", text)
            # One field: no cost of each further object.
            code, text = run("scene-table", directory, "1000", "current")
            self.assertEqual((code, "Each further object" in text), (0, False))
            # Two builds: a table each, under its title; the compared build's figures are missing.
            code, text = run("scene-table", directory, "1000,10000", "current", "other")
            self.assertEqual(code, 0)
            self.assertIn("This build:\n\n| Scene |", text)
            self.assertIn("Compared build:\n\n| Scene |", text)
            self.assertIn("| Median frame time (µs) | 100.0 | n/a |", text)


if __name__ == "__main__":
    unittest.main()
