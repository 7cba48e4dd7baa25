#!/usr/bin/env bash
# Draws the control's artwork with ImageMagick into art/. The output is
# committed; run this again only to change the pictures.
#
#   210-213  PTZ arrows of the video window: 20 x 20, transparent corners
#   235-240  replay bar buttons (Open, Play, Pause, Stop, Fast, Slow): four
#            22 x 22 frames side by side (normal, hover, pressed, disabled)
#   241      scroll-bar skin: 16 x 16 cells, 15 columns, 3 rows (no alpha)
#   243      record-bar background tile, 64 x 16; 244-247 mark tiles, 8 x 16
#   203      3D positioning cursor, 32 x 32, hotspot at its centre (15, 15)
set -euo pipefail
cd "$(dirname "$0")/art"

png() {  # png OUT ARGS...: writes a PNG without time stamps or metadata
    local out=$1
    shift
    convert "$@" -depth 8 -strip -define png:exclude-chunks=date,time "$out"
}

# PTZ arrows: a dark translucent disc with a light triangle.
arrow() {  # arrow ID POLYGON
    png "$1.png" -size 20x20 xc:none -fill 'rgba(32,34,40,0.72)' -draw 'circle 9.5,9.5 9.5,0.5' \
        -fill 'rgb(235,238,242)' -draw "polygon $2"
}
arrow 210 '12,4 12,15 5,9.5'
arrow 211 '7,4 7,15 14,9.5'
arrow 212 '4,12 15,12 9.5,5'
arrow 213 '4,7 15,7 9.5,14'

# Replay bar buttons: the same glyph on four faces.
face_bg=('rgb(88,91,100)' 'rgb(112,116,128)' 'rgb(58,60,68)' 'rgb(88,91,100)')
face_fg=('rgb(214,218,226)' 'rgb(255,255,255)' 'rgb(118,200,255)' 'rgb(128,131,140)')
button() {  # button ID DRAW...
    local id=$1
    shift
    local frames=()
    for k in 0 1 2 3; do
        local args=(-size 22x22 xc:none -fill "${face_bg[$k]}" -draw 'roundrectangle 1,1 20,20 4,4'
                    -fill "${face_fg[$k]}")
        for d in "$@"; do
            args+=(-draw "$d")
        done
        png "tmp-$k.png" "${args[@]}"
        frames+=("tmp-$k.png")
    done
    png "$id.png" "${frames[@]}" +append
    rm -f tmp-?.png
}
button 235 'rectangle 5,8 16,15' 'rectangle 5,6 9,8'
button 236 'polygon 8,5 8,16 16,10.5'
button 237 'rectangle 6,6 9,15' 'rectangle 12,6 15,15'
button 238 'rectangle 6,6 15,15'
button 239 'polygon 5,6 5,15 10,10.5' 'polygon 11,6 11,15 16,10.5'
button 240 'polygon 10,6 10,15 5,10.5' 'polygon 16,6 16,15 11,10.5'

# Scroll-bar skin. Row 0 vertical parts, row 1 horizontal; columns 0-3 first
# arrow, 4-7 second arrow (states normal, hot, pressed, disabled), 8-10 thumb,
# 11-13 grip (normal, hot, pressed), 14 track; row 2: size box, left and right.
cell_bg=('rgb(72,75,84)' 'rgb(96,100,112)' 'rgb(46,151,225)' 'rgb(60,62,68)')
cell_fg=('rgb(200,204,212)' 'rgb(255,255,255)' 'rgb(255,255,255)' 'rgb(110,113,120)')
draws=()
cell() {  # cell COLUMN ROW DRAW...: DRAW in cell coordinates
    local x=$(($1 * 16)) y=$(($2 * 16))
    shift 2
    draws+=(-draw "translate $x,$y $*")
}
for k in 0 1 2 3; do
    bg=${cell_bg[$k]} fg=${cell_fg[$k]}
    cell $k 0 "fill $bg rectangle 0,0 15,15 fill $fg polygon 4,10 11,10 7.5,6"
    cell $((4 + k)) 0 "fill $bg rectangle 0,0 15,15 fill $fg polygon 4,6 11,6 7.5,10"
    cell $k 1 "fill $bg rectangle 0,0 15,15 fill $fg polygon 10,4 10,11 6,7.5"
    cell $((4 + k)) 1 "fill $bg rectangle 0,0 15,15 fill $fg polygon 6,4 6,11 10,7.5"
done
thumb=('rgb(130,134,146)' 'rgb(160,164,176)' 'rgb(46,151,225)')
for k in 0 1 2; do
    t=${thumb[$k]}
    # ends: the outer 4 pixels of the cell, rounded; body: the 8 between them
    cell $((8 + k)) 0 "fill rgb(52,54,60) rectangle 0,0 15,15 fill $t rectangle 2,4 13,11 roundrectangle 2,0 13,6 3,3 roundrectangle 2,9 13,15 3,3"
    cell $((8 + k)) 1 "fill rgb(52,54,60) rectangle 0,0 15,15 fill $t rectangle 4,2 11,13 roundrectangle 0,2 6,13 3,3 roundrectangle 9,2 15,13 3,3"
    cell $((11 + k)) 0 "fill $t rectangle 0,0 15,15 fill rgb(40,42,48) rectangle 5,5 10,5 rectangle 5,7 10,7 rectangle 5,9 10,9"
    cell $((11 + k)) 1 "fill $t rectangle 0,0 15,15 fill rgb(40,42,48) rectangle 5,5 5,10 rectangle 7,5 7,10 rectangle 9,5 9,10"
done
cell 14 0 "fill rgb(52,54,60) rectangle 0,0 15,15 fill rgb(62,64,71) rectangle 0,0 0,15 rectangle 15,0 15,15"
cell 14 1 "fill rgb(52,54,60) rectangle 0,0 15,15 fill rgb(62,64,71) rectangle 0,0 15,0 rectangle 0,15 15,15"
cell 0 2 "fill rgb(52,54,60) rectangle 0,0 15,15 fill rgb(120,124,134) polygon 14,5 14,14 5,14"
cell 1 2 "fill rgb(52,54,60) rectangle 0,0 15,15 fill rgb(120,124,134) polygon 1,5 1,14 10,14"
png 241.png -size 240x48 xc:'rgb(52,54,60)' +antialias "${draws[@]}" -alpha off

# Record-bar tiles: rows 0-3 and 13-15 the frame colour, rows 4-12 the band.
tile() {  # tile ID WIDTH BAND
    png "$1.png" -size "$2x16" xc:'rgb(78,81,90)' -fill "$3" -draw "rectangle 0,4 $(($2 - 1)),12" \
        -alpha off
}
tile 243 64 'rgb(99,102,109)'
# 244: the background band at mark width, for a mark of no kind
tile 244 8 'rgb(99,102,109)'
tile 245 8 'rgb(118,200,255)'
tile 246 8 'rgb(46,151,225)'
tile 247 8 'rgb(244,33,63)'

# 3D cursor: a white cross-hair with a ring around the hotspot, outlined in
# black so that it shows on light and dark pictures alike.
cross='line 15,2 15,11 line 15,19 15,28 line 2,15 11,15 line 19,15 28,15 circle 15,15 15,8'
png 203.png -size 32x32 xc:none -fill none -stroke 'rgba(0,0,0,0.85)' -strokewidth 3 \
    -draw "$cross" -stroke white -strokewidth 1 -draw "$cross" -stroke none -fill white \
    -draw 'point 15,15'
