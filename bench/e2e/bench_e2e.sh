#!/usr/bin/env bash
# End-to-end benchmark: model file to PNG as a whole process, drvsoft-render at
# 1280x720 on real models, with the time split that --timings reports.
#   bench_e2e [--quick] [--rounds N] [MODEL...]
# Without models it takes bunny.obj (glmark2-data, about 70 k triangles), the
# textured glTF models of assimp-testmodels, a large engine model from the same
# package, and the printer-bed meshes of the cura package when they have been
# unpacked into out/cura (apt-get download cura; dpkg -x cura_*.deb out/cura).
# Each figure is the median of the rounds' whole-process wall times.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
render=${DRVSOFT_RENDER:-@DRVSOFT_RENDER@}
source_dir=@PROJECT_SOURCE_DIR@
rounds=5
models=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) rounds=1 ;;
    --rounds) rounds=$2; shift ;;
    --benchmark_*) ;;  # options meant for the Google Benchmark programs
    *) models+=("$1") ;;
  esac
  shift
done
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
fi
if [ ${#models[@]} -eq 0 ]; then
  echo "bench_e2e: no models found (Debian packages glmark2-data, assimp-testmodels)"
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%-28s %10s %10s %10s %10s %10s %10s\n' model "whole ms" "load" "prepare" "raster" "encode" "triangles"
for m in "${models[@]}"; do
  times=()
  split=""
  for ((r = 0; r < rounds; r++)); do
    start=$(date +%s%N)
    "$render" "$m" --resolution 1280,720 --output "$tmp/out.png" --timings 2>"$tmp/err" || {
      echo "bench_e2e: $m failed: $(head -1 "$tmp/err")"; continue 2; }
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
    split=$(grep '^timings:' "$tmp/err" || true)
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (${#times[@]} + 1) / 2 ))p")
  # "timings: load 12.3 ms, prepare 4.5 ms, raster 8.9 ms, encode 3.2 ms, ..."
  read -r load prepare raster encode <<<"$(sed -E 's/.*load ([0-9.]+) ms, prepare ([0-9.]+) ms, raster ([0-9.]+) ms, encode ([0-9.]+) ms.*/\1 \2 \3 \4/' <<<"$split")"
  triangles=$("$render" "$m" --resolution 16,16 --output "$tmp/small.png" --verbose 2>&1 |
              sed -nE 's/.* ([0-9]+) triangles.*/\1/p' | head -1)
  printf '%-28s %10.1f %10s %10s %10s %10s %10s\n' "$(basename "$m")" "$(awk -v us="$median" 'BEGIN { print us / 1000 }')" \
    "$load" "$prepare" "$raster" "$encode" "${triangles:--}"
done
