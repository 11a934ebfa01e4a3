"""kova.plot draws a network's output field, centres and widths: checked on
the PNG file that the Agg backend renders."""

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.image  # noqa: E402
import matplotlib.pyplot as plt  # noqa: E402

import kova  # noqa: E402
import kova.plot  # noqa: E402

CYAN = np.array(matplotlib.colors.to_rgb("tab:cyan"))


def three_clusters():
    net = kova.Network(2, 0.5, 0.6, 0.0, 10**6)
    rng = np.random.default_rng(4)
    for middle in [(-5.0, -5.0), (0.0, 4.0), (6.0, -2.0)]:
        net.train_many(rng.normal(middle, 0.7, size=(150, 2)))
    return net


def rendered(ax, tmp_path):
    path = tmp_path / "net.png"
    ax.figure.savefig(path)
    return matplotlib.image.imread(path)[..., :3]


def pixel(ax, image, point):
    x, y = ax.transData.transform(point)
    return int(round(image.shape[0] - y)), int(round(x))


def near(image, at, colour, reach=3):
    row, col = at
    window = image[row - reach : row + reach + 1, col - reach : col + reach + 1]
    return bool((np.abs(window - colour).max(axis=-1) < 0.1).any())


def test_the_field_is_bright_at_the_centres_and_dark_far_out(tmp_path):
    with three_clusters() as net:
        ax = kova.plot.field(net, centres=False, widths=False, resolution=120)
        image = rendered(ax, tmp_path).mean(axis=-1)
        assert image.std() > 0.05  # not a blank picture
        left, right, bottom, top = ax.get_xlim() + ax.get_ylim()
        corner = image[pixel(ax, image, (left + 0.3, top - 0.3))]
        busiest = net.centres(as_array=True)[np.argmax(net.hits())]
        assert image[pixel(ax, image, busiest)] > corner + 0.5
        plt.close(ax.figure)


def test_every_centre_is_marked_where_the_network_has_it(tmp_path):
    with three_clusters() as net:
        figure, given = plt.subplots()
        ax = kova.plot.field(net, given, bounds=(-10, 10, -10, 10))
        assert ax is given and ax.get_xlim() == (-10, 10)
        image = rendered(ax, tmp_path)
        for centre in net.centres(as_array=True):
            assert near(image, pixel(ax, image, centre), CYAN), centre
        assert not near(image, pixel(ax, image, (-9.5, 9.5)), CYAN)
        plt.close(figure)


def test_only_networks_of_two_inputs_are_drawn():
    with kova.Network(3, 0.5, 0.6, 0.0, 10) as net:
        net.train([0.0, 0.0, 0.0])
        with pytest.raises(ValueError, match="2 inputs"):
            kova.plot.field(net)
