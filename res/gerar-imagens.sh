#!/bin/sh
# Draws the program's artwork (the three window pictures and the icon in eight
# sizes) with ImageMagick, so every picture in this folder can be made again
# from this script alone. Run it from anywhere; it writes next to itself.
#   needs: imagemagick (convert), fonts-wine (Tahoma, for the lettering)
# Metadata (dates, comments) is stripped so the same tools give the same bytes.
# PNGs are written with -quality 90: zlib level 9 and no row filter. These flat
# drawings come out smaller that way, and decode in half the time, which the
# window's start waits for.
set -eu

aqui=$(cd "$(dirname "$0")" && pwd)
fonte=${FONTE:-/usr/share/wine/fonts/tahoma.ttf}
fonteNegrito=${FONTE_NEGRITO:-/usr/share/wine/fonts/tahomabd.ttf}

for f in "$fonte" "$fonteNegrito"; do
    [ -r "$f" ] || { echo "fonte não encontrada: $f (instale fonts-wine)" >&2; exit 1; }
done
command -v convert >/dev/null || { echo "convert não encontrado (instale imagemagick)" >&2; exit 1; }

mkdir -p "$aqui/imagens" "$aqui/icones"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

azul='#1d3a7a'
azulClaro='#3f6fc4'
vermelho='#d42a2a'

# logo.gif, 131 x 41: the "ECF" wordmark on a navy plate with a red rule.
convert -size 131x41 "gradient:#24488f-$azul" \
    -fill "$vermelho" -draw 'rectangle 0,35 130,37' \
    -font "$fonteNegrito" -pointsize 31 -kerning 3 -gravity north \
    -fill white -stroke white -strokewidth 1.6 -annotate +0+1 'ECF' +stroke \
    -strip +dither -colors 64 "$tmp/logo.gif"
cp "$tmp/logo.gif" "$aqui/imagens/logo.gif"

# faixa.jpg, 177 x 41: a band carrying the program's purpose.
convert -size 41x177 "gradient:$azulClaro-$azul" -rotate 90 \
    -fill '#ffffff30' -draw 'rectangle 0,0 176,19' \
    -fill "$vermelho" -draw 'rectangle 0,37 176,40' \
    -font "$fonteNegrito" -pointsize 14 -gravity center \
    -fill '#00000060' -annotate +1-1 'Manutenção de ECF' \
    -fill white -stroke white -strokewidth 0.4 -annotate +0-2 'Manutenção de ECF' +stroke \
    -strip -quality 92 -sampling-factor 1x1 "$tmp/faixa.jpg"
cp "$tmp/faixa.jpg" "$aqui/imagens/faixa.jpg"

# impressora.png, 361 x 221: a fiscal printer issuing a receipt, with a spare
# paper roll in front of it, on a transparent background.
convert -size 361x221 xc:none \
    -fill '#00000050' -draw 'ellipse 160,204 140,9 0,360' \
    -fill '#00000040' -draw 'ellipse 300,207 50,7 0,360' \
    -blur 0x4 PNG32:"$tmp/sombra.png"

