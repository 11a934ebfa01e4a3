#!/usr/bin/env python3
"""Turns the benchmark's JSON output into docs/performance.md and a plot.

Usage: report.py RESULTS.json PERFORMANCE.md PLOT.svg [BATCHES.json]

BATCHES.json, from bench/batches.py, adds the section on batches.

Times are CPU time per call; with repetitions the median is used. Ratios are
engine time / reference time, so 0.1 means ten times faster.
"""

import json
import math
import os
import sys

OPS = [
    ("train_absorbed", "TrainNet, absorbed input"),
    ("train_grown", "TrainNet, input that grows a neuron"),
    ("predict", "GetPredict"),
    ("shrink", "Shrink"),
]
SIZES = [100, 1000, 10000, 100000]
INPUTS = [2, 16, 100]
COLOURS = {2: "#1b9e77", 16: "#d95f02", 100: "#7570b3"}
UNIT = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}

# (operation, neurons, inputs, the largest engine / reference ratio allowed)
TARGETS = [
    ("train_absorbed", 10000, 16, 0.1),
    ("train_grown", 10000, 16, 0.1),
    ("predict", 10000, 16, 0.125),
    ("shrink", 10000, 16, 0.1),
]
# The library's exp of a block against the platform's scalar exp: at most this
# share of its time.
EXP_TARGET = 0.25


