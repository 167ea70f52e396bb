#!/usr/bin/env bash
# One benchmark command: builds Release (benchmarks on, tests off), runs every
# benchmark program in build/release/benchmarks with JSON output, and prints
# one table: each library figure beside its floor (the plain OpenGL loop or
# read() doing the same work) and their ratio; a row with a second floor gets
# a second line. Every figure is the fastest repetition's real time (the
# machine may be shared).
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
    # peer_scene_benchmark: the peers' lit cube scene against the plain frame
    # of the same design and picture.
    ("peer_scene_benchmark", r"^PeerScene/library(/.*)$", [r"PeerScene/plain_gl_same_design\1"]),
]
# Rows whose growth with the input is printed after the table: (program, row
# pattern of the larger input, row template of the smaller one). A linear
# build grows by the ratio of the inputs.
GROWTH = [
    ("scene_build_benchmark", r"^([^/]+/library)/count:100000$", r"\1/count:10000"),
]
DEFAULT = [(r"^(.*)library(.*)$", [r"\1plain_gl\2", r"\1plain\2", r"\1floor\2"])]
# Second floors, each printed on a line of its own under the row's first one:
# (program, library row pattern, floor row template). On these lines the last
# column is the main thread's CPU time of the library row minus the floor
# row's, over the library row's "visible" counter (each row's fastest CPU
# time).
# scene_benchmark: the frame against the plain loop that draws the library's
# own picture with its own programs and passes.
SECOND_FLOORS = [
    ("scene_benchmark", r"^Frame/library(/.*)$", r"Frame/plain_gl_same_shading\1"),
    # The whole shadow step against the same casters and blur passes.
    ("scene_benchmark", r"^ShadowPass/library/with_fit_and_blur:1$", r"ShadowPass/plain_gl_same_shading"),
    # peer_scene_benchmark: against one lit draw per cube into the back buffer.
    ("peer_scene_benchmark", r"^PeerScene/library(/.*)$", r"PeerScene/plain_gl_one_pass\1"),
]
# Rows that are their own measurement of the CPU per visible mesh, printed
# after the table with the median and range over the repetitions of their
# counters: (program, row pattern, per-mesh counter, other counters shown).
CPU_ROWS = [
    ("scene_benchmark", r"^FrameCPU/", "cpu_per_visible_us", ["library_cpu_ms", "same_shading_cpu_ms"]),
]
# Counters that show a floor draws the library's picture, printed after the
# table: (program, row pattern, counters).
# scene_benchmark: the set-up's comparison of each case's same-shading frame
# with a library frame (largest back-buffer channel difference in levels, of
# the shadow map's moments, and the cube and lit pixels compared).
PICTURE_CHECKS = [
    ("scene_benchmark", r"^Frame/plain_gl_same_shading/.*/finish:1$",
     ["picture_difference", "moments_difference", "cube_pixels", "lit_pixels"]),
    ("peer_scene_benchmark", r"^PeerScene/plain_gl_same_design/",
     ["picture_difference", "lit_pixels", "visible", "light_draws"]),
]
# Floor over floor, printed after the table: what a way of drawing the frame
# costs in plain GL against another (program, what, row pattern, template of
# the row it is divided by).
# peer_scene_benchmark: this renderer's frame design against one lit draw per
# cube straight into the back buffer.
DESIGN_RATIOS = [
    ("peer_scene_benchmark", "two draws per lit cube, hdr target and tone map, over one lit draw per cube",
     r"^PeerScene/plain_gl_same_design(/.*)$", r"PeerScene/plain_gl_one_pass\1"),
]
# Differences of floor rows, printed after the table: the plain GL cost of
# one pass (program, what, row, rows subtracted from it).
PASSES = [
    ("scene_benchmark", "point light's pass (one additive draw per lit mesh)",
     "Frame/plain_gl_same_shading/case:1/finish:1", ["Frame/plain_gl_same_shading/case:0/finish:1"]),
    ("scene_benchmark", "sun's shadow step and light pass",
     "Frame/plain_gl_same_shading/case:2/finish:1", ["Frame/plain_gl_same_shading/case:0/finish:1"]),
    ("scene_benchmark", "sun's shadow step alone (casters, two blurs)", "ShadowPass/plain_gl_same_shading", []),
    ("scene_benchmark", "sun's light pass (frame less the shadow step)", "Frame/plain_gl_same_shading/case:2/finish:1",
     ["Frame/plain_gl_same_shading/case:0/finish:1", "ShadowPass/plain_gl_same_shading"]),
    ("scene_benchmark", "tone map pass alone", "ToneMapPass/plain_gl_same_shading", []),
]
# text_benchmark: each frame row carries the library's and the plain loop's
# milliseconds per frame.
COUNTER_PAIRS = [("text_benchmark", "library_ms", "plain_ms", "ms")]

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

