# Decodes a multi-part yEnc post given as body files (headers, CRLF lines,
# as a fetch stores them) with sabyenc3 (SIMD), writing each part at its
# offset. Run with Debian's /usr/bin/python3:
#   sabyenc_decode.py OUTDIR FILE...
import os
import sys

import sabyenc3

out_dir = sys.argv[1]
out = None
total = 0
for name in sys.argv[2:]:
    with open(name, 'rb') as f:
        raw = f.read()
    body = raw.find(b'\r\n\r\n')
    data = raw[body + 4:] if body >= 0 else raw
    # sabyenc takes the article as the chunks it arrived in.
    chunks = [data[i:i + 65536] for i in range(0, len(data), 65536)]
    decoded, filename, crc_correct = sabyenc3.decode_usenet_chunks(chunks)[:3]
    if not crc_correct:
        raise SystemExit('crc ' + name)
    begin = 1
    for line in data[:4096].split(b'\r\n'):
        if line.startswith(b'=ypart '):
            begin = int(line.split(b'begin=')[1].split()[0])
            break
    if out is None:
        out = open(os.path.join(out_dir, filename), 'wb')
    out.seek(begin - 1)
    out.write(decoded)
    total += len(decoded)
out.close()
print(total)
