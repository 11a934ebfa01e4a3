"""The replay scripts of tests/replay/replay.cpp, run through the package.

replay(lines) prints what kova_replay prints for the same lines, with the
package's exceptions turned back into the codes they carry, so that the two
outputs are equal exactly when the package passes every argument and result
through unchanged.
"""

import struct
from typing import Callable, Dict, List, Sequence, Tuple

import kova


def bits(value: float) -> str:
    return "%016x" % struct.unpack("<Q", struct.pack("<d", value))[0]


def _floats(words: Sequence[str]) -> List[float]:
    return [float(w) for w in words]


def _neuron(net: kova.Network, words: Sequence[str]) -> kova.Neuron:
    """The neuron the library's index names. The package counts a negative
    index from the end, as Python does, where the library refuses any; one
    before the first is refused by both."""
    i = int(words[0])
    return net.neuron(i if i >= 0 else -len(net) - 1)


Op = Callable[[kova.Network, List[str]], object]

# Each command: whether the entry point returns a double, and the call.
OPS: Dict[str, Tuple[bool, Op]] = {
    "train": (True, lambda n, a: n.train(_floats(a[2:]), int(a[0]), t=int(a[1]))),
    "predict": (True, lambda n, a: n.predict(_floats(a))),
    "gaussian": (True, lambda n, a: n.gaussian(int(a[0]), int(a[1]))),
    "killolds": (False, lambda n, a: n.kill_old(int(a[0]))),
    "delete": (False, lambda n, a: n.delete_neuron(int(a[0]))),
    "sigma2": (True, lambda n, a: _neuron(n, a).width),
    "a": (False, lambda n, a: _neuron(n, a).hits),
    "w": (True, lambda n, a: _neuron(n, a).weight),
    "size": (False, lambda n, a: len(n)),
    "out": (True, lambda n, a: n.output()),
    "det": (True, lambda n, a: n.det()),
    "shrink": (False, lambda n, a: n.shrink()),
    "cw": (False, lambda n, a: n.compute_weights()),
    "wreset": (False, lambda n, a: n.reset_hits()),
    "aequal": (False, lambda n, a: n.equalize_hits()),
    "killweaks": (False, lambda n, a: n.kill_weak()),
}


def _format(command: str, is_double: bool, result: object) -> str:
    if result is None:
        result = kova.codes.OK
    return f"{command} {bits(float(result)) if is_double else int(result)}"


def _state(net: kova.Network) -> List[str]:
    lines = [" ".join(["state", str(len(net))] + [bits(x) for x in net.staged_input()])]
    rows = zip(net.centres(), net.widths(), net.hits(), net.weights())
    for i, (centre, width, hits, weight) in enumerate(rows):
        words = [bits(m) for m in centre] + [bits(width), str(hits), bits(weight)]
        lines.append(" ".join([f"neuron {i}"] + words))
    return lines


def replay(lines: Sequence[str]) -> List[str]:
    """Runs a script whose first line is `create`."""
    words = lines[0].split()
    assert words[0] == "create"
    size, overlap, threshold, weak_limit, max_age = words[1:]
    try:
        net = kova.Network(
            int(size), float(overlap), float(threshold), float(weak_limit), int(max_age)
        )
    except kova.KovaError as error:
        return [_format("create", True, error.code)]
    with net:
        out = [_format("create", True, kova.network_count())]
        for line in lines[1:]:
            command, *args = line.split()
            if command == "state":
                out += _state(net)
                continue
            is_double, op = OPS[command]
            try:
                result = op(net, args)
            except kova.KovaError as error:
                result = error.code
            out.append(_format(command, is_double, result))
    return out