META = {"iterations", "repetitions", "repetition_index", "threads", "family_index", "per_family_instance_index"}

# Rows a program skipped (Google Benchmark's SkipWithError), with the reason:
# they have no time, and a skipped floor leaves its library row without one.
skipped = {}

def fastest(rows):
    """One row per name: the fastest repetition; each counter its own minimum."""
    best = {}
    for row in rows:
        if row.get("run_type") == "aggregate":
            continue
        name = row.get("run_name", row["name"])
        if row.get("error_occurred"):
            skipped[short(name)] = row.get("error_message", "")
            continue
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

def median(values):
    values = sorted(values)
    n = len(values)
    return (values[n // 2] if n % 2 else 0.5 * (values[n // 2 - 1] + values[n // 2])) if n else 0.0

table = []
growth = []
cpu_lines = []
pass_lines = []
check_lines = []
design_lines = []
for program in sys.argv[2:]:
    path = os.path.join(sys.argv[1], program + ".json")
    with open(path) as f:
        raw = json.load(f).get("benchmarks", [])
    rows = fastest(raw)
    # In the order the program declares its benchmarks.
    order = lambda name: (rows[name].get("family_index", 0), rows[name].get("per_family_instance_index", 0))
    rows = {name: rows[name] for name in sorted(rows, key=order)}
    # Rows measured on their own terms come out of the table.
    for prog, pattern, per_mesh, others in CPU_ROWS:
        if prog != program:
            continue
        for name in [n for n in rows if re.match(pattern, short(n))]:
            reps = [r for r in raw if r.get("run_type") != "aggregate" and r.get("run_name", r["name"]) == name]
            if not reps or per_mesh not in reps[0]:
                rows.pop(name)
                continue
            values = [r[per_mesh] for r in reps]
            shown = ["%s %.2f" % (k, median([r[k] for r in reps])) for k in others if k in reps[0]]
            cpu_lines.append("  %s: %s median %.3f (%.3f to %.3f over %d), %s" % (
                short(name), per_mesh, median(values), min(values), max(values), len(values), ", ".join(shown)))
            rows.pop(name)
    times = {name: row["real_time"] * TO_NS[row.get("time_unit", "ns")] for name, row in rows.items()}
    counters = [c for c in COUNTER_PAIRS if c[0] == program]
    if counters:
        _, lib, floor, unit = counters[0]
        for name, row in rows.items():
            if lib in row and floor in row:
                a, b = row[lib] * TO_NS[unit], row[floor] * TO_NS[unit]
                table.append((program, short(name), show(a), "same row: " + floor, show(b), a / b if b else None, ""))
        continue
    rules = [(p, t) for prog, p, t in RULES if prog == program] or DEFAULT
    seconds = [(p, t) for prog, p, t in SECOND_FLOORS if prog == program]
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
        for pattern, template in seconds:
            m = re.match(pattern, short(name))
            if m and m.expand(template) in by_short:
                used.add(by_short[m.expand(template)])
    for name in rows:
        if name not in used:
            paired.append((name, None))
    cpu = {name: row["cpu_time"] * TO_NS[row.get("time_unit", "ns")] for name, row in rows.items() if "cpu_time" in row}
    for name, floor in paired:
        a = times[name]
        b = times[floor] if floor else None
        table.append((program, short(name), show(a), short(floor) or "-", show(b) if b else "-", a / b if b else None, ""))
        for pattern, template in seconds:
            m = re.match(pattern, short(name))
            second = by_short.get(m.expand(template)) if m else None
            if not second:
                continue
            b = times[second]
            visible = rows[name].get("visible")
            per_mesh = ""
            if visible and name in cpu and second in cpu:
                per_mesh = show((cpu[name] - cpu[second]) / visible) if cpu[name] >= cpu[second] else \
                    "-" + show((cpu[second] - cpu[name]) / visible)
            table.append((program, short(name), show(a), short(second), show(b), a / b if b else None, per_mesh))
    for prog, pattern, keys in PICTURE_CHECKS:
        if prog != program:
            continue
        for name, row in rows.items():
            if re.match(pattern, short(name)) and all(k in row for k in keys):
                check_lines.append("  %s: %s" % (short(name), ", ".join("%s %g" % (k, row[k]) for k in keys)))
    for prog, what, row, minus in PASSES:
        if prog != program or row not in by_short or any(m not in by_short for m in minus):
            continue
        a = times[by_short[row]] - sum(times[by_short[m]] for m in minus)
        pass_lines.append("  %s: %s%s (%s)" % (what, "-" if a < 0 else "", show(abs(a)),
                                              " minus ".join([row] + minus)))
    for prog, what, pattern, template in DESIGN_RATIOS:
        if prog != program:
            continue
        for name in rows:
            m = re.match(pattern, short(name))
            other = by_short.get(m.expand(template)) if m else None
            if other:
                design_lines.append("  %s at %s: %.2f (%s over %s)" % (
                    what, m.group(1).strip("/"), times[name] / times[other], short(name), short(other)))
    by_short = {short(n): n for n in rows}
    for prog, pattern, template in GROWTH:
        if prog != program:
            continue
        for name in rows:
            m = re.match(pattern, short(name))
            small = by_short.get(m.expand(template)) if m else None
            if small:
                growth.append((short(name), short(small), times[name] / times[small]))

headers = ("program", "benchmark", "library", "floor row", "floor", "ratio", "cpu/visible")
cells = [headers] + [(p, n, a, fn, b, "%.2f" % r if r is not None else "-", c) for p, n, a, fn, b, r, c in table]
if not any(row[6] for row in cells[1:]):
    cells = [row[:6] for row in cells]
widths = [max(len(row[i]) for row in cells) for i in range(len(cells[0]))]
for i, row in enumerate(cells):
    print("  ".join(cell.ljust(widths[j]) if j < 5 else cell.rjust(widths[j]) for j, cell in enumerate(row)).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths))
if cpu_lines:
    print()
    print("main-thread CPU per visible mesh, library frame minus same-shading frame run in turn:")
    for line in cpu_lines:
        print(line)
if check_lines:
    print()
    print("picture checks of the floors that draw the library's picture:")
    for line in check_lines:
        print(line)
if pass_lines:
    print()
    print("plain GL cost of single passes (fastest repetitions' real time):")
    for line in pass_lines:
        print(line)
if design_lines:
    print()
    print("plain GL frame designs against each other (fastest repetitions' real time):")
    for line in design_lines:
        print(line)
if skipped:
    print()
    print("skipped rows (not timed):")
    for name, reason in sorted(skipped.items()):
        print("  %s: %s" % (name, reason))
if growth:
    print()
    print("growth (larger input's time over the smaller one's):")
    for large, small, ratio in growth:
        print("  %s / %s = %.1f" % (large, small, ratio))
EOF
