#!/usr/bin/env bash
# Makes the BMP files of other writers that the BMP reader's tests read: ffmpeg's and
# PIL's pictures of one 13 x 7 source (source.rgba, source.gray) in every layout each
# writes. Needs ffmpeg and PIL (Debian: ffmpeg, python3-pil); run it in this folder.
set -euo pipefail
/usr/bin/python3 - <<'PY'
W, H = 13, 7
rgba, gray = bytearray(), bytearray()
for y in range(H):
    for x in range(W):
        rgba += bytes([(x * 19 + y * 7) % 256, (x * 5 + y * 31 + 40) % 256,
                       (255 - x * 11 - y * 13) % 256, (x * y * 3 + 17) % 256])
        gray.append((x * 17 + y * 29 + 3) % 256)
open('source.rgba', 'wb').write(rgba)
open('source.gray', 'wb').write(gray)
PY
for format in bgra bgr24 rgb565 rgb555 rgb444 pal8 rgb8 monob; do
  ffmpeg -loglevel error -y -f rawvideo -pix_fmt rgba -s 13x7 -i source.rgba -pix_fmt "$format" "ffmpeg_$format.bmp"
done
ffmpeg -loglevel error -y -f rawvideo -pix_fmt gray -s 13x7 -i source.gray -pix_fmt gray ffmpeg_gray.bmp
/usr/bin/python3 - <<'PY'
from PIL import Image
size = (13, 7)
colour = Image.frombytes('RGBA', size, open('source.rgba', 'rb').read())
grey = Image.frombytes('L', size, open('source.gray', 'rb').read())
colour.save('pil_rgba.bmp')
colour.convert('RGB').save('pil_rgb.bmp')
colour.convert('RGB').quantize(16).save('pil_p.bmp')
grey.save('pil_l.bmp')
grey.convert('1').save('pil_1.bmp')
PY
