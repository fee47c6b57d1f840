#!/bin/bash
# `pmx-velmora-export export --all` with --jobs 1 and with the default number of jobs (one per
# processor), beside a warm `cp -r` of the same database folder, interleaved round by round so
# that each figure has its baseline from the same run. Wall, user and system time and peak memory
# (maximum resident set size) come from /usr/bin/time.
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

measure() {  # label command...: one line "label wall user sys maxrss_MiB"
  local label=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$scratch/time" "$@" >/dev/null 2>"$scratch/stderr" || {
    echo "$label failed:" >&2
    cat "$scratch/stderr" >&2
    exit 1
  }
  read -r wall user sys rss <"$scratch/time"
  printf '%-14s %8s %8s %8s %8d\n' "$label" "$wall" "$user" "$sys" $((rss / 1024))
}

cp -r "$db" "$scratch/warm" && rm -rf "$scratch/warm"  # the folder in the page cache
printf '%-14s %8s %8s %8s %8s\n' what wall_s user_s sys_s peak_MiB
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$scratch/copy"
  measure "cp -r" cp -r "$db" "$scratch/copy"
  rm -rf "$scratch/copy" "$scratch/out1" && mkdir "$scratch/out1"
  measure "jobs 1" "$exporter" export --all --db "$db" --out "$scratch/out1" --jobs 1
  rm -rf "$scratch/outN" && mkdir "$scratch/outN"
  measure "jobs default" "$exporter" export --all --db "$db" --out "$scratch/outN"
  diff -r -q "$scratch/out1" "$scratch/outN" >/dev/null || {
    echo "the two exports differ" >&2
    exit 1
  }
done
