#!/usr/bin/env python3
"""Fills the tables of docs/performance.md from the benchmark's JSON output,
and draws the plot.

Usage: report.py RESULTS.json PERFORMANCE.md PLOT.svg [BATCHES.json]

PERFORMANCE.md is rewritten in place: each table stands between the lines
<!-- begin NAME --> and <!-- end NAME -->, and only what lies between them
is replaced; the prose around them is written by hand. BATCHES.json, from
bench/batches.py, fills the tables of the batches.

Times are CPU time per call; with repetitions the median is used. Ratios are
engine time / reference time, so 0.1 means ten times faster. A value the
results lack shows as "–".
"""

import json
import math
import re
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
MISSING = "–"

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
# Eight threads on eight networks against one thread: at least this speed-up,
# on a machine with at least as many CPUs as threads.
THREADS = 8
THREADS_TARGET = 5
# The exp rows time a block of this many arguments.
EXP_BLOCK = 1024
# The reference's GetPredict row that the exp rows are set beside.
REFERENCE_PREDICT = ("predict", "reference", 10000, 16)


# The spatial index (bench/index_vs_scan.cpp): each case's calls, left to the
# library ("auto") and forced on, against the index off, with the least
# speed-up each must show (auto time / off time at most 1 / target).
INDEX_CASES = [
    ("d2_uniform_100000", "InputSize 2, 100,000 neurons, uniform",
     [10, 10, 4, 6, 40]),
    ("d2_clustered_100000", "InputSize 2, 100,000 neurons, clustered",
     [15, 15, 4, 6, 40]),
    ("d4_clustered_100000", "InputSize 4, 100,000 neurons, clustered",
     [5, 5, 1.5, 2, 10]),
    ("d16_uniform_10000", "InputSize 16, 10,000 neurons, uniform",
     [0.95, 0.95, 0.95, 0.95, 0.95]),
]
INDEX_OPS = [
    ("train_absorbed", "absorbed TrainNet"),
    ("train_grown", "grown TrainNet"),
    ("predict", "GetPredict"),
    ("predict_shrunk", "GetPredict after Shrink"),
    ("shrink", "Shrink"),
]
# The log output through the index, which has no targets of its own.
INDEX_LOG_OPS = [
    ("log_predict", "GetLogPredict"),
    ("log_predict_shrunk", "GetLogPredict after Shrink"),
]
# Per-call time at 100,000 neurons over that at 10,000 (InputSize 2,
# uniform, the library choosing): at most this.
INDEX_SCALING = {"train_absorbed": 2.5, "train_grown": 2.5,
                 "predict_shrunk": 4}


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


def table(header, rows):
    """A Markdown table: a header row of names, then rows of cells."""
    def line(cells):
        return "|" + "|".join(f" {c} " if c else " " for c in cells) + "|"

    return "\n".join([line(header), "|---" * len(header) + "|"] +
                     [line(row) for row in rows])


def ratio(times, op, n, d):
    engine = times.get((op, "engine", n, d))
    reference = times.get((op, "reference", n, d))
    if engine is None or reference is None:
        return None
    return engine / reference


def quotient(a, b):
    return None if a is None or b is None else a / b


def cell(r):
    return MISSING if r is None else f"{r:.3f} ({1 / r:.1f}×)"


def verdict(met):
    return MISSING if met is None else ("met" if met else "missed")


def microseconds(t):
    if t is None:
        return MISSING
    return f"{t:.3g}" if t < 1000 else f"{t:,.0f}"


def fixed(t, digits, scale=1.0):
    return MISSING if t is None else f"{t * scale:.{digits}f}"


def machine_table(context):
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        for c in context.get("caches", []))
    return table(["CPUs", "MHz", "Caches", "Run"],
                 [[str(context.get("num_cpus", MISSING)),
                   str(context.get("mhz_per_cpu", MISSING)), caches or MISSING,
                   context.get("date", MISSING)]])


def threads_speedup(times):
    one = times.get(("threads", "engine", 1, 100, 16))
    many = times.get(("threads", "engine", THREADS, 100, 16))
    return one, many, quotient(one, many)


def targets_table(context, times):
    rows = []
    for op, n, d, limit in TARGETS:
        r = ratio(times, op, n, d)
        rows.append([f"{dict(OPS)[op]}, {n:,} neurons, InputSize {d}",
                     f"≤ {limit} ({1 / limit:.0f}×)", cell(r),
                     verdict(None if r is None else r <= limit)])
    r = quotient(times.get(("exp", "library")), times.get(("exp", "platform")))
    rows.append([f"exp of a block of {EXP_BLOCK:,} arguments, library / "
                 "platform's scalar exp",
                 f"≤ {EXP_TARGET} ({1 / EXP_TARGET:.0f}×)", cell(r),
                 verdict(None if r is None else r <= EXP_TARGET)])
    r = quotient(times.get(("lookup", "engine", 10000)),
                 times.get(("lookup", "engine", 1)))
    rows.append(["Key resolution, 10,000 networks / 1 network (engine)", "≈ 1",
                 fixed(r, 2), verdict(None if r is None else r <= 1.5)])
    _, _, speedup = threads_speedup(times)
    cpus = context.get("num_cpus", 0)
    met = None if speedup is None else speedup >= THREADS_TARGET
    rows.append([f"{THREADS} threads on {THREADS} networks / 1 thread making "
                 "their calls", f"≥ {THREADS_TARGET}× with {THREADS} or more "
                 "CPUs", MISSING if speedup is None else f"{speedup:.1f}×",
                 f"not applicable: {cpus} CPUs" if cpus < THREADS
                 else verdict(met)])
    return table(["Target", "Limit", "Measured", ""], rows)


