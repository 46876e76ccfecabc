"""drvSOFT from Python: model files to NumPy arrays, without a display.

    import drvsoft
    picture = drvsoft.render("bunny.obj", 640, 480, camera={"azimuth": 30})
    drvsoft.write_png("bunny.png", picture)

render() returns height x width x 3 uint8, the bytes drvsoft-render writes for
the same options (with depth=True also the depth cells); a Renderer keeps the
loaded models to draw many views of them. The options take drvsoft-render's
names with "_" for "-" (bg_color, edges, ssaa, ...), the camera a dict of its
camera options (position, focal_point, view_up, view_angle, azimuth, elevation,
up). Failures raise drvsoft.Error(message, status).
"""
import os
import threading

from ._drvsoft import DEPTH_CLEARED, Error, plugin_loads, readers, write_png
from ._drvsoft import Renderer as _Renderer

__all__ = ["DEPTH_CLEARED", "Error", "Renderer", "plugin_loads", "plugin_path", "readers", "render",
           "write_png"]

# Where the plug-in lies from this folder, installed and in the build tree.
_PLUGIN_CANDIDATES = ("@DRVSOFT_PLUGIN_FROM_PYTHON@", "@DRVSOFT_PLUGIN_FROM_BUILD@")


def plugin_path():
    """$DRVSOFT_PLUGIN, or else the plug-in installed (or built) with this package."""
    env = os.environ.get("DRVSOFT_PLUGIN")
    if env:
        return env
    here = os.path.dirname(os.path.abspath(__file__))
    paths = [os.path.normpath(os.path.join(here, c)) for c in _PLUGIN_CANDIDATES]
    return next((p for p in paths if os.path.exists(p)), paths[0])


class Renderer(_Renderer):
    """The plug-in and the models last loaded: render(width, height, ...) draws views."""

    def __init__(self, models=None, *, plugin=None):
        super().__init__(plugin or plugin_path())
        if models is not None:
            self.load(models)


# One Renderer a thread: each keeps its own models, the plug-in is loaded once.
_local = threading.local()


def _thread_renderer():
    renderer = getattr(_local, "renderer", None)
    if renderer is None:
        renderer = _local.renderer = Renderer()
    return renderer


def render(models, width, height, camera=None, depth=False, **options):
    """One picture of a model file (or several in one scene): see Renderer.render."""
    renderer = _thread_renderer()
    renderer.load(models)
    return renderer.render(width, height, camera=camera, depth=depth, **options)
