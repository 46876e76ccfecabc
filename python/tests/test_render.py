"""The drvsoft module against drvsoft-render: every golden scene drawn through
Python gives the same PNG bytes as the program, one Renderer drawing them all in
turn gives them again, the depth cells say where something was drawn, and
faults come back as drvsoft.Error with the program's exit status."""
import os
import shlex

import numpy
import pytest

import drvsoft
from support import RENDER, SOURCE, run_program

BUNNY = "/usr/share/glmark2/models/bunny.obj"

# drvsoft-render's options as keyword arguments: name, kind.
OPTIONS = {
    "--camera-position": ("camera", "position", "triple"),
    "--camera-focal-point": ("camera", "focal_point", "triple"),
    "--camera-view-up": ("camera", "view_up", "triple"),
    "--camera-view-angle": ("camera", "view_angle", "number"),
    "--camera-azimuth-angle": ("camera", "azimuth", "number"),
    "--camera-elevation-angle": ("camera", "elevation", "number"),
    "--up": ("camera", "up", "text"),
    "--bg-color": ("mode", "bg_color", "triple"),
    "--bg-color2": ("mode", "bg_color2", "triple"),
    "--color": ("mode", "color", "triple"),
    "--opacity": ("mode", "opacity", "number"),
    "--line-width": ("mode", "line_width", "number"),
    "--point-size": ("mode", "point_size", "number"),
    "--ssaa": ("mode", "ssaa", "whole"),
    "--edges": ("mode", "edges", "flag"),
    "--wireframe": ("mode", "wireframe", "flag"),
    "--points": ("mode", "points", "flag"),
    "--geometry-only": ("mode", "geometry_only", "flag"),
    "--fog": ("mode", "fog", "flag"),
    "--backface-type": ("mode", "backface_type", "text"),
    "--two-sided": ("mode", "two_sided", "flag"),
    "--flat": ("mode", "flat", "flag"),
    "--grid": ("mode", "grid", "flag"),
    "--axis": ("mode", "axis", "flag"),
    "--threads": ("mode", "threads", "whole"),
    "--no-textures": ("mode", "textures", "off"),
    "--point-sprites": ("mode", "point_sprites", "flag"),
    "--fxaa": ("mode", "fxaa", "flag"),
    "--filename": ("mode", "filename", "flag"),
    "--metadata": ("mode", "metadata", "flag"),
    "--no-background": ("mode", "no_background", "flag"),
    "--camera-index": ("camera", "index", "whole"),
    "--animation-index": ("mode", "animation_index", "whole"),
    "--animation-time": ("mode", "animation_time", "number"),
}


def model_path(name):
    if name.startswith("@glmark2/"):
        return "/usr/share/glmark2/" + name[len("@glmark2/"):]
    if name.startswith("@assimp/"):
        return "/usr/share/assimp/models/" + name[len("@assimp/"):]
    return os.path.join(SOURCE, name)


def golden_scenes():
    scenes = []
    with open(os.path.join(SOURCE, "tests/e2e/scenes.txt")) as listing:
        for line in listing:
            if not line.strip() or line.startswith("#"):
                continue
            name, model, *args = shlex.split(line)
            scenes.append(pytest.param(model_path(model), args, id=name))
    return scenes


def as_keywords(args):
    """drvsoft-render's arguments as (width, height, camera, options)."""
    width, height, camera, options = 320, 240, {}, {}
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "--resolution":
            width, height = (int(v) for v in args[i + 1].split(","))
            i += 2
            continue
        where, key, kind = OPTIONS[arg]
        target = camera if where == "camera" else options
        if kind in ("flag", "off"):
            target[key] = kind == "flag"
            i += 1
            continue
        value = args[i + 1]
        target[key] = {"triple": lambda v: tuple(float(c) for c in v.split(",")),
                       "number": float, "whole": int, "text": str}[kind](value)
        i += 2
    return width, height, camera, options


def render_program(model, args, output):
    command = [RENDER, model, "--output", str(output), "--quiet"]
    if "--resolution" not in args:
        command += ["--resolution", "320,240"]
    run_program(command + args, check=True)
    return output.read_bytes()


SCENES = golden_scenes()


