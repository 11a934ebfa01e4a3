"""KOVA for Python: on-line networks of Gaussian kernels.

A thin layer over the KOVA shared library, through ctypes: every number comes
from the same library a native host loads, bit for bit. The library is found
by kova.load(path), else through the KOVA_LIBRARY environment variable, else
beside this package, else on the system loader's search path.

    >>> import kova
    >>> with kova.Network(2, 0.5, 0.7, 0.01, 600) as net:
    ...     net.train([0.0, 0.0])
    ...     net.predict([0.0, 0.0])
    50.0
    1.0
"""

from . import codes
from ._version import __version__
from ._library import LIBRARY_ENV, Library, load
from .errors import KovaArgumentError, KovaError, KovaIndexError, KovaMemoryError
from .network import Network, Neuron, network_count, networks

__all__ = [
    "__version__",
    "LIBRARY_ENV",
    "KovaArgumentError",
    "KovaError",
    "KovaIndexError",
    "KovaMemoryError",
    "Library",
    "Network",
    "Neuron",
    "codes",
    "load",
    "network_count",
    "networks",
]
