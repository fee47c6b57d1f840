#!/bin/bash
# `pmx-velmora-export export --all` with --jobs 1 and with the default number of jobs (one per
# processor), each under a '.' (LC_ALL=C.UTF-8) and a ',' (LC_ALL=de_DE.UTF-8) regional decimal
# separator, beside a warm `cp -r` of the same database folder, interleaved round by round so
# that each figure has its baseline from the same run. Wall, user and system time and peak memory
# (maximum resident set size) come from /usr/bin/time; the error log's size after each run is
# shown too (a ',' separator makes one report per number, counted in the log, not written anew).
#
#   bench/export/export_all.sh EXPORTER DATABASE_FOLDER [ROUNDS]
#
# The database of the export benchmark (bench/export/export_bench, written on its first run into
# $TMPDIR/pmx_export_bench/db5000) is the usual one. Exports go to a scratch folder beside it.
set -euo pipefail
exporter=${1:?usage: export_all.sh EXPORTER DATABASE_FOLDER [ROUNDS]}
db=${2:?usage: export_all.sh EXPORTER DATABASE_FOLDER [ROUNDS]}
rounds=${3:-3}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pmx_export_all.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export XDG_DATA_HOME="$scratch/log" LC_ALL=C.UTF-8
locale -a | grep -qi '^de_DE\.utf8$' || {
  echo "the locale de_DE.UTF-8 is not installed (scripts/setup.sh makes it)" >&2
  exit 1
}

measure() {  # label command...: one line "label wall user sys maxrss_MiB log_KiB"
  local label=$1
  shift
  rm -rf "$scratch/log"
  /usr/bin/time -f "%e %U %S %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/stderr"
  local status=$?
  if ((status != 0)); then
    echo "$label failed ($status):" >&2
    cat "$scratch/stderr" >&2
    exit 1
  fi
  read -r wall user sys rss <"$scratch/time"
  local log=0
  [[ -f "$scratch/log/pmx/errlog.txt" ]] && log=$(($(stat -c %s "$scratch/log/pmx/errlog.txt") / 1024))
  printf '%-18s %8s %8s %8s %8d %8d\n' "$label" "$wall" "$user" "$sys" $((rss / 1024)) "$log"
}

cp -r "$db" "$scratch/warm" && rm -rf "$scratch/warm"  # the folder in the page cache
printf '%-18s %8s %8s %8s %8s %8s\n' what wall_s user_s sys_s peak_MiB log_KiB
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$scratch/copy"
  set +e
  measure "cp -r" cp -r "$db" "$scratch/copy"
  rm -rf "$scratch/copy"
  for jobs in 1 default; do
    option=()
    [[ $jobs == 1 ]] && option=(--jobs 1)
    for loc in C.UTF-8 de_DE.UTF-8; do
      out="$scratch/out-$jobs-$loc"
      rm -rf "$out" && mkdir "$out"
      LC_ALL=$loc measure "${loc%%.*} jobs $jobs" "$exporter" export --all --db "$db" --out "$out" "${option[@]}"
    done
  done
  set -e
  for loc in C.UTF-8 de_DE.UTF-8; do
    diff -r -q "$scratch/out-1-$loc" "$scratch/out-default-$loc" >/dev/null || {
      echo "the exports with one and with the default number of jobs differ under $loc" >&2
      exit 1
    }
  done
done
