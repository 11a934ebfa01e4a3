"""Pictures of a two-dimensional network with matplotlib (optional): its
output over a square of the plane, its centres and its widths.

    >>> import matplotlib.pyplot as plt
    >>> import kova.plot
    >>> kova.plot.field(net)
    >>> plt.savefig("net.png")
"""

from __future__ import annotations

from typing import Any, Optional, Tuple

import numpy
from matplotlib.axes import Axes
from matplotlib.collections import EllipseCollection

from .network import Network

__all__ = ["field"]

#: (left, right, bottom, top) of the region drawn.
Bounds = Tuple[float, float, float, float]


def field(
    net: Network,
    ax: Optional[Axes] = None,
    *,
    bounds: Optional[Bounds] = None,
    resolution: int = 200,
    cmap: str = "inferno",
    centres: bool = True,
    widths: bool = True,
) -> Axes:
    """Draws the output of a network of two inputs over a region.

    The output is sampled at the middle of each cell of a resolution x
    resolution grid in one predict_many call, which recomputes the weights
    and stages the last cell, as predict would.

    Parameters
    ----------
    net : kova.Network
        A network with input_size 2 and at least one neuron.
    ax : matplotlib.axes.Axes, optional
        Where to draw; a new figure's axes by default.
    bounds : (left, right, bottom, top), optional
        The region; by default the centres' span, widened by three times the
        widest neuron's standard deviation on every side.
    resolution : int, default 200
        Cells along each side of the grid.
    cmap : str, default "inferno"
        The colour map of the output, dark where it is low.
    centres : bool, default True
        Whether to mark every centre with a cross.
    widths : bool, default True
        Whether to draw around every centre a circle of one standard
        deviation (the square root of its width Sigma2).

    Returns
    -------
    matplotlib.axes.Axes
        The axes drawn on; the output image is ``ax.images[-1]``.
    """
    if net.input_size != 2:
        raise ValueError(f"kova.plot.field draws networks of 2 inputs, not {net.input_size}")
    centre_rows = net.centres(as_array=True)
    deviations = numpy.sqrt(net.widths(as_array=True))
    region = bounds if bounds is not None else _around(centre_rows, deviations)
    values = net.predict_many(_cell_middles(region, resolution)).reshape(resolution, resolution)
    if ax is None:
        import matplotlib.pyplot

        ax = matplotlib.pyplot.figure().add_subplot()
    ax.imshow(values, origin="lower", extent=region, cmap=cmap)
    if widths:
        ax.add_collection(_circles(ax, centre_rows, deviations))
    if centres:
        ax.plot(centre_rows[:, 0], centre_rows[:, 1], "+", color="tab:cyan", markersize=8)
    ax.set_xlim(region[0], region[1])
    ax.set_ylim(region[2], region[3])
    return ax


def _around(centre_rows: Any, deviations: Any) -> Bounds:
    reach = 3 * float(deviations.max())
    low, high = centre_rows.min(axis=0) - reach, centre_rows.max(axis=0) + reach
    return (float(low[0]), float(high[0]), float(low[1]), float(high[1]))


def _cell_middles(region: Bounds, resolution: int) -> Any:
    """The middle of every cell, row by row from the bottom."""
    left, right, bottom, top = region
    xs = left + (numpy.arange(resolution) + 0.5) * ((right - left) / resolution)
    ys = bottom + (numpy.arange(resolution) + 0.5) * ((top - bottom) / resolution)
    grid_x, grid_y = numpy.meshgrid(xs, ys)
    return numpy.column_stack([grid_x.ravel(), grid_y.ravel()])


def _circles(ax: Axes, centre_rows: Any, deviations: Any) -> EllipseCollection:
    diameters = 2 * deviations
    return EllipseCollection(
        diameters,
        diameters,
        numpy.zeros_like(diameters),
        units="xy",
        offsets=centre_rows,
        offset_transform=ax.transData,
        facecolors="none",
        edgecolors="tab:cyan",
        linewidths=0.8,
    )