def ratio_table(times, op):
    return table(["Neurons"] + [f"InputSize {d}" for d in INPUTS],
                 [[f"{n:,}"] + [cell(ratio(times, op, n, d)) for d in INPUTS]
                  for n in SIZES])


def times_table(times, op):
    return table(["Neurons"] + [f"InputSize {d}" for d in INPUTS],
                 [[f"{n:,}"] + [
                     microseconds(times.get((op, "engine", n, d))) + " / " +
                     microseconds(times.get((op, "reference", n, d)))
                     for d in INPUTS] for n in SIZES])


def lookup_table(times):
    return table(["Registered networks", "Engine (µs)", "Reference (µs)"],
                 [[f"{nets:,}",
                   microseconds(times.get(("lookup", "engine", nets))),
                   microseconds(times.get(("lookup", "reference", nets)))]
                  for nets in (1, 10000)])


def exp_table(times):
    n = REFERENCE_PREDICT[2]
    per_neuron = times.get(REFERENCE_PREDICT)
    return table(["", "ns per argument"], [
        ["the library's exp of a block",
         fixed(times.get(("exp", "library")), 2, 1000 / EXP_BLOCK)],
        ["the platform's scalar exp",
         fixed(times.get(("exp", "platform")), 2, 1000 / EXP_BLOCK)],
        [f"the reference's GetPredict, all of it, per neuron ({n:,} neurons, "
         f"InputSize {REFERENCE_PREDICT[3]})", fixed(per_neuron, 1, 1000 / n)],
    ])


def phases_table(times):
    return table(["Part of the output", "µs"], [
        [what, fixed(times.get(("phases", part)), 1)] for part, what in (
            ("exponents", "the exponents"),
            ("exp", "exp of all of them"),
            ("sum", "their sum in index order"),
            ("output", "the whole output"),
        )])


def fp_env_table(times):
    return table(["Host's SSE state", "ns per call"], [
        ["the default one", fixed(times.get(("fp_env", "default")), 1, 1000)],
        ["another one", fixed(times.get(("fp_env", "hostile")), 1, 1000)],
    ])


# bench/log_output.cpp: the rows of each batch call, and the ratio allowed.
LOG_ROWS = 64
LOG_TARGET = 1.3


def log_output_table(times):
    """GetLogPredict against GetPredict, and the batches per row."""
    rows = []
    for n in (100, 10000):
        for d in (2, 16):
            for plain, log, what, per in (
                    ("predict", "log_predict", "one call", 1),
                    ("predict_many", "log_predict_many", "per row of a batch",
                     LOG_ROWS)):
                a = times.get(("log_output", plain, n, d))
                b = times.get(("log_output", log, n, d))
                r = quotient(b, a)
                rows.append([f"{n:,} neurons, InputSize {d}, {what}",
                             fixed(a, 3, 1 / per), fixed(b, 3, 1 / per),
                             fixed(r, 2),
                             verdict(None if r is None else r <= LOG_TARGET)])
    return table(["", "plain µs", "log µs", f"log / plain (≤ {LOG_TARGET})",
                  ""], rows)


def threads_table(times):
    one, many, speedup = threads_speedup(times)
    return table(["Threads", "Time per round (ms)", "Speed-up"], [
        ["1", fixed(one, 1, 1e-3), "1.0×"],
        [str(THREADS), fixed(many, 1, 1e-3),
         MISSING if speedup is None else f"{speedup:.1f}×"],
    ])


# (what, Python time, C loop time, the largest Python / C ratio allowed)
BATCH_TARGETS = [
    ("`train_many`, chunks of {chunk:,} rows, against a loop of `TrainNet`",
     "train_many", "train_loop", 1.3),
    ("`predict_many`, {side} × {side} grid, against a loop of `GetPredict`",
     "predict_many", "predict_loop", 1.3),
]


def batch_run_table(b):
    return table(["Rows", "Neurons at the end", "Chunk", "Grid points",
                  "Repetitions"],
                 [[f"{b['rows']:,}", str(b["neurons"]), f"{b['chunk']:,}",
                   f"{b['grid']:,}", str(b["repetitions"])]])


def batch_targets_table(b):
    rows = []
    side = math.isqrt(b["grid"])
    for what, python, loop, limit in BATCH_TARGETS:
        r = b[python] / b["c"][loop]
        rows.append([what.format(side=side, **b), f"≤ {limit}",
                     f"{r:.2f} ({b[python] * 1e3:.1f} ms / "
                     f"{b['c'][loop] * 1e3:.1f} ms)", verdict(r <= limit)])
    return table(["Target", "Limit (Python / C)", "Measured", ""], rows)


