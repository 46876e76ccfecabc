#!/usr/bin/env bash
# End-to-end benchmark: model file to PNG as a whole process, drvsoft-render at
# 1280x720 on real models, beside f3d (under xvfb-run, which it needs) in the same
# rounds, with the time split that --timings and --verbose report.
#   bench_e2e [--quick] [--rounds N] [--no-f3d] [--no-big] [--fetch-cura] [MODEL...]
# Without models it takes bunny.obj (glmark2-data, about 70 k triangles), the
# textured glTF models of assimp-testmodels, a large engine model from the same
# package, closed binary STL files of 1 M and 10 M triangles written into a
# temporary folder (--no-big leaves them out, --quick the 10 M one), and the
# largest printer meshes of the cura package when it has been unpacked into
# out/cura: --fetch-cura downloads the package and unpacks it there without
# installing it (which would pull in a whole GUI stack).
# Each time is the median of the rounds' whole-process wall times; "f3d / ours"
# is the median over the rounds of the ratio taken within each round, so that a
# loaded machine slows both alike. "peak" is our process's largest resident size.
set -euo pipefail
render=${DRVSOFT_RENDER:-@DRVSOFT_RENDER@}
make_stl=${DRVSOFT_MAKE_STL:-@DRVSOFT_MAKE_STL@}
source_dir=@PROJECT_SOURCE_DIR@
rounds=5
f3d=1
big=2
models=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fetch-cura)
      if [ ! -d "$source_dir/out/cura" ]; then
        download=$(mktemp -d)
        (cd "$download" && apt-get download cura >/dev/null) &&
          dpkg -x "$download"/cura_*.deb "$source_dir/out/cura"
        rm -rf "$download"
      fi ;;
    --quick) rounds=1; [ "$big" = 2 ] && big=1 ;;
    --rounds) rounds=$2; shift ;;
    --no-f3d) f3d=0 ;;
    --no-big) big=0 ;;
    --benchmark_*) ;;  # options meant for the Google Benchmark programs
    *) models+=("$1") ;;
  esac
  shift
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [ ${#models[@]} -eq 0 ]; then
  for m in /usr/share/glmark2/models/bunny.obj \
           /usr/share/assimp/models/glTF2/BoxTextured-glTF/BoxTextured.gltf \
           /usr/share/assimp/models/glTF/CesiumMilkTruck/CesiumMilkTruck.gltf \
           /usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb; do
    [ -f "$m" ] && models+=("$m")
  done
  if [ -d "$source_dir/out/cura" ]; then
    while IFS= read -r m; do models+=("$m"); done < <(find "$source_dir/out/cura" -iname '*.stl' -size +2M | sort | head -2)
  fi
  if [ "$big" -ge 1 ]; then
    "$make_stl" 1000000 "$tmp/torus-1M.stl" && models+=("$tmp/torus-1M.stl")
  fi
  if [ "$big" -ge 2 ]; then
    "$make_stl" 10000000 "$tmp/torus-10M.stl" && models+=("$tmp/torus-10M.stl")
  fi
fi
if [ ${#models[@]} -eq 0 ]; then
  echo "bench_e2e: no models found (Debian packages glmark2-data, assimp-testmodels)"
  exit 0
fi
if [ "$f3d" = 1 ] && ! { command -v f3d && command -v xvfb-run; } >/dev/null; then
  echo "bench_e2e: no f3d or xvfb-run; ours alone"
  f3d=0
fi
timer=()
[ -x /usr/bin/time ] && timer=(/usr/bin/time -f "peak %M" -o "$tmp/peak")

median() { sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

printf '%-24s %9s %9s %9s %7s %8s %8s %8s %8s %8s  %s\n' model triangles "ours ms" "f3d ms" "f3d/ours" \
  load prepare raster encode "peak MiB" "load split"
for m in "${models[@]}"; do
  ours=() theirs=() ratios=()
  split="" detail="" peak=""
  for ((r = 0; r < rounds; r++)); do
    start=$(date +%s%N)
    "${timer[@]}" "$render" "$m" --resolution 1280,720 --output "$tmp/out.png" --memory-limit 64G \
      --timings --verbose 2>"$tmp/err" || {
      echo "bench_e2e: $m failed: $(grep -v '^peak' "$tmp/err" | head -1)"; continue 2; }
    end=$(date +%s%N)
    us=$(( (end - start) / 1000 ))
    ours+=("$us")
    split=$(grep '^timings:' "$tmp/err" || true)
    detail=$(sed -nE 's/.*: load (read .*)/\1/p' "$tmp/err" | head -1)
    [ -f "$tmp/peak" ] && peak=$(awk '/^peak/ { printf "%.0f", $2 / 1024 }' "$tmp/peak")
    if [ "$f3d" = 1 ]; then
      start=$(date +%s%N)
      xvfb-run -a f3d "$m" --resolution 1280,720 --output "$tmp/f3d.png" >/dev/null 2>&1 || true
      end=$(date +%s%N)
      them=$(( (end - start) / 1000 ))
      theirs+=("$them")
      ratios+=("$(awk -v a="$them" -v b="$us" 'BEGIN { printf "%.2f", a / b }')")
    fi
  done
  # "timings: load 12.3 ms, prepare 4.5 ms, raster 8.9 ms, encode 3.2 ms, ..."
  read -r load prepare raster encode <<<"$(sed -E 's/.*load ([0-9.]+) ms, prepare ([0-9.]+) ms, raster ([0-9.]+) ms, encode ([0-9.]+) ms.*/\1 \2 \3 \4/' <<<"$split")"
  triangles=$(sed -nE 's/.* ([0-9]+) triangles.*/\1/p' "$tmp/err" | head -1)
  theirs_ms="-" ratio="-"
  if [ "$f3d" = 1 ]; then
    theirs_ms=$(ms "$(printf '%s\n' "${theirs[@]}" | median "${theirs[@]}")")
    ratio=$(printf '%s\n' "${ratios[@]}" | median "${ratios[@]}")
  fi
  printf '%-24s %9s %9s %9s %7s %8s %8s %8s %8s %8s  %s\n' "$(basename "$m" | cut -c1-24)" "${triangles:--}" \
    "$(ms "$(printf '%s\n' "${ours[@]}" | median "${ours[@]}")")" "$theirs_ms" "$ratio" \
    "$load" "$prepare" "$raster" "$encode" "${peak:--}" "$detail"
done
