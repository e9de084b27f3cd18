#!/usr/bin/env bash
# Rostiva side by side with khal over the same generated vdir store, whole processes as a user starts
# them, and the floors under both: libical alone parsing the same files, and only looking at each file.
#
#   bench/vs-khal.sh [--build DIR] [--runs N] [--sizes "20x500 30x2000"] [--day YYYY-MM-DD] [--keep]
#                    [--skip-khal-cold] [--work DIR]
#
# For each size (persons x items per person) it generates one store with bench_program_load
# --generate-only (a temporary HOME with a user hive whose default profile opens the store and loads the
# team at start), writes a khal configuration over the same collection folders, and prints min, median
# and max of --runs runs of:
#   cold   rostiva --date D --screenshot x.png with an empty XDG_CACHE_HOME, against khal's first
#          `khal list D D` (no khal database yet);
#   warm   the same with the cache left by an earlier run, against `khal list D D` on its database;
#   memory peak resident set (VmHWM, from /usr/bin/time) of each;
#   floor  icalparse_floor: libical parsing every item file, one thread, processor time;
#   look   stat_floor: listing every collection and looking at (stat) every item file, two threads,
#          whole process: the least a warm start does that trusts no file's entry in its index.
# The files sit in the page cache for every timed run (the floor reads them all first). Wall times count
# whatever else the machine runs; the processor times (user + system) count only the process's own work.
#
# For quick rounds: --skip-khal-cold does not time khal's first list (it takes minutes at 30x2000); its
# database is built once, untimed, when missing. --work DIR keeps everything in DIR and reuses a store
# and a khal database already there from an earlier run with the same sizes.
#
# Needs the targets rostiva and bench_program_load built in --build (default: build beside bench/), a C
# compiler and libical's pkg-config file; installs khal and time from Debian when they are missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build="$here/../build"
runs=5
sizes="20x500 30x2000"
day=2026-03-10
keep=0
skip_khal_cold=0
work=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --day) day=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --skip-khal-cold) skip_khal_cold=1; shift ;;
    --work) work=$2; keep=1; shift 2 ;;
    -h|--help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "vs-khal.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
case "$runs" in ''|*[!0-9]*|0) echo "vs-khal.sh: --runs needs a positive number" >&2; exit 2 ;; esac

bin="$build/bin"
for exe in rostiva bench_program_load; do
  if [ ! -x "$bin/$exe" ]; then
    echo "vs-khal.sh: $bin/$exe is missing; build the targets rostiva and bench_program_load first" >&2
    exit 2
  fi
done

