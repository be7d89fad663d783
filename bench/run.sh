#!/usr/bin/env bash
# Measures the programs beside standard tools on the same files, in one run.
# Usage: bench/run.sh [build-directory]   (default: build/release, built when missing)
#
# Figures are worth quoting only from a quiet machine: the load average is printed at the
# start and the end, with a warning above 0.5. Each comparison runs the two commands
# alternately, several pairs, and gives the median of each and the median of the ratios pair
# by pair, so that a drift of the machine's speed hits both alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/release}
pairs=${JX_BENCH_PAIRS:-5}
if [[ ! -f "$bin/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$bin" -DCMAKE_BUILD_TYPE=Release -DJX_TESTS=OFF >/dev/null
fi
cmake --build "$bin" -j2 --target jxkey jxenc jxdec small_files_floor >/dev/null
bin=$(cd "$bin" && pwd)  # the runs below happen in the scratch directory
for tool in openssl /usr/bin/time sha256sum bc taskset; do
  command -v "$tool" >/dev/null || { echo "bench needs $tool (apt-get install openssl time bc)"; exit 1; }
done

# The load average over the last minute: above 0.5 at the start, something else is running
# and the figures are not worth quoting. At the end it counts the bench's own runs too.
load() { cut -d' ' -f1 /proc/loadavg; }
start_load=$(load)
echo "load average at the start: $start_load$(awk -v l="$start_load" 'BEGIN {
  if (l > 0.5) print "  (above 0.5: the machine is busy, and these figures are not worth quoting)" }')"

work=$(mktemp -d "${TMPDIR:-/tmp}/jx-bench-XXXXXX")
[[ "$work" == /* ]] || work=$PWD/$work  # a relative TMPDIR: the cleanup runs from inside
shm=""
trap 'rm -rf "$work" ${shm:+"$shm"}' EXIT
cd "$work"
mib=$((1024 * 1024))

# Seconds of one run of a command, to the millisecond; the outputs matching the pattern in $1
# ("-" for none) are removed first, so that no run pays for replacing the one before.
once() {
  local output=$1 start end
  shift
  # shellcheck disable=SC2086  # the pattern is expanded here
  [[ "$output" == - ]] || rm -f $output
  start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
  end=$EPOCHREALTIME
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# Runs A and B alternately, one warm-up pair and then $pairs pairs; sets a_median, b_median
# and ratio, the median of A's time over B's pair by pair.
# Usage: compare OUTPUT-A 'COMMAND A' OUTPUT-B 'COMMAND B'   (commands are run by bash -c)
compare() {
  local out_a=$1 cmd_a=$2 out_b=$3 cmd_b=$4 i ta tb
  local -a as=() bs=() rs=()
  once "$out_a" bash -c "$cmd_a" >/dev/null
  once "$out_b" bash -c "$cmd_b" >/dev/null
  for ((i = 0; i < pairs; i++)); do
    ta=$(once "$out_a" bash -c "$cmd_a")
    tb=$(once "$out_b" bash -c "$cmd_b")
    as+=("$ta") bs+=("$tb") rs+=("$(echo "$ta / $tb" | bc -l)")
  done
  a_median=$(printf '%s\n' "${as[@]}" | median)
  b_median=$(printf '%s\n' "${bs[@]}" | median)
  ratio=$(printf '%s\n' "${rs[@]}" | median)
}

# The median of $pairs runs of one command, after one warm-up run; sets a_median.
alone() {  # output command
  local i
  local -a times=()
  once "$1" bash -c "$2" >/dev/null
  for ((i = 0; i < pairs; i++)); do times+=("$(once "$1" bash -c "$2")"); done
  a_median=$(printf '%s\n' "${times[@]}" | median)
}

# Peak memory of one run, in KiB.
peak_kib() {
  /usr/bin/time -f "%M" -o time.out "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
  tail -1 time.out
}

# One line of a comparison with its goal: the program's median, the reference's, the ratio
# (reference time over the program's; above 1 the program is faster) and whether it meets the
# goal.
goal_row() {  # label program-seconds reference-label reference-seconds ratio goal
  printf "%-30s %7.3f s  %-22s %7.3f s  x%5.2f  goal x%-4s %s\n" "$1" "$2" "$3" "$4" "$5" "$6" \
    "$(awk -v r="$5" -v g="$6" 'BEGIN { print (r >= g ? "met" : "not met") }')"
}

"$bin/jxkey" -r key >/dev/null

# age, the nearest peer of jxenc: installed with apt-get where missing and the bench runs as
# root, else its rows are skipped.
if ! command -v age >/dev/null && [[ $(id -u) == 0 ]]; then
  (apt-get update && apt-get install -y age) >/dev/null 2>&1 || true
fi
aes_key=$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')
aes_iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')
recipient=""
if command -v age >/dev/null && command -v age-keygen >/dev/null; then
  age-keygen -o age.key 2>/dev/null
  recipient=$(age-keygen -y age.key)
else
  echo "age -r: skipped (age is not installed: apt-get install age)"
fi

# The goals of the 256 MiB rows, with the programs' default settings; the ratio is the
# reference's time over the program's.
#   direction  options  goal-against-openssl
goals=(
  "enc '' 1.3"
  "enc -p 1.0"
  "enc -i 0.4"
  "enc -pi 0.3"
  "dec '' 1.3"
  "dec -p 1.0"
  "dec -i 0.85"
  "dec -pi 0.75"
)

# The 256 MiB rows in the current directory. On disk jxenc and jxdec flush their output before
# they name it and openssl does not, so there the reference is timed with its output flushed
# too (sync -d): the like-for-like comparison. In memory a flush costs nothing.
big_file_rows() {
  local flush=$1
  # The flush of a reference's output, on disk.
  flushed() { [[ $flush == yes ]] && echo " && sync -d $1" || true; }
  head -c $((256 * mib)) /dev/urandom >big
  local aes="openssl enc -aes-256-ctr -K $aes_key -iv $aes_iv"
  eval "$aes -in big -out big.aes"
  local row direction options goal label
  for row in "${goals[@]}"; do
    eval "set -- $row"
    direction=$1 options=$2 goal=$3
    label="jx$direction ${options:-(no options)}"
    if [[ $direction == enc ]]; then
      compare big.out "$aes -in big -out big.out$(flushed big.out)" \
        big.jxd "'$bin/jxenc' -F $options -k key.jxk big"
      goal_row "$label" "$b_median" "openssl enc" "$a_median" "$ratio" "$goal"
      mv big.jxd "stream$options.jxd"
    else
      compare big.out "$aes -d -in big.aes -out big.out$(flushed big.out)" \
        "stream$options" "'$bin/jxdec' -F -k key.jxk stream$options.jxd"
      goal_row "$label" "$b_median" "openssl enc -d" "$a_median" "$ratio" "$goal"
      cmp -s big "stream$options" || { echo "round trip failed for '$options'"; exit 1; }
      rm -f "stream$options" "stream$options.jxd"
    fi
  done
  # One processor, as a container given one or a machine busy with other work has: both
  # commands on processor 0 alone, where the programs' default is one thread.
  local one="taskset -c 0"
  compare big.out "$one $aes -in big -out big.out$(flushed big.out)" \
    big.jxd "$one '$bin/jxenc' -F -k key.jxk big"
  goal_row "jxenc, one processor" "$b_median" "openssl enc" "$a_median" "$ratio" 0.9
  mv big.jxd one.jxd
  compare big.out "$one $aes -d -in big.aes -out big.out$(flushed big.out)" \
    one "$one '$bin/jxdec' -F -k key.jxk one.jxd"
  goal_row "jxdec, one processor" "$b_median" "openssl enc -d" "$a_median" "$ratio" 0.9
  cmp -s big one || { echo "round trip failed on one processor"; exit 1; }
  rm -f one one.jxd
  if [[ -n "$recipient" ]]; then
    compare big.age "age -r $recipient -o big.age big$(flushed big.age)" \
      big.jxd "'$bin/jxenc' -F -k key.jxk big"
    goal_row "jxenc (no options)" "$b_median" "age -r" "$a_median" "$ratio" 1.3
  fi
  # The default thread count against one thread, for the reason of the default.
  for options in "" -i; do
    compare big.jxd "'$bin/jxenc' -F $options --threads 1 -k key.jxk big" \
      big.jxd "'$bin/jxenc' -F $options -k key.jxk big"
    printf "%-30s %7.3f s  %-22s %7.3f s  x%5.2f\n" "jxenc ${options:-(no options)}, default" \
      "$b_median" "--threads 1" "$a_median" "$ratio"
  done
  alone big.copy "cp big big.copy$(flushed big.copy)"
  printf "%-30s %7.3f s  (the bytes read and written, nothing else)\n" "cp" "$a_median"
  rm -f big big.aes big.out big.jxd big.copy big.age
}

echo
echo "== 256 MiB file on disk ($pairs pairs each; ratio = reference time / program time)"
big_file_rows yes

# The same in memory, where a flush costs nothing: the programs' own speed. The widest moment
# holds the input, an inflated stream and a decrypted copy: 1.5 GiB. The memory is written
# once first, since a virtual machine may give its first touch of memory slowly.
shm_free_mib=0
if [[ -d /dev/shm && -w /dev/shm ]]; then
  shm_free_mib=$(df -Pm /dev/shm 2>/dev/null | awk 'NR == 2 { print $4 }')
fi
if ((${shm_free_mib:-0} < 1600)); then
  echo
  echo "256 MiB file in memory: skipped (/dev/shm missing, not writable or under 1600 MiB free)"
else
  shm=$(mktemp -d /dev/shm/jx-bench-XXXXXX)
  head -c $((1536 * mib)) /dev/zero >"$shm/warm" && rm -f "$shm/warm"
  cp key.jxk "$shm/"
  echo
  echo "== 256 MiB file in memory (tmpfs at /dev/shm: no disk under the flushes)"
  (cd "$shm" && big_file_rows no)
fi

echo
echo "== peak memory (it must not grow with the size of the file)"
head -c $((256 * mib)) /dev/zero >z256
head -c $((1024 * mib)) /dev/zero >z1024
for size in 256 1024; do
  for options in "--threads 1" "" "-pi --threads 8"; do
    printf "%-34s %7d KiB\n" "jxenc ${options:-(default)}, $size MiB" \
      "$(peak_kib "$bin/jxenc" -F $options -k key.jxk "z$size")"
  done
  mv "z$size.jxd" "s$size.jxd"
  printf "%-34s %7d KiB\n" "jxdec (default), $size MiB" \
    "$(peak_kib "$bin/jxdec" -F -k key.jxk "s$size.jxd")"
  rm -f "s$size.jxd" "s$size"
done
rm -f z256 z1024

echo
echo "== key from a 64 MiB file"
head -c $((64 * mib)) /dev/urandom >src64
compare - "sha256sum src64" fk.jxk "'$bin/jxkey' -f src64 fk"
printf "%-30s %7.3f s  %-22s %7.3f s  x%5.2f of sha256sum's speed (goal x0.25)\n" "jxkey -f" \
  "$b_median" "sha256sum" "$a_median" "$ratio"
rm -f src64 fk.jxk

echo
echo "== 1000 files of 1 KiB ($pairs pairs each; ratio = program time / the bare I/O's)"
mkdir small streams
for i in $(seq 1000); do head -c 1024 /dev/urandom >"small/$i.bin"; done
"$bin/jxenc" -k key.jxk small/*.bin >/dev/null
mv small/*.jxd streams/
compare 'small/*.jxd' "'$bin/small_files_floor' enc small/*.bin" \
  'small/*.jxd' "'$bin/jxenc' -k key.jxk small/*.bin"
small_row() {  # label program-seconds floor-seconds ratio
  printf "%-30s %7.3f s  %6.0f files/s  the bare I/O %7.3f s  x%5.2f its time\n" "$1" "$2" \
    "$(echo "1000 / $2" | bc -l)" "$3" "$(echo "1 / $4" | bc -l)"
}
small_row "jxenc" "$b_median" "$a_median" "$ratio"
compare 'streams/*.bin' "'$bin/small_files_floor' dec streams/*.jxd" \
  'streams/*.bin' "'$bin/jxdec' -k key.jxk streams/*.jxd"
small_row "jxdec" "$b_median" "$a_median" "$ratio"
printf "%-30s %7d KiB peak\n" "jxenc, 1000 files" "$(peak_kib "$bin/jxenc" -F -k key.jxk small/*.bin)"

echo
echo "== 10,000 files of 1 KiB in one run (every file back as it was; memory as for 1000)"
mkdir many
head -c $((10000 * 1024)) /dev/urandom | split -b 1024 -a 4 - many/f
before=$(cat many/f* | sha256sum)
many_kib=$(peak_kib "$bin/jxenc" -k key.jxk many/f*)
rm -f many/f????
start=$EPOCHREALTIME
"$bin/jxdec" -k key.jxk many/*.jxd >/dev/null
end=$EPOCHREALTIME
after=$(cat many/f???? | sha256sum)
printf "%-30s %7d KiB peak  jxdec %.3f s  %s\n" "jxenc, 10000 files" "$many_kib" \
  "$(echo "$end - $start" | bc -l)" "$([[ "$before" == "$after" ]] && echo "all back" || echo "NOT ALL BACK")"
rm -rf many

echo
echo "== codec stages in memory (bench/codec_bench; not built when the build lacks the target)"
if cmake --build "$bin" --target codec_bench >/dev/null 2>&1 && [[ -x "$bin/codec_bench" ]]; then
  "$bin/codec_bench"
fi
echo
echo "load average at the end: $(load) (the bench's own runs included; it was $start_load at the start)"