convert -size 361x221 xc:none \
    -stroke '#7e858f' -strokewidth 2 -fill '#d9dce1' \
    -draw 'roundrectangle 30,96 290,196 16,16' \
    -stroke none -fill '#eef0f3' -draw 'roundrectangle 34,114 286,124 4,4' \
    -fill '#c3c8cf' -draw 'rectangle 32,166 288,171' \
    -fill '#3a3f47' -draw 'roundrectangle 50,194 82,201 3,3' \
                    -draw 'roundrectangle 238,194 270,201 3,3' \
    -stroke '#23262b' -strokewidth 2 -fill '#4a5059' \
    -draw 'roundrectangle 40,58 280,112 14,14' \
    -stroke none -fill '#6b727d' -draw 'roundrectangle 48,62 272,68 3,3' \
    -fill '#17191d' -draw 'roundrectangle 85,71 235,79 3,3' \
    -stroke '#9aa0a8' -strokewidth 1 -fill white \
    -draw 'polygon 96,75 96,16 103,11 110,16 117,11 124,16 131,11 138,16 145,11 152,16 159,11 166,16 173,11 180,16 187,11 194,16 201,11 208,16 215,11 224,16 224,75' \
    -stroke none -fill '#17191d' -draw 'rectangle 88,75 232,78' \
    -fill '#9aa0a8' \
    -draw 'rectangle 106,36 214,37' \
    -draw 'rectangle 106,42 160,44' -draw 'rectangle 194,42 214,44' \
    -draw 'rectangle 106,49 150,51' -draw 'rectangle 198,49 214,51' \
    -draw 'rectangle 106,56 168,58' -draw 'rectangle 190,56 214,58' \
    -fill '#5f6670' -draw 'rectangle 106,63 140,66' -draw 'rectangle 186,63 214,66' \
    -font "$fonteNegrito" -pointsize 9 -fill '#5f6670' -gravity north \
    -annotate -20+20 'CUPOM FISCAL' -gravity northwest \
    -stroke '#2b3038' -strokewidth 2 -fill '#24302a' \
    -draw 'roundrectangle 50,130 150,156 4,4' \
    -stroke none -fill '#a6d9ae' -draw 'rectangle 55,135 145,151' \
    -font "$fonteNegrito" -pointsize 13 -fill '#244a2c' \
    -annotate +98+136 '0,00' \
    -font "$fonte" -pointsize 9 -annotate +58+139 'TOTAL' \
    -stroke '#3a3f47' -strokewidth 1.5 -fill '#8a919c' \
    -draw 'circle 172,143 172,135' -draw 'circle 196,143 196,135' \
    -draw 'circle 220,143 220,135' \
    -stroke '#1f7a31' -strokewidth 1 -fill '#3bd15a' -draw 'circle 243,137 243,133' \
    -stroke none -font "$fonteNegrito" -pointsize 13 -fill '#9197a0' \
    -annotate +48+175 'ECF' \
    \
    -stroke '#a39c8c' -strokewidth 1.5 -fill '#d6d0c2' \
    -draw 'ellipse 282,166 24,38 0,360' \
    -stroke none -fill '#ebe6da' -draw 'rectangle 282,128 306,204' \
    -stroke '#a39c8c' -strokewidth 1.5 -fill none \
    -draw 'line 282,128 306,128' -draw 'line 282,204 306,204' \
    -fill '#f7f4ec' -draw 'ellipse 306,166 24,38 0,360' \
    -stroke '#ddd6c6' -strokewidth 1 -fill none \
    -draw 'ellipse 306,166 19,30 0,360' -draw 'ellipse 306,166 14,22 0,360' \
    -stroke '#8c6a3e' -strokewidth 1 -fill '#c49a62' -draw 'ellipse 306,166 9,14 0,360' \
    -stroke none -fill '#5e4a32' -draw 'ellipse 306,166 5,8 0,360' \
    PNG32:"$tmp/desenho.png"

convert "$tmp/sombra.png" "$tmp/desenho.png" -composite -strip -quality 90 PNG32:"$aqui/imagens/impressora.png"

# The icon: a small receipt printer, drawn once at 256 pixels and reduced to
# each size the window and the Windows executable use.
convert -size 256x256 xc:none \
    -stroke '#6d7682' -strokewidth 6 -fill white \
    -draw 'rectangle 70,14 186,120' \
    -stroke none -fill '#7d8794' \
    -draw 'rectangle 88,36 168,48' -draw 'rectangle 88,62 150,74' \
    -draw 'rectangle 88,88 168,100' \
    -stroke '#1c2532' -strokewidth 8 -fill '#3b4b63' \
    -draw 'roundrectangle 14,104 242,232 30,30' \
    -stroke none -fill '#5c6f8c' -draw 'roundrectangle 26,114 230,130 8,8' \
    -fill '#111821' -draw 'roundrectangle 52,108 204,126 6,6' \
    -fill white -draw 'rectangle 74,100 182,114' \
    -fill '#111821' -draw 'rectangle 56,114 200,124' \
    -fill '#9fe0a9' -draw 'roundrectangle 40,160 150,200 6,6' \
    -fill '#3bd15a' -draw 'circle 200,180 200,164' \
    PNG32:"$tmp/icone-256.png"

for n in 16 24 32 40 48 64 96 128; do
    convert "$tmp/icone-256.png" -filter Lanczos -resize "${n}x${n}" -strip \
        -quality 90 PNG32:"$aqui/icones/ecf-$n.png"
done

# ignorar-16.png: the "&Imprimir" button's glyph where the style has no
# ignore glyph of its own: a green arrow that jumps over a bar.
convert -size 16x16 xc:none \
    -fill '#8a919c' -draw 'rectangle 7,9 8,15' \
    -stroke '#1f7a31' -strokewidth 2 -fill none -draw 'arc 2,3 14,15 190,350' \
    -stroke none -fill '#1f7a31' -draw 'polygon 10,8 16,8 13,13' \
    -strip -quality 90 PNG32:"$aqui/icones/ignorar-16.png"

# The Windows icon holds every size, smallest first.
(cd "$aqui/icones" && convert ecf-16.png ecf-24.png ecf-32.png ecf-40.png \
    ecf-48.png ecf-64.png ecf-96.png ecf-128.png "$tmp/ManutencaoEpson.ico")
cp "$tmp/ManutencaoEpson.ico" "$aqui/ManutencaoEpson.ico"
