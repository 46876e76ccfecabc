"""A collection of model files rendered on a Dask cluster, a few files a task.

    from dask.distributed import Client
    from drvsoft.collection import render_collection
    report = render_collection(Client("tcp://scheduler:8786"), "models/", "pictures/", 640, 480)

Dask's distributed scheduler places the tasks; each runs render_file on its
files, which draws one model with its worker's Renderer (each worker process
loads the plug-in once)
and writes the picture as drvsoft-render would, into the same place under the
output folder as the model lies under the input folder, with .png for its
extension. A file that fails is reported with its reason and stops nothing else;
with resume (the default) a model whose picture exists and is newer is skipped,
so a run that was stopped is continued by starting it again.
"""
import os
import socket
import time
from dataclasses import dataclass, field

import drvsoft


@dataclass
class Result:
    model: str
    picture: str
    error: str = None  # None when the picture was written
    seconds: float = 0.0
    worker: str = None  # host:process that ran it


@dataclass
class Report:
    rendered: list = field(default_factory=list)  # Results
    failed: list = field(default_factory=list)    # Results, each with its error
    skipped: list = field(default_factory=list)   # models whose picture is up to date
    seconds: float = 0.0

    def files_per_second(self):
        return len(self.rendered) / self.seconds if self.seconds > 0 else 0.0


def find_models(folder):
    """The files under folder that the renderer reads, by extension, sorted."""
    extensions = {"." + e for e in drvsoft.readers()}
    found = []
    for where, folders, files in os.walk(folder):
        folders.sort()
        for name in files:
            lower = name.lower()
            if any(lower.endswith(e) for e in extensions):
                found.append(os.path.join(where, name))
    return sorted(found)


def picture_path(model, root, out_dir):
    """Where a model's picture goes: its place under root, under out_dir."""
    relative = os.path.relpath(model, root) if root else os.path.basename(model)
    return os.path.join(out_dir, os.path.splitext(relative)[0] + ".png")


def up_to_date(model, picture):
    try:
        return os.stat(picture).st_mtime_ns > os.stat(model).st_mtime_ns
    except OSError:
        return False


def render_file(model, picture, width, height, camera=None, **options):
    """The unit of work: one model to one PNG, in the process that runs it."""
    start = time.perf_counter()
    worker = "%s:%d" % (socket.gethostname(), os.getpid())
    try:
        image = drvsoft.render(model, width, height, camera=camera, **options)
        os.makedirs(os.path.dirname(picture) or ".", exist_ok=True)
        drvsoft.write_png(picture, image)
        error = None
    except drvsoft.Error as e:
        error = e.args[0]
    except (ValueError, OSError) as e:
        error = "%s: %s" % (model, e)
    return Result(model, picture, error, time.perf_counter() - start, worker)


def render_files(jobs, width, height, camera=None, **options):
    """Several units of work in one task: [(model, picture)] to [Result]."""
    return [render_file(model, picture, width, height, camera=camera, **options)
            for model, picture in jobs]


def render_collection(client, models, out_dir, width, height, camera=None, resume=True,
                      on_result=None, files_per_task=8, **options):
    """Renders models (a folder, searched below, or a list of files) into out_dir
    through the Dask client; on_result(Result) hears of each file as it ends.
    Files go to the workers files_per_task at a time: a file takes a few
    milliseconds, the scheduler's work for a task about as long."""
    from dask.distributed import as_completed

    start = time.perf_counter()
    root = None
    if isinstance(models, (str, os.PathLike)):
        root = os.fspath(models)
        models = find_models(root)
    report = Report()

    def heard(result):
        (report.failed if result.error else report.rendered).append(result)
        if on_result:
            on_result(result)

    todo = []
    # Models of one name and different extensions would write one picture; the
    # first keeps it, the others are reported.
    owner = {}
    for model in models:
        picture = picture_path(model, root, out_dir)
        if picture in owner:
            heard(Result(model, picture, "%s: its picture %s is that of %s already"
                         % (model, picture, owner[picture])))
            continue
        owner[picture] = model
        if resume and up_to_date(model, picture):
            report.skipped.append(model)
        else:
            todo.append((model, picture))
    step = max(1, int(files_per_task))
    batches = [todo[i:i + step] for i in range(0, len(todo), step)]
    # Each task runs once: one that takes its worker down is reported, not tried
    # again on the next worker.
    futures = client.map(render_files, batches, width=width, height=height, camera=camera,
                         pure=False, retries=0, **options)
    batch_of = {f.key: batch for f, batch in zip(futures, batches)}
    for future in as_completed(futures):
        try:
            results = future.result()
        except Exception as e:  # the task did not return: its worker died, or Dask failed
            results = [Result(model, picture, "%s: %s: %s" % (model, type(e).__name__, e))
                       for model, picture in batch_of[future.key]]
        for result in results:
            heard(result)
        future.release()
    report.seconds = time.perf_counter() - start
    return report
