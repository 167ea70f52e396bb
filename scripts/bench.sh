#!/usr/bin/env bash
# One benchmark command: builds Release (benchmarks on, tests off), runs every
# benchmark program in build/release/benchmarks with JSON output, and prints
# one table: each library figure beside its floor (the plain OpenGL loop or
# read() doing the same work) and their ratio. Every figure is the fastest
# repetition's real time (the machine may be shared).
#
# Usage: scripts/bench.sh [program ...]   (default: every benchmark program)
# VK_BENCH_REPETITIONS sets the repetitions (default 3); VK_BENCH_KEEP=1 keeps
# the JSON files and the programs' output.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${VK_JOBS:-6}
repetitions=${VK_BENCH_REPETITIONS:-3}

unset DISPLAY WAYLAND_DISPLAY || true

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=OFF -DVK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build/release -j "$jobs"

out=$(mktemp -d)
if [ "${VK_BENCH_KEEP:-0}" = 1 ]; then
  echo "JSON and logs in $out"
else
  trap 'rm -rf "$out"' EXIT
fi

# Flags of the programs that ask for more than the default in their own notes.
extra_flags() {
  case "$1" in
    bench_shader) echo "--benchmark_repetitions=30 --benchmark_min_time=0.05" ;;
    *) echo "--benchmark_repetitions=$repetitions" ;;
  esac
}

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for program in build/release/benchmarks/*; do
    [ -f "$program" ] && [ -x "$program" ] && programs+=("$(basename "$program")")
  done
fi

for name in "${programs[@]}"; do
  program=build/release/benchmarks/$name
  [ -x "$program" ] || { echo "no benchmark program $program"; exit 1; }
  echo "-- $name"
  # shellcheck disable=SC2046
  "$program" $(extra_flags "$name") --benchmark_enable_random_interleaving=true \
    --benchmark_format=json --benchmark_out_format=json --benchmark_out="$out/$name.json" \
    >"$out/$name.log" 2>&1 || { tail -n 40 "$out/$name.log"; echo "$name failed"; exit 1; }
done

python3 - "$out" "${programs[@]}" <<'EOF'
import json, math, os, re, sys

# How each library row finds its floor row, in one place. A rule is
# (program, library row pattern, floor row templates tried in order, using the
# pattern's groups). A program whose rows carry both figures as counters is
# listed under COUNTER_PAIRS instead: (program, library counter, floor
# counter, unit of the counters). Programs without a rule of their own use
# the DEFAULT rules; rows that match no rule are listed without a floor.
RULES = [
    # model_file_benchmark: the reader's parse of the bytes against read() into
    # a kept buffer; the whole load against read() into a new buffer, as a
    # loader that keeps what it reads must.
    ("model_file_benchmark", r"^Parse(/.*)?$", [r"PlainRead\1"]),
    ("model_file_benchmark", r"^Load(/.*)?$", [r"PlainReadNewBuffer\1"]),
    # bench_shader: Shader::Use and a lit mesh's uniforms against the same GL calls.
    ("bench_shader", r"^BM_ShaderUse(/.*)?$", [r"BM_PlainGL\1"]),
    # startup_benchmark: OpenWindow in host-context mode with the built-in assets.
    ("startup_benchmark", r"^OpenWindow/host_context_with_builtin_assets(.*)$", [r"OpenWindow/plain_gl_floor\1"]),
    # scene_benchmark: Frame/library/<args> against Frame/plain_gl/<args>; the
    # shadow pass (with or without its fit and blur) against the one plain
    # instanced pass; Visibility has no floor.
    ("scene_benchmark", r"^([^/]+)/library(/.*)?$", [r"\1/plain_gl\2", r"\1/plain_gl_instanced", r"\1/plain_gl"]),
    # scene_build_benchmark: building a scene against allocating the same
    # nodes (or read() of the same scene file).
    ("scene_build_benchmark", r"^([^/]+)/library(/.*)?$", [r"\1/floor\2"]),
]
# Rows whose growth with the input is printed after the table: (program, row
# pattern of the larger input, row template of the smaller one). A linear
# build grows by the ratio of the inputs.
GROWTH = [
    ("scene_build_benchmark", r"^([^/]+/library)/count:100000$", r"\1/count:10000"),
]
DEFAULT = [(r"^(.*)library(.*)$", [r"\1plain_gl\2", r"\1plain\2", r"\1floor\2"])]
# text_benchmark: each frame row carries the library's and the plain loop's
# milliseconds per frame.
COUNTER_PAIRS = [("text_benchmark", "library_ms", "plain_ms", "ms")]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

META = {"iterations", "repetitions", "repetition_index", "threads", "family_index", "per_family_instance_index"}

def fastest(rows):
    """One row per name: the fastest repetition; each counter its own minimum."""
    best = {}
    for row in rows:
        if row.get("run_type") == "aggregate":
            continue
        name = row.get("run_name", row["name"])
        keep = best.setdefault(name, dict(row))
        for key, value in row.items():
            if isinstance(value, (int, float)) and not isinstance(value, bool) and key not in META:
                keep[key] = min(keep.get(key, value), value)
    return best

def short(name):
    """A row name without the run settings that Google Benchmark appends."""
    return re.sub(r"/(iterations:\d+|repeats:\d+|real_time|manual_time|min_time:[\d.]+)", "", name) if name else name

def show(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns

table = []
growth = []
for program in sys.argv[2:]:
    path = os.path.join(sys.argv[1], program + ".json")
    with open(path) as f:
        rows = fastest(json.load(f).get("benchmarks", []))
    # In the order the program declares its benchmarks.
    order = lambda name: (rows[name].get("family_index", 0), rows[name].get("per_family_instance_index", 0))
    rows = {name: rows[name] for name in sorted(rows, key=order)}
    times = {name: row["real_time"] * TO_NS[row.get("time_unit", "ns")] for name, row in rows.items()}
    counters = [c for c in COUNTER_PAIRS if c[0] == program]
    if counters:
        _, lib, floor, unit = counters[0]
        for name, row in rows.items():
            if lib in row and floor in row:
                a, b = row[lib] * TO_NS[unit], row[floor] * TO_NS[unit]
                table.append((program, short(name), show(a), "same row: " + floor, show(b), a / b if b else None))
        continue
    rules = [(p, t) for prog, p, t in RULES if prog == program] or DEFAULT
    used = set()
    paired = []
    # Rules see the names without the run settings, so a floor row is found
    # whatever settings either side runs with.
    by_short = {short(n): n for n in rows}
    for name in rows:
        for pattern, templates in rules:
            m = re.match(pattern, short(name))
            if not m:
                continue
            floor = next((by_short[f] for f in (m.expand(t) for t in templates)
                          if f in by_short and by_short[f] != name), None)
            paired.append((name, floor))
            used.add(name)
            if floor:
                used.add(floor)
            break
    for name in rows:
        if name not in used:
            paired.append((name, None))
    for name, floor in paired:
        a = times[name]
        b = times[floor] if floor else None
        table.append((program, short(name), show(a), short(floor) or "-", show(b) if b else "-", a / b if b else None))
    by_short = {short(n): n for n in rows}
    for prog, pattern, template in GROWTH:
        if prog != program:
            continue
        for name in rows:
            m = re.match(pattern, short(name))
            small = by_short.get(m.expand(template)) if m else None
            if small:
                growth.append((short(name), short(small), times[name] / times[small]))

headers = ("program", "benchmark", "library", "floor row", "floor", "ratio")
cells = [headers] + [(p, n, a, fn, b, "%.2f" % r if r is not None else "-") for p, n, a, fn, b, r in table]
widths = [max(len(row[i]) for row in cells) for i in range(len(headers))]
for i, row in enumerate(cells):
    print("  ".join(cell.ljust(widths[j]) if j < 5 else cell.rjust(widths[j]) for j, cell in enumerate(row)).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths))
if growth:
    print()
    print("growth (larger input's time over the smaller one's):")
    for large, small, ratio in growth:
        print("  %s / %s = %.1f" % (large, small, ratio))
EOF
