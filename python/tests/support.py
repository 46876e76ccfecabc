"""What the module's tests share: running the programs they compare with."""
import os
import subprocess

SOURCE = os.environ["DRVSOFT_SOURCE"]
RENDER = os.environ["DRVSOFT_RENDER"]


def program_env():
    """The environment for the tools: in the sanitizer build the interpreter runs
    with the sanitizer's runtime preloaded for the module, which the tools, that
    carry their own, must not be given."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def run_program(command, **kwargs):
    return subprocess.run(command, env=program_env(), **kwargs)
