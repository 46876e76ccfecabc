#!/usr/bin/env bash
# Makes the Debian package from a build and installs it with dpkg into a scratch
# root, with a database of its own, then runs what it installed from there: the
# thumbnailer, the Python module and a manual page. The installed copies find
# their plug-in from where they lie, and draw what the build draws.
#
#   test-deb.sh BUILD SOURCE PYTHON [PRELOAD]
#
# PRELOAD is what the interpreter preloads for the module of a sanitizer build
# (its runtime); without PYTHON the module is not tried.
set -euo pipefail
build=$1 source=$2 python=${3:-} preload=${4:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "test-deb: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$scratch"/out/drvsoft_*.deb)

# What it holds.
dpkg-deb -c "$deb" | awk '{print $6}' >"$scratch/files"
for path in usr/bin/drvsoft-render usr/bin/drvsoft-view usr/bin/drvsoft-thumbnailer \
            usr/lib/drvsoft/drvSOFT.so usr/lib/libw5host.a \
            usr/include/drvsoft/contract/interface.h usr/include/drvsoft/host/frame.h \
            usr/share/man/man1/drvsoft-render.1 usr/share/man/man1/drvsoft-view.1 \
            usr/share/man/man1/drvsoft-thumbnailer.1 \
            usr/share/thumbnailers/drvsoft.thumbnailer usr/share/mime/packages/drvsoft.xml \
            ${python:+usr/lib/python3/dist-packages/drvsoft/__init__.py} \
            ${python:+usr/lib/python3/dist-packages/drvsoft/collection.py}; do
  grep -qx "./$path" "$scratch/files" || fail "the package lacks /$path"
done
if [ -n "$python" ]; then
  grep -q '^./usr/lib/python3/dist-packages/drvsoft/_drvsoft\..*\.so$' "$scratch/files" ||
    fail "the package lacks the Python module's native part"
fi

# Its dependencies: the libraries the binaries link, each a package this
# machine has installed (the build links against them).
depends=$(dpkg-deb -f "$deb" Depends)
for library in libassimp libspng libgtk2.0-0 libc6 libstdc++6 ${python:+python3-numpy}; do
  [[ $depends == *"$library"* ]] || fail "Depends names no $library: $depends"
done
IFS=',' read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  name=$(echo "$entry" | awk '{print $1}')
  dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q "install ok installed" ||
    fail "the dependency $name is no installed package"
done

# dpkg installs the files into the scratch root; its database there is new,
# so it knows none of the dependencies.
root=$scratch/root admin=$scratch/admin
mkdir -p "$root" "$admin/updates" "$admin/info"
touch "$admin/status" "$admin/available"
dpkg --instdir="$root" --admindir="$admin" --force-not-root --force-depends \
  --log=/dev/null --unpack "$deb" >"$scratch/dpkg.log" 2>&1 ||
  { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package"; }
dpkg-query --admindir="$admin" -W -f='${Status}' drvsoft | grep -q unpacked ||
  fail "dpkg does not list the package as installed"

# The installed thumbnailer, with nothing pointing it at the build.
model=/usr/share/glmark2/models/bunny.obj
[ -f "$model" ] || model=$source/assets/default/scene.obj
unset DRVSOFT_PLUGIN
env -u DRVSOFT_PLUGIN "$root/usr/bin/drvsoft-thumbnailer" -s 128 "file://$model" "$scratch/installed.png" ||
  fail "the installed thumbnailer failed"
"$build/drvsoft-thumbnailer" -s 128 "$model" "$scratch/built.png"
cmp -s "$scratch/installed.png" "$scratch/built.png" ||
  fail "the installed thumbnailer draws another picture than the build's"
"$root/usr/bin/drvsoft-render" --readers-list >/dev/null || fail "the installed drvsoft-render failed"

# The installed Python module finds the installed plug-in.
if [ -n "$python" ]; then
  LD_PRELOAD=$preload PYTHONPATH=$root/usr/lib/python3/dist-packages PYTHONDONTWRITEBYTECODE=1 \
    "$python" - "$root" "$model" <<'PY' || fail "the installed Python module failed"
import sys, drvsoft
root, model = sys.argv[1], sys.argv[2]
assert drvsoft.__file__.startswith(root), drvsoft.__file__
renderer = drvsoft.Renderer(model)
assert renderer.plugin.startswith(root), renderer.plugin
assert renderer.render(64, 48).shape == (48, 64, 3)
PY
fi

# A manual page as man shows it.
if command -v groff >/dev/null; then
  warnings=$(groff -man -Tutf8 -ww -z "$root/usr/share/man/man1/drvsoft-thumbnailer.1" 2>&1)
  [ -z "$warnings" ] || fail "the installed manual page: $warnings"
fi
echo "test-deb: $(basename "$deb") installed and run from a scratch root"
