#!/usr/bin/env bash
# Stills of the desktop program and the OpenGL ES one at the same moments, their PSNR
# as a Markdown table on stdout, and a sheet of the pairs side by side (desktop left).
# Needs ImageMagick. Usage:
#   tools/gles-fidelity.sh [BUILD_DIR] [OUT_DIR] [WxH]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
out=${2:-/tmp/vornekka-fidelity}
size=${3:-800x600}
mkdir -p "$out"
export VORNEKKA_UNATTENDED=1 SDL_AUDIODRIVER=dummy
# The contact sheet's eight moments, then clips, fades, the wire passes, fog, the
# laser beams and the box wall.
moments="6 20 45 64 85 95 115 140 17 30 70 78 100 128 138 152"
echo "| s | what | PSNR (dB) |"
echo "|---|---|---|"
pairs=()
for t in $moments; do
    case $t in
        6) what="strokes";; 20) what="puolipallo: wire pass, points";;
        45) what="line field";; 64) what="flag";; 85) what="risti: fog, clip";;
        95) what="laser beams";; 115) what="box wall";; 140) what="tunnel, clip";;
        17) what="heilu clip over puolipallo";; 30) what="dance clip, puolipallo";;
        70) what="flag tiles";; 78) what="risti, heilu clip";; 100) what="laser, fade";;
        128) what="tunnel wire pass in fog";; 138) what="tunnel, dance clip";;
        152) what="tunnel fade";; *) what="";;
    esac
    (cd "$build" && ./demo --frame "$t" --size "$size" --output "$out/desktop-$t.png" &&
        ./demo-gles --frame "$t" --size "$size" --output "$out/es-$t.png") >/dev/null 2>&1 ||
        { echo "no still at $t s" >&2; exit 1; }
    psnr=$(compare -metric PSNR "$out/desktop-$t.png" "$out/es-$t.png" null: 2>&1 || true)
    printf '| %s | %s | %.1f |\n' "$t" "$what" "$psnr"
    convert "$out/desktop-$t.png" "$out/es-$t.png" -resize 240x180 +append \
        -gravity NorthWest -fill white -undercolor '#000000' -pointsize 12 -annotate +3+3 "$t s  $(printf %.1f "$psnr") dB" \
        "$out/pair-$t.png"
    pairs+=("$out/pair-$t.png")
done
montage "${pairs[@]}" -tile 2x -geometry +4+4 -background '#202020' "$out/sheet.png"
echo "sheet: $out/sheet.png" >&2