@pytest.mark.parametrize("model,args", SCENES)
def test_pictures_are_the_programs_bytes(model, args, tmp_path):
    if not os.path.exists(model):
        pytest.skip(model + " is not installed")
    expected = render_program(model, args, tmp_path / "program.png")
    width, height, camera, options = as_keywords(args)
    picture = drvsoft.render(model, width, height, camera=camera, **options)
    assert picture.shape == (height, width, 3) and picture.dtype == numpy.uint8
    drvsoft.write_png(str(tmp_path / "module.png"), picture)
    assert (tmp_path / "module.png").read_bytes() == expected
    # Drawn on several threads, the frame's bytes are those of one.
    banded = drvsoft.render(model, width, height, camera=camera, **dict(options, threads=3))
    assert numpy.array_equal(banded, picture)


def test_one_renderer_draws_every_scene_in_turn(tmp_path):
    """Frames of one plug-in and driver leave nothing behind for the next: modes,
    colours given at load and cameras all change between them."""
    renderer = drvsoft.Renderer()
    scenes = [p.values for p in SCENES if os.path.exists(p.values[0])]
    assert len(scenes) > 10
    for i, (model, args) in enumerate(scenes + scenes[:3]):
        expected = render_program(model, args, tmp_path / ("%d.png" % i))
        width, height, camera, options = as_keywords(args)
        if renderer.models != [model]:
            renderer.load(model)
        picture = renderer.render(width, height, camera=camera, **options)
        drvsoft.write_png(str(tmp_path / "module.png"), picture)
        assert (tmp_path / "module.png").read_bytes() == expected, args


def test_renderers_of_one_process_keep_their_own_models():
    scene = os.path.join(SOURCE, "assets/default/scene.obj")
    a = drvsoft.Renderer(scene)
    b = drvsoft.Renderer(BUNNY)
    first_a, first_b = a.render(96, 64), b.render(96, 64)
    assert not numpy.array_equal(first_a, first_b)
    for _ in range(2):
        assert numpy.array_equal(a.render(96, 64), first_a)
        assert numpy.array_equal(b.render(96, 64), first_b)
    assert a.plugin == b.plugin


# A wide square at z = -1 and, in front of it at z = 0, a small one in the upper
# half of the view only.
TWO_SQUARES = """v -2 -2 -1
v 2 -2 -1
v 2 2 -1
v -2 2 -1
v -0.5 0.5 0
v 0.5 0.5 0
v 0.5 1.5 0
v -0.5 1.5 0
f 1 2 3 4
f 5 6 7 8
"""
# From z = 3 the view of 90 degrees is 6 units high at z = 0: the back square
# fills the middle half of the picture, the front one rows 30 to 50, columns 50
# to 70.
CAMERA = {"position": (0, 0, 3), "focal_point": (0, 0, 0), "view_angle": 90}


@pytest.mark.skipif(os.environ.get("DRVSOFT_SANITIZED") == "1",
                    reason="models are read in a forked child, and the sanitizer runtime's "
                           "allocator is not fork-safe in a threaded process")