def load(path):
    """Maps (op, impl, n, d) and ("lookup", impl, nets) to microseconds."""
    with open(path) as f:
        data = json.load(f)
    times, medians = {}, {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        aggregate = b.get("aggregate_name")
        if aggregate not in (None, "median"):
            continue
        name = b.get("run_name", b["name"])
        # Benchmarks of several threads are timed by the wall clock.
        wall = name.endswith("/real_time")
        name = name.removesuffix("/real_time")
        key = tuple(int(p) if p.isdigit() else p for p in name.split("/"))
        value = b["real_time" if wall else "cpu_time"] * UNIT[b["time_unit"]]
        (medians if aggregate else times)[key] = value
    times.update(medians)
    return data["context"], times


def ratio(times, op, n, d):
    engine = times.get((op, "engine", n, d))
    reference = times.get((op, "reference", n, d))
    if engine is None or reference is None:
        return None
    return engine / reference


def cell(r):
    return "–" if r is None else f"{r:.3f} ({1 / r:.1f}×)"


def microseconds(t):
    if t is None:
        return "–"
    return f"{t:.3g}" if t < 1000 else f"{t:,.0f}"


def targets_table(times):
    lines = [
        "| Target | Limit | Measured | |",
        "|---|---|---|---|",
    ]
    for op, n, d, limit in TARGETS:
        r = ratio(times, op, n, d)
        label = dict(OPS)[op]
        verdict = "–" if r is None else ("met" if r <= limit else "missed")
        lines.append(
            f"| {label}, {n:,} neurons, InputSize {d} | ≤ {limit} "
            f"({1 / limit:.0f}×) | {cell(r)} | {verdict} |")
    library = times.get(("exp", "library"))
    platform = times.get(("exp", "platform"))
    if library and platform:
        r = library / platform
        lines.append(
            f"| exp of a block of 1,024 arguments, library / platform's "
            f"scalar exp | ≤ {EXP_TARGET} ({1 / EXP_TARGET:.0f}×) | {cell(r)} "
            f"| {'met' if r <= EXP_TARGET else 'missed'} |")
    one = times.get(("lookup", "engine", 1))
    many = times.get(("lookup", "engine", 10000))
    if one and many:
        r = many / one
        lines.append(
            f"| Key resolution, 10,000 networks / 1 network (engine) | ≈ 1 "
            f"| {r:.2f} | {'met' if r <= 1.5 else 'missed'} |")
    return "\n".join(lines)


def ratio_tables(times):
    out = []
    for op, label in OPS:
        out.append(f"### {label}\n")
        out.append("| Neurons | " + " | ".join(f"InputSize {d}" for d in INPUTS)
                   + " |")
        out.append("|---|" + "---|" * len(INPUTS))
        for n in SIZES:
            row = [cell(ratio(times, op, n, d)) for d in INPUTS]
            out.append(f"| {n:,} | " + " | ".join(row) + " |")
        out.append("")
        out.append("Time per call in µs, engine / reference:\n")
        out.append("| Neurons | " + " | ".join(f"InputSize {d}" for d in INPUTS)
                   + " |")
        out.append("|---|" + "---|" * len(INPUTS))
        for n in SIZES:
            row = [
                microseconds(times.get((op, "engine", n, d))) + " / " +
                microseconds(times.get((op, "reference", n, d)))
                for d in INPUTS
            ]
            out.append(f"| {n:,} | " + " | ".join(row) + " |")
        out.append("")
    return "\n".join(out)


def lookup_table(times):
    lines = ["| Registered networks | Engine (µs) | Reference (µs) |",
             "|---|---|---|"]
    for nets in (1, 10000):
        lines.append(
            f"| {nets:,} | {microseconds(times.get(('lookup', 'engine', nets)))}"
            f" | {microseconds(times.get(('lookup', 'reference', nets)))} |")
    return "\n".join(lines)


def threads_section(context, times):
    one = times.get(("threads", "engine", 1, 100, 16))
    eight = times.get(("threads", "engine", 8, 100, 16))
    if one is None or eight is None:
        return ""
    speedup = one / eight
    cpus = context.get("num_cpus", 0)
    verdict = "met" if speedup >= 5 else "missed"
    if cpus < 8:
        verdict = f"not applicable: {cpus} CPUs"
    return f"""## Many host threads

Eight host threads, each training a network of its own (100 neurons,
InputSize 16, inputs that a neuron absorbs, as in the TrainNet rows above),
against one thread making the same 160,000 calls on the eight networks in
turn (`bench/threads.cpp`); wall-clock time per round. A call costs more
here than in the TrainNet row above: the same networks, grown after other
allocations, are slower on this machine (where their storage falls on cache
lines differs); both rounds use the same eight networks.

| Threads | Time per round (ms) | Speed-up |
|---|---|---|
| 1 | {one / 1000:.1f} | 1.0× |
| 8 | {eight / 1000:.1f} | {speedup:.1f}× |

Target: at least 5× with 8 or more CPUs: {verdict}. Calls on different
networks share nothing but the registry's lock, whose readers are counted on
64 cache lines chosen by key, so they do not slow each other down: on the
16-CPU virtual machine of 2026-12-18 the library without any locks (unsafe
once the registry changes) gave the same speed-up, 5.3× to 5.7× when the
machine was quiet.

The locks cost a single-threaded host little. TrainNet at 100 neurons,
InputSize 16, without the locks and with them, each the fastest of 20 runs
of 5 repetitions taken in turn on one core (2026-12-18): an absorbed input
0.295 µs before, 0.299 µs after (+1.4 %); an input that grows a neuron,
with its DeleteNeuron, 0.329 µs before, 0.350 µs after (+6.4 %, two calls).
Other sessions of the same comparison gave up to +4.4 % and +7.9 %."""


def svg_plot(times):
    """Four panels of time per call against neurons, log-log."""
    pw, ph, ml, mt, gap = 330, 230, 60, 34, 40
    width, height = ml + 2 * (pw + gap), mt + 2 * (ph + gap) + 40
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" '
        f'height="{height}" font-family="sans-serif" font-size="11">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
    ]
    for index, (op, label) in enumerate(OPS):
        x0 = ml + (index % 2) * (pw + gap)
        y0 = mt + (index // 2) * (ph + gap)
        values = [t for (o, *_), t in times.items() if o == op]
        if not values:
            continue
        lo = math.floor(math.log10(min(values)))
        hi = math.ceil(math.log10(max(values)))
        hi = max(hi, lo + 1)

        def px(n):
            return x0 + (math.log10(n) - 2) / 3 * pw

        def py(t):
            return y0 + ph - (math.log10(t) - lo) / (hi - lo) * ph

        parts.append(f'<text x="{x0 + pw / 2}" y="{y0 - 10}" '
                     f'text-anchor="middle" font-weight="bold">{label}</text>')
        parts.append(f'<rect x="{x0}" y="{y0}" width="{pw}" height="{ph}" '
                     f'fill="none" stroke="#999"/>')
        for e in range(lo, hi + 1):
            y = py(10**e)
            parts.append(f'<line x1="{x0}" x2="{x0 + pw}" y1="{y}" y2="{y}" '
                         f'stroke="#eee"/>')
            parts.append(f'<text x="{x0 - 4}" y="{y + 4}" text-anchor="end">'
                         f'10^{e}</text>')
        for n in SIZES:
            parts.append(f'<text x="{px(n)}" y="{y0 + ph + 14}" '
                         f'text-anchor="middle">{n:,}</text>')
        for d in INPUTS:
            for impl, dash in (("engine", ""), ("reference", "5,3")):
                points = [(px(n), py(times[(op, impl, n, d)])) for n in SIZES
                          if (op, impl, n, d) in times]
                if len(points) < 2:
                    continue
                path = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
                parts.append(
                    f'<polyline points="{path}" fill="none" stroke-width="2" '
                    f'stroke="{COLOURS[d]}" stroke-dasharray="{dash}"/>')
    parts.append(f'<text x="14" y="{mt + ph}" transform="rotate(-90 14 '
                 f'{mt + ph})" text-anchor="middle">µs per call</text>')
    legend_y = height - 16
    x = ml
    for d in INPUTS:
        parts.append(f'<line x1="{x}" x2="{x + 24}" y1="{legend_y}" '
                     f'y2="{legend_y}" stroke="{COLOURS[d]}" '
                     f'stroke-width="2"/>')
        parts.append(f'<text x="{x + 28}" y="{legend_y + 4}">InputSize {d}'
                     '</text>')
        x += 110
    parts.append(f'<text x="{x}" y="{legend_y + 4}">solid: engine, dashed: '
                 'reference; x: neurons</text>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def predict_note(times):
    library = times.get(("exp", "library"))
    platform = times.get(("exp", "platform"))
    reference = times.get(("predict", "reference", 10000, 16))
    if library is None or platform is None or reference is None:
        return ""
    per_neuron = reference / 10000 * 1000
    library_ns = library / 1024 * 1000
    platform_ns = platform / 1024 * 1000
    return f"""GetPredict cannot skip an activation that may be non-zero. Each is the
library's correctly rounded `exp`, evaluated for 256 neurons at once: here
{library_ns:.2f} ns per argument, against {platform_ns:.2f} ns for the
platform's scalar `exp`, which the reference calls ({per_neuron:.1f} ns per
neuron in all at InputSize 16). The terms are still added one after the other
in index order, while the next neurons' distances are computed; the distance
loop is that of TrainNet. No hit count changes between the timed calls, so
the library does not recompute the weights there, which the reference does
on every call; a GetPredict after a training step recomputes them as well."""


def phases_note(times):
    parts = [times.get(("phases", p)) for p in ("exponents", "exp", "sum", "output")]
    if None in parts:
        return ""
    exponents, exp, total, output = parts
    return f"""The output's parts on a table of 10,000 neurons over 16 inputs, each
timed alone (`bench/output_phases.cpp`): the exponents {exponents:.1f} µs,
exp of all of them {exp:.1f} µs, their sum in index order {total:.1f} µs;
the whole output, which adds the sum beside the next exponents,
{output:.1f} µs."""


def fp_env_note(times):
    default = times.get(("fp_env", "default"))
    hostile = times.get(("fp_env", "hostile"))
    if default is None or hostile is None:
        return ""
    return f"""Every computing entry point runs in round-to-nearest without
flush-to-zero or denormals-are-zero, whatever the host set: it reads the SSE
control register ({default * 1000:.1f} ns per call when the host's state is
the default one) and, only when the host's differs, sets it and restores it
on return ({hostile * 1000:.1f} ns per call)."""


# (what, Python time, C loop time, the largest Python / C ratio allowed)
BATCH_TARGETS = [
    ("`train_many`, chunks of {chunk:,} rows, against a loop of `TrainNet`",
     "train_many", "train_loop", 1.3),
    ("`predict_many`, 200 × 200 grid, against a loop of `GetPredict`",
     "predict_many", "predict_loop", 1.3),
]


def batches_section(path):
    """The section on the Python batches against C loops of one-row calls."""
    if path is None:
        return ""
    with open(path) as f:
        b = json.load(f)
    c = b["c"]
    rows = []
    for what, python, loop, limit in BATCH_TARGETS:
        r = b[python] / c[loop]
        rows.append(
            f"| {what.format(**b)} | ≤ {limit} | {r:.2f} ({b[python] * 1e3:.1f} ms"
            f" / {c[loop] * 1e3:.1f} ms) | {'met' if r <= limit else 'missed'} |")
    def per_row(t, n):
        return f"{t / n * 1e6:.3f} µs"

    rows_n, cells = b["rows"], b["grid"]
    return f"""
## Batches

`bench/batches.py` (run by `bench/run.sh`) times, in one run and on the same
rows, Python's `train_many` and `predict_many` against a C host calling
`TrainNet` and `GetPredict` row by row (`bench/batch_loops.cpp`), and checks
that both give the same bits. The stream is {rows_n:,} two-dimensional rows
whose centre circles the plane (Overlap 0.5, Threshold 0.6; the network ends
with {b['neurons']} neurons); Python trains in chunks of {b['chunk']:,} rows,
then predicts on a {cells:,}-point grid. Times are wall-clock time for the
whole stream or grid, the fastest of {b['repetitions']} repetitions; each
repetition is a process of its own with a fresh network, and the three ways
take turns (on a shared machine the fastest run is the least disturbed one).

| Target | Limit (Python / C) | Measured | |
|---|---|---|---|
{chr(10).join(rows)}

Time per row:

| | C, one call per row | C, batches | Python, batches |
|---|---|---|---|
| training | {per_row(c['train_loop'], rows_n)} | {per_row(c['train_many'], rows_n)} | {per_row(b['train_many'], rows_n)} |
| prediction | {per_row(c['predict_loop'], cells)} | {per_row(c['predict_many'], cells)} | {per_row(b['predict_many'], cells)} |

A batch resolves its key once, and `GetPredictMany` computes the weights
once where every `GetPredict` recomputes them; Python pays one crossing per
chunk instead of one per row.
"""


def markdown(context, times, plot_name, batches=""):
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        for c in context.get("caches", []))
    return f"""# Performance

The engine against the literal reference implementation in
`tests/reference/` (records of 100 doubles, every scan in index order), both
giving the same bits for every call. Ratios are **engine time / reference
time** (0.1 means ten times faster; the speed-up is in brackets), measured in
one run of `bench/run.sh`, which builds the `bench` preset, runs
`build/bench/bench/kova_bench` and writes this file with
`bench/report.py`. Times are CPU time per call, the median of the
repetitions.

Machine: {context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz
({caches}); run {context.get('date')}. The machine was shared with other
work while it ran, so single cells vary by some tens of percent from run to
run.

## Workload

Each network is grown on the library from uniform random inputs in a cube of
side 10 (Overlap 0.5, Threshold 0.999) until it has exactly the given number of
neurons, then copied record by record into the reference; a prediction from
both must agree to the bit before anything is timed.

- TrainNet, absorbed: an input just beside a centre, so that a neuron wins.
- TrainNet, grown: a fresh input that grows a neuron, followed by
  DeleteNeuron of that last neuron to keep the size (which costs O(InputSize)).
- GetPredict: a fresh uniform random input.
- Shrink: one call. It is quadratic in the neurons, so it is measured up to
  10,000 neurons only (the reference would take minutes per call at 100,000).
- Key resolution: SizeOfNet of the last of 1 or 10,000 registered networks.

## Targets

{targets_table(times)}

{predict_note(times)}

{phases_note(times)}

{fp_env_note(times)}

## Engine time / reference time

{ratio_tables(times)}
### Key resolution

{lookup_table(times)}

{threads_section(context, times)}

## Time per call

![Time per call against neurons]({plot_name})

## Memory

A neuron costs 8 × InputSize bytes for its centre plus 32 bytes (width,
weight, hit count, birth and one scratch double), and the storage grows by
at most 32 spare bytes per neuron held, so at most 8 × InputSize + 64 bytes
per neuron whatever KOVA_MAX_INPUTS is (the reference record takes 832 bytes
at any InputSize). `tests/memory_test.cpp` checks this while networks grow.

## Where the speed comes from

- Centres are stored in groups of four neurons, coordinate-major within a
  group, so one vector load reads one coordinate of four neurons. Squared
  distances are computed across neurons (four groups at once with AVX2, two
  with SSE2), each neuron's sum still taken over k in increasing order from
  0.0; AVX2 is chosen at run time, SSE2 is the baseline.
- The winner search evaluates `exp` only for exponents within 2^-30 of the
  largest (`src/net/training.cpp` proves the margin). From InputSize 32 on
  it also stops summing a block of neurons once none of them can be a
  candidate or the nearest.
- A grown neuron's width reuses the distances of the winner search; Shrink
  measures each pair once and takes one division per neuron.
- The output skips terms that are exactly 0.0 (weight 0.0, or an exponent
  below exp's underflow) while the staged input is finite.
- `exp` is the library's own, correctly rounded, so it can run on a whole
  block of exponents at once without changing a bit: eight lanes with
  AVX-512, four with AVX2 and FMA, four in two registers with SSE2, chosen at
  run time. Most lanes are decided in plain doubles; a block with a lane
  that is not is evaluated again in double-double.
- Keys resolve through a hash map from address to the lowest index.
{batches}"""


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    results, doc, plot = sys.argv[1:4]
    batches = batches_section(sys.argv[4] if len(sys.argv) == 5 else None)
    context, times = load(results)
    with open(plot, "w") as f:
        f.write(svg_plot(times))
    with open(doc, "w") as f:
        f.write(markdown(context, times, os.path.basename(plot), batches))


if __name__ == "__main__":
    main()
