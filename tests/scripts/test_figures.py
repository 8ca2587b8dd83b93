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


if __name__ == "__main__":
    unittest.main()
