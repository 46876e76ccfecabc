"""A folder of models through Dask's distributed scheduler, on a local cluster
of worker processes: the pictures are drvsoft-render's bytes, each worker loads
the plug-in once, failing files are reported with their reasons while the rest
are drawn, and a second run redraws only what is missing or older than its model."""
import os
import shutil
import socket
import subprocess
import sys

import pytest
from dask.distributed import Client, LocalCluster

import drvsoft
from support import RENDER, SOURCE, run_program
from drvsoft.collection import render_collection

EXAMPLE = os.path.join(SOURCE, "python/examples/render_folder.py")
MODELS = {
    "scene/scene.obj": os.path.join(SOURCE, "assets/default/scene.obj"),
    "bunny.obj": "/usr/share/glmark2/models/bunny.obj",
    "animals/horse.3ds": "/usr/share/glmark2/models/horse.3ds",
    "animals/cat.3ds": "/usr/share/glmark2/models/cat.3ds",
    "parts/box.gltf": "/usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf",
}
HOSTILE = {
    "broken/promise.stl": b"\0" * 80 + b"\xff\xff\xff\x7f",
    "broken/empty.ply": b"",
}
# A Dask worker process runs several threads, and the model reader is a child it
# forks. The AddressSanitizer runtime of clang 14 takes no allocator lock around
# fork, so the child can wait forever for one another thread held; the runtime
# locks it only from LLVM 18 on. Without the sanitizer, glibc's allocator does.
pytestmark = pytest.mark.skipif(
    os.environ.get("DRVSOFT_SANITIZED") == "1",
    reason="the sanitizer runtime's allocator is not fork-safe in a threaded process")

SIZE = (160, 120)
OPTIONS = {"ssaa": 2, "edges": True}
PROGRAM_OPTIONS = ["--ssaa", "2", "--edges"]


@pytest.fixture(scope="module")
def client():
    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    with Client(cluster) as c:
        yield c
    cluster.close()


# Models whose folders hold the files they name (materials, textures, buffers).
WITH_FOLDER = {"scene/scene.obj", "parts/box.gltf"}


@pytest.fixture
def folder(tmp_path):
    models = tmp_path / "models"
    for name, source in MODELS.items():
        if not os.path.exists(source):
            pytest.skip(source + " is not installed")
        target = models / name
        if name in WITH_FOLDER:
            shutil.copytree(os.path.dirname(source), target.parent)
            os.replace(target.parent / os.path.basename(source), target)
        else:
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(source, target)
    for name, data in HOSTILE.items():
        (models / name).parent.mkdir(parents=True, exist_ok=True)
        (models / name).write_bytes(data)
    return models


def expected_picture(model, tmp_path):
    out = tmp_path / "program.png"
    run_program([RENDER, str(model), "--output", str(out), "--quiet",
                    "--resolution", "%d,%d" % SIZE] + PROGRAM_OPTIONS, check=True)
    return out.read_bytes()


@pytest.mark.parametrize("files_per_task", [1, 3])
def test_a_folder_renders_as_drvsoft_render_does(client, folder, tmp_path, files_per_task):
    out = tmp_path / "pictures"
    heard = []
    report = render_collection(client, folder, out, *SIZE, on_result=heard.append,
                               files_per_task=files_per_task, **OPTIONS)
    done = {os.path.relpath(r.model, folder) for r in report.rendered}
    assert done == set(MODELS)
    failed = {os.path.relpath(r.model, folder): r.error for r in report.failed}
    assert set(failed) == set(HOSTILE)
    for name, reason in failed.items():
        # One line naming the file and why.
        assert reason.startswith(str(folder / name)) and "\n" not in reason
    assert len(heard) == len(MODELS) + len(HOSTILE) and report.skipped == []
    for name in MODELS:
        picture = out / (os.path.splitext(name)[0] + ".png")
        assert picture.read_bytes() == expected_picture(folder / name, tmp_path), name
    assert not any(p.name.startswith("promise") or p.name.startswith("empty") for p in out.rglob("*"))
    # Every worker loaded the plug-in once, however many files it drew.
    loads = client.run(lambda: ("%s:%d" % (socket.gethostname(), os.getpid()),
                                drvsoft.plugin_loads()))
    workers = {r.worker for r in report.rendered + report.failed}
    assert workers and workers <= {w for w, _ in loads.values()}
    assert all(n == 1 for w, n in loads.values() if w in workers)


def test_a_second_run_draws_only_what_is_missing_or_older(client, folder, tmp_path):
    out = tmp_path / "pictures"
    first = render_collection(client, folder, out, *SIZE, **OPTIONS)
    assert len(first.rendered) == len(MODELS)
    again = render_collection(client, folder, out, *SIZE, **OPTIONS)
    # The failed files have no picture, so they are tried again.
    assert again.rendered == [] and len(again.failed) == len(HOSTILE)
    assert sorted(os.path.relpath(m, folder) for m in again.skipped) == sorted(MODELS)

    os.remove(out / "bunny.png")
    cat = folder / "animals/cat.3ds"
    later = os.stat(out / "animals/cat.png").st_mtime_ns + 10**9
    os.utime(cat, ns=(later, later))
    horse_picture = (out / "animals/horse.png").stat().st_mtime_ns
    third = render_collection(client, folder, out, *SIZE, **OPTIONS)
    assert sorted(os.path.relpath(r.model, folder) for r in third.rendered) == \
        ["animals/cat.3ds", "bunny.obj"]
    assert (out / "animals/horse.png").stat().st_mtime_ns == horse_picture
    everything = render_collection(client, folder, out, *SIZE, resume=False, **OPTIONS)
    assert len(everything.rendered) == len(MODELS) and everything.skipped == []


def test_models_of_one_picture_keep_the_first(client, folder, tmp_path):
    first, second = str(folder / "bunny.obj"), str(folder / "animals/cat.3ds")
    os.symlink(first, folder / "animals/bunny.stl")
    report = render_collection(client, [first, str(folder / "animals/bunny.stl"), second],
                               tmp_path / "pictures", *SIZE)
    assert sorted(r.model for r in report.rendered) == sorted([first, second])
    (clash,) = report.failed
    assert clash.model.endswith("bunny.stl") and first in clash.error


def test_the_example_reports_failures_and_resumes(folder, tmp_path):
    out = tmp_path / "pictures"
    command = [sys.executable, EXAMPLE, str(folder), str(out), "--workers", "2",
               "--resolution", "%d,%d" % SIZE]
    run = subprocess.run(command, capture_output=True, text=True)
    assert run.returncode == 1, run.stderr
    failures = [line for line in run.stderr.splitlines() if line.startswith("failed: ")]
    assert len(failures) == len(HOSTILE)
    assert run.stdout.startswith("%d rendered, 0 skipped, %d failed" % (len(MODELS), len(HOSTILE)))
    again = subprocess.run(command, capture_output=True, text=True)
    assert again.stdout.startswith("0 rendered, %d skipped" % len(MODELS))