def test_threads_draw_one_frame_at_a_time():
    """Frames of several threads, each with its own Renderer, are the frames each
    draws alone: the interpreter's lock is let go while drawing, the plug-in's
    one raster state is not shared out."""
    import threading

    scene = os.path.join(SOURCE, "assets/default/scene.obj")
    views = [(scene, {"azimuth": 20}), (BUNNY, {}), (scene, {"elevation": 40}), (BUNNY, {"azimuth": 90})]
    alone = [drvsoft.Renderer(m).render(120, 90, camera=c, edges=True) for m, c in views]
    mismatches = []

    def draw(index):
        model, camera = views[index]
        renderer = drvsoft.Renderer(model)
        for _ in range(4):
            if not numpy.array_equal(renderer.render(120, 90, camera=camera, edges=True), alone[index]):
                mismatches.append(index)

    threads = [threading.Thread(target=draw, args=(i,)) for i in range(len(views))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert mismatches == []


@pytest.mark.parametrize("ssaa", [1, 2])
def test_depth_says_what_was_drawn_where(ssaa, tmp_path):
    model = tmp_path / "squares.obj"
    model.write_text(TWO_SQUARES)
    renderer = drvsoft.Renderer(model)
    blue = (0.0, 0.0, 1.0)
    picture, depth = renderer.render(120, 120, depth=True, bg_color=blue, ssaa=ssaa,
                                     camera=CAMERA)
    assert depth.shape == (120, 120) and depth.dtype == numpy.int32
    assert numpy.array_equal(renderer.render(120, 120, bg_color=blue, ssaa=ssaa,
                                             camera=CAMERA), picture)
    background = numpy.all(picture == (0, 0, 255), axis=2)
    cleared = depth == drvsoft.DEPTH_CLEARED
    assert numpy.any(background)
    if ssaa == 1:
        assert numpy.array_equal(background, cleared)
    else:
        # A filtered pixel shows background only where its four samples did; the
        # depth keeps the nearest sample.
        assert not numpy.any(background & ~cleared)
    # Rows run top-down, as the picture's: the front square is in the upper half.
    front, back = depth[40, 60], depth[75, 60]
    assert front < back < drvsoft.DEPTH_CLEARED
    assert depth[40, 40] == back and depth[5, 5] == drvsoft.DEPTH_CLEARED


def test_faults_come_back_as_errors(tmp_path):
    (tmp_path / "empty.stl").write_bytes(b"")
    (tmp_path / "promise.stl").write_bytes(b"\0" * 80 + b"\xff\xff\xff\x7f")
    for path in [tmp_path / "missing.obj", tmp_path / "empty.stl", tmp_path / "promise.stl", tmp_path]:
        with pytest.raises(drvsoft.Error) as caught:
            drvsoft.render(path, 32, 32)
        message, status = caught.value.args
        assert status == 3 and str(path) in message
    with pytest.raises(drvsoft.Error) as caught:
        drvsoft.render(BUNNY, 0, 32)
    assert caught.value.args[1] == 2
    bad = [dict(ssaa=3), dict(wireframe=True, edges=True), dict(opacity=2), dict(colour=(1, 0, 0)),
           dict(bg_color=(1, 0)), dict(backface_type="behind"), dict(threads=0), dict(camera={"zoom": 2}), dict(camera={"up": "Q"}),
           dict(camera={"position": (0, 0, float("nan"))})]
    for options in bad:
        with pytest.raises(ValueError):
            drvsoft.render(BUNNY, 32, 32, **options)
    with pytest.raises(ValueError):
        drvsoft.Renderer().render(32, 32)
    with pytest.raises(drvsoft.Error) as caught:
        drvsoft.Renderer(plugin=str(tmp_path / "missing.so"))
    assert caught.value.args[1] == 4


# What drvsoft-render does besides drawing a picture, which the module leaves to
# its caller; --resolution is render's width and height, --plugin Renderer's;
# --memory-limit bounds a load, which the module makes under the host's default.
NOT_DRAWING = {"--help", "--input", "--output", "--jobs", "--progress", "--quiet", "--verbose",
               "--readers-list", "--ref", "--ref-threshold", "--timings", "--turntable",
               "--resolution", "--plugin", "--version", "--config", "--dry-run", "--no-render",
               "--memory-limit"}


def test_every_drawing_option_of_the_program_is_taken():
    import re

    helped = run_program([RENDER, "--help"], check=True, capture_output=True, text=True).stdout
    options = set(re.findall(r"(?:^|[ ,])(--[a-z0-9-]+)", helped, re.M)) - NOT_DRAWING
    assert options and options <= set(OPTIONS), options - set(OPTIONS)
    # Each is taken by the module, not only named in this table.
    for name in sorted(options):
        where, key, kind = OPTIONS[name]
        value = {"triple": (0.5, 0.5, 0.5), "number": 1.0, "whole": 1, "text": "+Y",
                 "flag": True, "off": False}[kind]
        if name == "--backface-type":
            value = "hidden"
        if name == "--camera-position":
            value = (0.0, 0.5, 2.0)
        if name in ("--camera-view-up",):
            value = (0.0, 1.0, 0.0)
        if name in ("--camera-index", "--animation-index"):
            value = -1 if name == "--camera-index" else 0
        camera = {key: value} if where == "camera" else None
        options_given = {key: value} if where == "mode" else {}
        picture = drvsoft.render(BUNNY, 16, 12, camera=camera, **options_given)
        channels = 4 if name == "--no-background" else 3
        assert picture.shape == (12, 16, channels), name


def test_readers_are_the_programs():
    listed = run_program([RENDER, "--readers-list"], check=True, capture_output=True, text=True)
    assert drvsoft.readers() == listed.stdout.split()
