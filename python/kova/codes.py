"""The library's constants and result codes, by the names kova.h gives them.

A code says which call failed and why; the package turns codes into
exceptions (see kova.errors), so most programs never compare against them.
"""

#: Capacity of an input vector and of a centre.
MAX_INPUTS = 100
#: Width of every neuron when it is created; no width ever exceeds it.
INITIAL_SIGMA2 = 50.0

OK = 0
NOT_FOUND = -1  # NetNumber: key not registered
NO_NEURONS = -1  # the network has no neurons
BAD_INPUT_SIZE = -1  # CreateNet: InputSize outside 1..100
BAD_ARGUMENT = -2  # a parameter or vector is refused
NO_MEMORY = -3  # memory exhausted; nothing changed
DESTROY_UNKNOWN = -8888  # DestroyNet: key not registered
UNKNOWN_KEY = -9999  # key not registered
EMPTY_REGISTRY = -999  # DeleteNeuron: no network at all
BAD_INDEX = -99  # neuron index out of range
DELETE_NO_NEURONS = -9  # DeleteNeuron: network has no neurons
NEWER_VERSION = -4  # LoadNet: snapshot of a newer format
TOO_LARGE = -5  # SaveNet: snapshot larger than INT_MAX
