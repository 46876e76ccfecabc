#!/usr/bin/env python3
"""Renders every model under a folder into PNG pictures on a Dask cluster.

    render_folder.py MODELS PICTURES                       # a local cluster, one worker a core
    render_folder.py MODELS PICTURES --workers 4
    render_folder.py MODELS PICTURES --scheduler tcp://host:8786 --resolution 640,480

The same code runs on one machine and on a cluster: only the client differs.
On a cluster every worker needs the drvsoft package and the models' folder at
the same path (a shared file system); start each worker with one thread per
process (dask worker --nthreads 1 --nworkers N), as the plug-in draws one frame
at a time in a process. Pictures already newer than their model are skipped, so
a stopped run continues where it was; a file that fails is listed with its
reason, and the exit status is 1 when any did.
"""
import argparse
import os
import sys

from dask.distributed import Client, LocalCluster

from drvsoft.collection import render_collection


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("models")
    parser.add_argument("pictures")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler")
    parser.add_argument("--workers", type=int, default=os.cpu_count(),
                        help="worker processes of the local cluster")
    parser.add_argument("--resolution", default="1000,600", help="W,H in pixels")
    parser.add_argument("--ssaa", type=int, default=1)
    parser.add_argument("--no-resume", action="store_true", help="render every file again")
    args = parser.parse_args(argv)
    width, height = (int(v) for v in args.resolution.split(","))

    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(LocalCluster(n_workers=args.workers, threads_per_worker=1,
                                     processes=True, dashboard_address=None))
    with client:
        report = render_collection(client, args.models, args.pictures, width, height,
                                   resume=not args.no_resume, ssaa=args.ssaa)
    for result in report.failed:
        print("failed: " + result.error, file=sys.stderr)
    print("%d rendered, %d skipped, %d failed in %.1f s (%.1f files/s)"
          % (len(report.rendered), len(report.skipped), len(report.failed),
             report.seconds, report.files_per_second()))
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