def batch_rows_table(b):
    c = b["c"]

    def per_row(t, n):
        return f"{t / n * 1e6:.3f} µs"

    return table(["", "C, one call per row", "C, batches", "Python, batches"], [
        ["training", per_row(c["train_loop"], b["rows"]),
         per_row(c["train_many"], b["rows"]),
         per_row(b["train_many"], b["rows"])],
        ["prediction", per_row(c["predict_loop"], b["grid"]),
         per_row(c["predict_many"], b["grid"]),
         per_row(b["predict_many"], b["grid"])],
    ])


def index_cell(times, case, op, mode, target):
    r = quotient(times.get(("index", case, op, mode)),
                 times.get(("index", case, op, "off")))
    if r is None:
        return MISSING
    mark = "" if target is None else (" met" if 1 / r >= target else " missed")
    return f"{1 / r:.1f}×{mark}"


def index_table(times, mode, with_targets):
    rows = []
    for case, label, targets in INDEX_CASES:
        rows.append([label] + [
            index_cell(times, case, op, mode,
                       target if with_targets else None)
            for (op, _), target in zip(INDEX_OPS, targets)])
    scaling = ["InputSize 2, uniform: time at 100,000 over 10,000 neurons"]
    for op, _ in INDEX_OPS:
        limit = INDEX_SCALING.get(op)
        r = quotient(times.get(("index", "d2_uniform_100000", op, mode)),
                     times.get(("index", "d2_uniform_10000", op, mode)))
        if limit is None or r is None:
            scaling.append(MISSING if limit is not None else "")
        else:
            scaling.append(f"{r:.2f}" + (
                (" met" if r <= limit else " missed") if with_targets
                else ""))
    rows.append(scaling)
    return table(["Case"] + [label for _, label in INDEX_OPS], rows)


def index_times_table(times):
    rows = []
    for case, label, _ in INDEX_CASES + [("d2_uniform_10000",
                                          "InputSize 2, 10,000 neurons, "
                                          "uniform", None)]:
        rows.append([label] + [" / ".join(
            microseconds(times.get(("index", case, op, mode)))
            for mode in ("auto", "on", "off")) for op, _ in INDEX_OPS])
    return table(["Case"] + [label for _, label in INDEX_OPS], rows)


def index_log_table(times):
    """The log output: the library choosing against the index off, and both
    times."""
    rows = []
    for case, label, _ in INDEX_CASES:
        cells = []
        for op, _ in INDEX_LOG_OPS:
            auto, off = (microseconds(times.get(("index", case, op, mode)))
                         for mode in ("auto", "off"))
            cells.append(f"{index_cell(times, case, op, 'auto', None)} "
                         f"({auto} / {off} µs)")
        rows.append([label] + cells)
    return table(["Case"] + [label for _, label in INDEX_LOG_OPS], rows)


def tables(context, times, batches):
    """Every table of the document by its marker's name."""
    made = {
        "machine": machine_table(context),
        "targets": targets_table(context, times),
        "exp": exp_table(times),
        "phases": phases_table(times),
        "fp-env": fp_env_table(times),
        "lookup": lookup_table(times),
        "threads": threads_table(times),
        "index": index_table(times, "auto", True),
        "index-on": index_table(times, "on", False),
        "index-times": index_times_table(times),
        "index-log": index_log_table(times),
        "log-output": log_output_table(times),
    }
    for op, _ in OPS:
        made[f"ratios {op}"] = ratio_table(times, op)
        made[f"times {op}"] = times_table(times, op)
    if batches is not None:
        made["batch-run"] = batch_run_table(batches)
        made["batch-targets"] = batch_targets_table(batches)
        made["batch-rows"] = batch_rows_table(batches)
    return made


MARKED = re.compile(r"(<!-- begin (.+?) -->\n).*?(<!-- end \2 -->)", re.S)


def fill(text, made):
    """text with each marked table replaced by the one made under its name.
    A table without results (the batches') keeps what it had; a marker that
    names no table, or a table that no marker names, is an error."""
    found = set()

    def replace(match):
        name = match.group(2)
        found.add(name)
        if name not in made and not name.startswith("batch-"):
            sys.exit(f"report.py: no table is named {name!r}")
        body = made.get(name)
        if body is None:
            return match.group(0)
        return f"{match.group(1)}{body}\n{match.group(3)}"

    filled = MARKED.sub(replace, text)
    unplaced = sorted(set(made) - found)
    if unplaced:
        sys.exit(f"report.py: no marker for the tables {unplaced}")
    return filled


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


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    results, doc, plot = sys.argv[1:4]
    batches = None
    if len(sys.argv) == 5:
        with open(sys.argv[4]) as f:
            batches = json.load(f)
    context, times = load(results)
    with open(plot, "w") as f:
        f.write(svg_plot(times))
    with open(doc) as f:
        filled = fill(f.read(), tables(context, times, batches))
    with open(doc, "w") as f:
        f.write(filled)


if __name__ == "__main__":
    main()