# khal and GNU time from Debian, only when missing.
need=()
command -v khal >/dev/null 2>&1 || need+=(khal)
[ -x /usr/bin/time ] || need+=(time)
if [ "${#need[@]}" -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
fi

if [ -n "$work" ]; then
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/rostiva-vs-khal-XXXXXX")
fi
cleanup() { if [ "$keep" -eq 0 ]; then rm -rf "$work"; else echo "kept: $work"; fi; }
trap cleanup EXIT

floor="$work/icalparse_floor"
# shellcheck disable=SC2046
cc -O2 -o "$floor" "$here/icalparse_floor.c" $(pkg-config --cflags --libs libical)
look_floor="$work/stat_floor"
cc -O2 -pthread -o "$look_floor" "$here/stat_floor.c"

# Runs a command under /usr/bin/time; appends "wall cpu peakMB" to the samples file $1.
timed() {
  local samples=$1; shift
  local out="$work/time.out"
  if ! /usr/bin/time -f "%e %U %S %M" -o "$out" "$@" >"$work/last.stdout" 2>"$work/last.stderr"; then
    echo "vs-khal.sh: failed: $*" >&2
    tail -n 20 "$work/last.stderr" >&2
    exit 1
  fi
  awk '{ printf "%.3f %.3f %.1f\n", $1, $2 + $3, $4 / 1024 }' "$out" >>"$samples"
}

# min, median and max of column $2 of file $1.
stats() {
  cut -d' ' -f"$2" "$1" | sort -g | awk '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%9.2f %9.2f %9.2f", v[1], m, v[NR] }'
}
median() { stats "$1" "$2" | awk '{ print $2 }'; }

row() { printf "  %-44s %s  %s\n" "$1" "$(stats "$2" "$3")" "$4"; }

echo "Rostiva against khal, whole processes"
echo "machine: $(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "khal: $(khal --version 2>/dev/null | head -n1); libical: $(pkg-config --modversion libical)"
echo "runs: $runs each; day $day; load average $(cut -d' ' -f1,2 /proc/loadavg)"

for size in $sizes; do
  persons=${size%x*}
  items=${size#*x}
  root="$work/$size"
  if [ ! -f "$root/hives/user.reg" ] || [ ! -d "$root/store" ]; then
    rm -rf "$root"
    "$bin/bench_program_load" --generate-only --persons="$persons" --items="$items" --root="$root" >"$work/generate.log"
  fi
  store="$root/store"

  # The program's home: the user hive written for the store, nothing else.
  home="$root/home"
  mkdir -p "$home/.config/rostiva" "$home/.local/share"
  cp "$root/hives/user.reg" "$home/.config/rostiva/user.reg"
  # /usr/bin/time runs programs, not shell functions: the commands are kept as arrays.
  rostiva_with_cache() {
    rostiva=(env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$1"
             TZ=Europe/Berlin QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
             "$bin/rostiva" --date "$day" --screenshot "$root/shot.png")
  }

  # khal over the same collection folders, in the same zone.
  mkdir -p "$root/khal"
  {
    echo "[calendars]"
    for folder in "$store"/*/; do
      name=$(basename "$folder")
      [ "$name" = contacts ] && continue
      printf "[[%s]]\npath = %s\ntype = calendar\n" "$name" "${folder%/}"
    done
    printf "[locale]\ntimeformat = %%H:%%M\ndateformat = %%Y-%%m-%%d\nlongdateformat = %%Y-%%m-%%d\n"
    printf "datetimeformat = %%Y-%%m-%%d %%H:%%M\nlongdatetimeformat = %%Y-%%m-%%d %%H:%%M\n"
    printf "local_timezone = Europe/Berlin\ndefault_timezone = Europe/Berlin\n"
    printf "[sqlite]\npath = %s\n" "$root/khal/khal.db"
  } >"$root/khal/config"
  khal_list=(env HOME="$home" TZ=Europe/Berlin LC_ALL=C.UTF-8 khal -c "$root/khal/config" list "$day" "$day")
  forget_khal() { rm -f "$root/khal/khal.db" "$root/khal/khal.db-journal" "$root/khal/khal.db-wal" "$root/khal/khal.db-shm"; }

  s="$root/samples"
  rm -rf "$s"
  mkdir -p "$s"
  # Every file into the page cache, and the floor.
  "$floor" "$store" >"$work/floor.out"
  files=$(awk '$1 == "files" { print $2 }' "$work/floor.out")
  megabytes=$(awk '$1 == "bytes" { printf "%.1f", $2 / 1048576 }' "$work/floor.out")
  for ((r = 0; r < runs; ++r)); do
    "$floor" "$store" | awk '$1 == "cpu_s" { print "0 " $2 " 0" }' >>"$s/floor"
    timed "$s/look" "$look_floor" "$store"
  done

  for ((r = 0; r < runs; ++r)); do
    rm -rf "$root/cache-cold"
    mkdir -p "$root/cache-cold"
    rostiva_with_cache "$root/cache-cold"
    timed "$s/rostiva-cold" "${rostiva[@]}"
    [ -s "$root/shot.png" ] || { echo "vs-khal.sh: rostiva wrote no screenshot" >&2; exit 1; }
    rm -f "$root/shot.png"
    if [ "$skip_khal_cold" -eq 0 ]; then
      forget_khal
      timed "$s/khal-cold" "${khal_list[@]}"
    fi
  done
  "${khal_list[@]}" >"$root/khal/day.txt"
  rm -rf "$root/cache-warm"
  mkdir -p "$root/cache-warm"
  rostiva_with_cache "$root/cache-warm"
  "${rostiva[@]}" >/dev/null 2>&1
  for ((r = 0; r < runs; ++r)); do
    timed "$s/rostiva-warm" "${rostiva[@]}"
    timed "$s/khal-warm" "${khal_list[@]}"
  done

  echo
  echo "store $persons x $items: $files item files, $megabytes MB; khal lists $(grep -c . "$root/khal/day.txt") lines for the day"
  printf "  %-44s %9s %9s %9s\n" "" min median max
  row "rostiva, cold (empty cache), wall" "$s/rostiva-cold" 1 s
  row "rostiva, cold, processor time" "$s/rostiva-cold" 2 s
  if [ -s "$s/khal-cold" ]; then
    row "khal, first list (no database), wall" "$s/khal-cold" 1 s
    row "khal, first list, processor time" "$s/khal-cold" 2 s
  fi
  row "rostiva, warm, wall" "$s/rostiva-warm" 1 s
  row "rostiva, warm, processor time" "$s/rostiva-warm" 2 s
  row "khal, warm list, wall" "$s/khal-warm" 1 s
  row "khal, warm list, processor time" "$s/khal-warm" 2 s
  row "rostiva, cold, peak memory (VmHWM)" "$s/rostiva-cold" 3 MB
  row "rostiva, warm, peak memory" "$s/rostiva-warm" 3 MB
  if [ -s "$s/khal-cold" ]; then row "khal, first list, peak memory" "$s/khal-cold" 3 MB; fi
  row "khal, warm list, peak memory" "$s/khal-warm" 3 MB
  row "floor: libical parses every item, one thread" "$s/floor" 2 "s processor time"
  row "floor: list and stat every item, wall" "$s/look" 1 s
  row "floor: list and stat every item, processor" "$s/look" 2 s
  kc=nan
  if [ -s "$s/khal-cold" ]; then kc=$(median "$s/khal-cold" 1); fi
  awk -v rw="$(median "$s/rostiva-warm" 1)" -v kw="$(median "$s/khal-warm" 1)" \
      -v rwc="$(median "$s/rostiva-warm" 2)" -v kwc="$(median "$s/khal-warm" 2)" \
      -v rc="$(median "$s/rostiva-cold" 1)" -v kc="$kc" \
      -v rcc="$(median "$s/rostiva-cold" 2)" -v fl="$(median "$s/floor" 2)" -v lw="$(median "$s/look" 1)" 'BEGIN {
    printf "  medians: warm start, khal / rostiva: wall %.2f, processor time %.2f\n", kw / rw, kwc / rwc
    if (kc != "nan") printf "           first start wall, khal / rostiva %.2f\n", kc / rc
    printf "           rostiva cold over the floor: wall %.2f, processor time %.2f\n", rc / fl, rcc / fl
    printf "           rostiva warm wall over the list-and-stat floor %.2f, above it %.2f s\n", rw / lw, rw - lw }'
done
