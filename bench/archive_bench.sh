#!/bin/sh
# Packs one folder (about 500 MB: many small files and a few large ones,
# text-like and binary-like) with vxarc, with Archive::AddFolder (when
# archive_addfolder is given), with zip -r -6 and with tar | pigz -6, and
# prints throughput, size and peak resident size for each and ours/peer
# ratios. With ARCHIVE_BENCH_LARGE=1 it then packs one 1 GiB file made of the
# large files with vxarc and pigz -6.
#
# Usage: archive_bench.sh [VXARC [ARCHIVE_ADDFOLDER]]
# The data are generated once under $TMPDIR (or /tmp) and kept for later runs;
# the archives are removed at the end.
set -eu

vxarc=${1:-$(dirname "$0")/../build/bin/vxarc}
addfolder=${2:-}
tmp=${TMPDIR:-/tmp}
data_root=$tmp/vxarc_bench_data
work=$(mktemp -d "$tmp/vxarc_bench_XXXXXX")
trap 'rm -rf "$work"' EXIT

for tool in zip pigz tar python3 bc /usr/bin/time; do
  command -v $tool >/dev/null || { echo "archive_bench: $tool is missing" >&2; exit 1; }
done
[ -x "$vxarc" ] || { echo "archive_bench: no vxarc at $vxarc" >&2; exit 1; }
vxarc=$(cd "$(dirname "$vxarc")" && pwd)/$(basename "$vxarc")  # the runs start elsewhere
if [ -n "$addfolder" ]; then
  addfolder=$(cd "$(dirname "$addfolder")" && pwd)/$(basename "$addfolder")
fi

if [ ! -f "$data_root/.complete" ]; then
  echo "generating the data set in $data_root (once)..."
  rm -rf "$data_root"
  mkdir -p "$data_root"
  python3 - "$data_root/reports" <<'PY'
import glob, os, random, sys

root = sys.argv[1]
rng = random.Random(20260101)
libraries = sorted(p for p in glob.glob('/usr/lib/x86_64-linux-gnu/*.so*')
                   if os.path.isfile(p) and not os.path.islink(p))
library_bytes = bytearray()
for path in libraries:
    with open(path, 'rb') as f:
        library_bytes += f.read()
    if len(library_bytes) > 300 << 20:
        break

words = ('thread frame module symbol offset heap arena alloc free socket upload retry '
         'signature bucket request response header timeout error warning info debug '
         'render texture shader buffer vertex index mesh material scene node camera').split()

def text_like(size):
    out = []
    total = 0
    while total < size:
        line = '%08d [%s] %s: %s 0x%08x %d\n' % (
            rng.randrange(10**8), rng.choice(('INFO', 'WARN', 'ERROR', 'DEBUG')),
            rng.choice(words), ' '.join(rng.choice(words) for _ in range(rng.randrange(3, 12))),
            rng.randrange(1 << 32), rng.randrange(100000))
        out.append(line)
        total += len(line)
    return ''.join(out).encode()[:size]

def binary_like(size):
    start = rng.randrange(0, len(library_bytes) - size)
    return bytes(library_bytes[start:start + size])

def noise(size):
    return os.urandom(size)

