#!@Python3_EXECUTABLE@
"""Files a second: a folder of models rendered by drvsoft-render --jobs N and by
the drvsoft module on a Dask local cluster of N worker processes, the same
pictures either way.

    bench_collection [--quick] [--workers N] [--copies N] [--resolution W,H]

The folder holds --copies links to each of a set of single-file models (the
glmark2 models and the STL, PLY and OFF files of assimp-testmodels). The Dask
figure leaves out starting the cluster, which a long run pays once; it is
printed beside it."""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, "@PROJECT_BINARY_DIR@/python")
from dask.distributed import Client, LocalCluster  # noqa: E402

from drvsoft.collection import render_collection  # noqa: E402

RENDER = os.environ.get("DRVSOFT_RENDER", "@DRVSOFT_RENDER@")
SOURCES = ["/usr/share/glmark2/models/*.obj", "/usr/share/glmark2/models/*.3ds",
           "/usr/share/assimp/models/STL/*.stl", "/usr/share/assimp/models/PLY/*.ply",
           "/usr/share/assimp/models/OFF/*.off"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--workers", type=int, default=min(8, os.cpu_count()))
    parser.add_argument("--copies", type=int, default=20)
    parser.add_argument("--resolution", default="640,480")
    args, _ = parser.parse_known_args()
    copies = 2 if args.quick else args.copies
    width, height = (int(v) for v in args.resolution.split(","))
    models = sorted(m for pattern in SOURCES for m in glob.glob(pattern))
    with tempfile.TemporaryDirectory() as scratch:
        folder = os.path.join(scratch, "models")
        os.makedirs(folder)
        for i in range(copies):
            for model in models:
                # The extension is part of the name: cube.stl and cube.ply give two pictures.
                name = "%03d-%s" % (i, os.path.basename(model).replace(".", "-"))
                os.symlink(model, os.path.join(folder, name + os.path.splitext(model)[1]))
        files = sorted(os.path.join(folder, f) for f in os.listdir(folder))

        out = os.path.join(scratch, "render")
        os.makedirs(out)
        start = time.perf_counter()
        status = subprocess.run([RENDER, *files, "--output", out, "--jobs", str(args.workers),
                                 "--resolution", "%d,%d" % (width, height), "--quiet"]).returncode
        seconds = time.perf_counter() - start
        written = len(os.listdir(out))
        print("drvsoft-render --jobs %d: %d files in %.2f s, %.1f files/s (exit %d)"
              % (args.workers, written, seconds, written / seconds, status))

        start = time.perf_counter()
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
        started = time.perf_counter() - start
        for batch in (1, 8):
            target = os.path.join(scratch, "dask-%d" % batch)
            report = render_collection(client, folder, target, width, height, files_per_task=batch)
            print("Dask, %d worker processes, %d files a task: %d files in %.2f s, %.1f files/s, "
                  "%d failed (starting the cluster: %.2f s)"
                  % (args.workers, batch, len(report.rendered), report.seconds,
                     report.files_per_second(), len(report.failed), started))
            same = all(open(os.path.join(out, os.path.splitext(os.path.basename(r.model))[0]
                                         + ".png"), "rb").read() == open(r.picture, "rb").read()
                       for r in report.rendered)
            print("pictures equal byte for byte: %s" % ("yes" if same else "NO"))
        client.close()
        cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
