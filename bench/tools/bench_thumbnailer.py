#!@Python3_EXECUTABLE@
"""Thumbnail times: drvsoft-thumbnailer -s 256 as a file manager runs it, a whole
process per file, on the glmark2 bunny (about 70 000 triangles) and on every file
of assimp-testmodels that the renderer reads.

    bench_thumbnailer [--quick] [--size N] [--rounds N]

Prints the bunny's median time over the rounds, and for the test models how many
were drawn, refused, the median and the slowest with its name."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

THUMBNAILER = os.environ.get("DRVSOFT_THUMBNAILER", "@DRVSOFT_THUMBNAILER@")
RENDER = os.environ.get("DRVSOFT_RENDER", "@DRVSOFT_RENDER@")
BUNNY = "/usr/share/glmark2/models/bunny.obj"
TESTMODELS = "/usr/share/assimp/models"


def run(model, size, out):
    start = time.perf_counter()
    status = subprocess.run([THUMBNAILER, "-s", str(size), model, out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="one round, twenty test models")
    parser.add_argument("--size", type=int, default=256)
    parser.add_argument("--rounds", type=int, default=5)
    args, _ = parser.parse_known_args()  # options meant for the Google Benchmark programs
    rounds = 1 if args.quick else args.rounds
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "thumb.png")
        if os.path.exists(BUNNY):
            times = [run(BUNNY, args.size, out)[0] for _ in range(rounds)]
            print("bunny.obj (70 k triangles) at %d px: %.3f s (median of %d)"
                  % (args.size, statistics.median(times), rounds))
        readers = {"." + e for e in subprocess.run([RENDER, "--readers-list"], check=True,
                                                   capture_output=True, text=True).stdout.split()}
        models = sorted(os.path.join(where, name) for where, _, names in os.walk(TESTMODELS)
                        for name in names if any(name.lower().endswith(e) for e in readers))
        if args.quick:
            models = models[:20]
        drawn, refused = [], 0
        for model in models:
            seconds, status = run(model, args.size, out)
            if status == 0:
                drawn.append((seconds, os.path.relpath(model, TESTMODELS)))
            else:
                refused += 1
        if drawn:
            slowest = max(drawn)
            print("assimp-testmodels at %d px: %d drawn, %d refused; median %.3f s, slowest %.3f s (%s)"
                  % (args.size, len(drawn), refused, statistics.median(t for t, _ in drawn),
                     slowest[0], slowest[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