def write(name, content):
    path = os.path.join(root, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(content)

# Many small files: logs, binary fragments and some incompressible data.
for i in range(3000):
    size = int(min(256 << 10, max(256, rng.lognormvariate(9.8, 1.0))))
    kind = rng.random()
    if kind < 0.6:
        content = text_like(size)
    elif kind < 0.9:
        content = binary_like(size)
    else:
        content = noise(size)
    write('crash_%04d/%s' % (i // 10, 'file_%05d.%s' % (i, 'log' if kind < 0.6 else 'bin')), content)

# A few large ones: dumps made of library code, a long log, a mixed file.
write('large/dump_a.dmp', binary_like(110 << 20))
write('large/dump_b.dmp', binary_like(90 << 20))
write('large/session.log', text_like(100 << 20))
write('large/mixed.bin', b''.join(noise(1 << 20) if i % 2 else binary_like(1 << 20) for i in range(80)))
PY
  touch "$data_root/.complete"
fi

input_bytes=$(du -sb "$data_root/reports" | cut -f1)
file_count=$(find "$data_root/reports" -type f | wc -l)
# Every contender reads from the page cache.
find "$data_root/reports" -type f -exec cat {} + >/dev/null

# Wall-clock time decides the ratios; CPU time (user + system, children
# included) is printed too, because on a shared machine the wall clock also
# measures how many threads a contender runs against the other load.
measure() {  # name, output file, command...
  name=$1; out=$2; shift 2
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@"
  read -r seconds user system rss < "$work/time"
  cpu=$(echo "$user + $system" | bc -l)
  size=$(stat -c %s "$out")
  printf '%-7s %7.2f s %7.1f MB/s   cpu %7.2f s %7.1f MB/cpu-s   %11d bytes %5.1f%%   rss %7d KB\n' \
    "$name" "$seconds" "$(echo "$input_bytes / 1000000 / $seconds" | bc -l)" "$cpu" \
    "$(echo "$input_bytes / 1000000 / $cpu" | bc -l)" "$size" \
    "$(echo "$size * 100 / $input_bytes" | bc -l)" "$rss"
  eval "${name}_seconds=$seconds ${name}_cpu=$cpu ${name}_size=$size"
}

cd "$data_root"
echo "input: $file_count files, $input_bytes bytes, $(nproc) logical processors"
measure vxarc "$work/out.vxarc" sh -c "'$vxarc' create '$work/out.vxarc' reports >/dev/null"
rm -f "$work/out.vxarc"
if [ -n "$addfolder" ]; then
  measure addfold "$work/folder.vxarc" sh -c "'$addfolder' '$work/folder.vxarc' reports >/dev/null"
  rm -f "$work/folder.vxarc"
fi
measure zip "$work/out.zip" zip -q -r -6 "$work/out.zip" reports
measure pigz "$work/out.tar.gz" sh -c "tar -cf - reports | pigz -6 > '$work/out.tar.gz'"

ratio() { echo "$1 / $2" | bc -l; }
# Ours (vxarc) against zip and pigz, from the last measure of each.
print_ratios() {
  printf 'throughput ours/zip:  %.2f   ours/pigz: %.2f   (above 1: ours is faster)\n' \
    "$(ratio "$zip_seconds" "$vxarc_seconds")" "$(ratio "$pigz_seconds" "$vxarc_seconds")"
  printf 'per cpu-s  ours/zip:  %.2f   ours/pigz: %.2f   (above 1: ours needs less CPU)\n' \
    "$(ratio "$zip_cpu" "$vxarc_cpu")" "$(ratio "$pigz_cpu" "$vxarc_cpu")"
  printf 'size       ours/zip:  %.3f  ours/pigz: %.3f  (below 1: ours is smaller)\n' \
    "$(ratio "$vxarc_size" "$zip_size")" "$(ratio "$vxarc_size" "$pigz_size")"
}
print_ratios
if [ -n "$addfolder" ]; then
  printf 'AddFolder  /zip:  %.2f   /pigz: %.2f   size /pigz: %.3f\n' \
    "$(ratio "$zip_seconds" "$addfold_seconds")" "$(ratio "$pigz_seconds" "$addfold_seconds")" \
    "$(ratio "$addfold_size" "$pigz_size")"
fi

if [ "${ARCHIVE_BENCH_LARGE:-0}" = 1 ]; then
  rm -f "$work"/out.*
  # One file larger than any window: the large files, repeated up to 1 GiB.
  for i in 1 2 3 4 5 6 7 8; do cat reports/large/*; done 2>/dev/null | head -c 1073741824 > "$work/large.bin"
  input_bytes=$(stat -c %s "$work/large.bin")
  echo "one file: $input_bytes bytes"
  cd "$work"
  measure vxarc "$work/large.vxarc" sh -c "'$vxarc' create '$work/large.vxarc' large.bin >/dev/null"
  rm -f "$work/large.vxarc"
  measure pigz "$work/large.gz" sh -c "pigz -6 < large.bin > '$work/large.gz'"
  printf 'one file   ours/pigz: %.2f   size ours/pigz: %.3f\n' \
    "$(ratio "$pigz_seconds" "$vxarc_seconds")" "$(ratio "$vxarc_size" "$pigz_size")"
fi

# Folders of many small text files (about 4 KB each), where the cost per file
# decides: one folder per count in ARCHIVE_BENCH_MANY (default "50000"; for
# example "1000 25000 50000 200000" shows whether the time per file stays
# flat), each generated once under $TMPDIR and kept.
for count in ${ARCHIVE_BENCH_MANY:-50000}; do
  many_root=$tmp/vxarc_bench_many/$count
  if [ ! -f "$many_root/.complete" ]; then
    echo "generating $count small files in $many_root (once)..."
    rm -rf "$many_root"
    python3 - "$many_root/notes" "$count" <<'PY'
import os, random, sys

root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261216 + count)
words = ('thread frame module symbol offset heap arena alloc free socket upload retry '
         'signature bucket request response header timeout error warning info debug '
         'render texture shader buffer vertex index mesh material scene node camera').split()
lines = ['%08d [%s] %s: %s 0x%08x %d\n' % (
    rng.randrange(10**8), rng.choice(('INFO', 'WARN', 'ERROR', 'DEBUG')), rng.choice(words),
    ' '.join(rng.choice(words) for _ in range(rng.randrange(3, 12))),
    rng.randrange(1 << 32), rng.randrange(100000)) for _ in range(20000)]
os.makedirs(root, exist_ok=True)
for i in range(count):
    size = rng.randrange(3072, 5120)
    out, total = [], 0
    while total < size:
        line = rng.choice(lines)
        out.append(line)
        total += len(line)
    with open(os.path.join(root, 'note_%06d.txt' % i), 'w') as f:
        f.write(''.join(out)[:size])
PY
    touch "$many_root/.complete"
  fi
  cd "$many_root"
  input_bytes=$(du -sb notes | cut -f1)
  find notes -type f -exec cat {} + >/dev/null
  echo
  echo "input: $count small files, $input_bytes bytes"
  rm -f "$work/out.vxarc" "$work/out.zip" "$work/out.tar.gz"
  measure vxarc "$work/out.vxarc" sh -c "'$vxarc' create '$work/out.vxarc' notes >/dev/null"
  measure zip "$work/out.zip" zip -q -r -6 "$work/out.zip" notes
  measure pigz "$work/out.tar.gz" sh -c "tar -cf - notes | pigz -6 > '$work/out.tar.gz'"
  print_ratios
  printf 'per file   ours: %.1f us   zip: %.1f us   pigz: %.1f us   (wall clock)\n' \
    "$(echo "$vxarc_seconds * 1000000 / $count" | bc -l)" \
    "$(echo "$zip_seconds * 1000000 / $count" | bc -l)" \
    "$(echo "$pigz_seconds * 1000000 / $count" | bc -l)"
done
