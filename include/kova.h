/*
 * kova.h - the KOVA library: on-line networks of Gaussian kernels.
 *
 * KOVA keeps any number of independent networks in memory. Each network is
 * named by a key, the address of a character string that the host owns and
 * keeps; the library stores and compares the address only and never reads the
 * characters. A network has an input size (1 to KOVA_MAX_INPUTS coordinates),
 * four parameters fixed at creation and an ordered list of neurons. A neuron is
 * an unnormalised Gaussian: a centre Mu, a width Sigma2 (its variance), a hit
 * count A and a weight w.
 *
 * Training presents one input vector at a time. If the most active neuron's
 * activation exceeds the network's Threshold, that neuron gains a hit;
 * otherwise a neuron is appended at the input, its width fitted so that its
 * Gaussian equals Overlap at the nearest existing centre. A neuron's weight is
 * its share of all hits; the network's answer at a point is the weighted sum
 * of the activations there.
 *
 * Every network also keeps a staged input X, the last vector given to
 * TrainNet, GetPredict or GetGaussian, or the last row of a batch (all zeros
 * when the network is created).
 * Activations and GetOut are evaluated at X.
 *
 * Conventions shared by every entry point:
 *  - Integers are 32-bit signed, floating-point values IEEE double.
 *  - A vector argument is the address of at least InputSize doubles; only the
 *    first InputSize are read and the address is never kept.
 *  - Neuron indices run from 0 to SizeOfNet - 1 in creation order and close up
 *    after a removal. Coordinate indices run from 0 to InputSize - 1.
 *  - Every entry point resolves its key first: an unregistered key gives that
 *    entry point's "unknown key" code whatever its other arguments are. When a
 *    key is registered more than once, the network with the lowest index is
 *    the one addressed. A null key is a key like any other.
 *  - A refused call changes nothing. Failures are reported in the result only:
 *    nothing is printed or logged and no error state is kept.
 *  - Any number of host threads may call any entry points at the same time,
 *    and each call is atomic. Calls on the same network run one after
 *    another, in some order; calls on different networks run in parallel and
 *    wait for each other only while their keys are looked up. Calls that add
 *    or remove networks are safe while other threads work on other networks.
 *    A call racing with DestroyNet of its own network either completes before
 *    the network is destroyed or finds its key unregistered and returns its
 *    unknown-key code. GetNetsNumber, NetName and NetNumber see the registry
 *    as some moment left it. The library starts no thread of its own.
 *  - A process may fork while its threads are in calls: fork waits for the
 *    calls running, and the child can use every network it inherited
 *    (docs/reliability.md says what a host may and may not do around fork).
 *  - Results are IEEE double, each formula step rounded to nearest in the
 *    order the formulas state. exp and ln are the library's own and correctly
 *    rounded (the nearest double to the exact value, ties to even), so every
 *    platform gives the same bits.
 *  - The host's floating-point state does not matter: every entry point that
 *    computes sets SSE rounding to nearest, without flush-to-zero or
 *    denormals-are-zero and with every exception masked, and gives the host's
 *    SSE control register back as it found it (the exception flags the call
 *    raises may stay raised). The library never computes on the x87 unit.
 *  - A network of InputSize 8 or less keeps an exact spatial index over its
 *    centres, so that a call's cost depends on the neurons that can matter at
 *    the point rather than on all of them; the results are the same bits as
 *    a scan of every neuron, which the network uses wherever the index does
 *    not pay. The environment variable KOVA_INDEX, read once, forces the
 *    index on ("on", up to InputSize 16) or off ("off") for tests; the
 *    results do not depend on it.
 *
 * On 32-bit Windows the library is KOVA.dll. Every entry point uses the
 * Windows API calling convention (__stdcall: the callee removes its
 * arguments) and is exported under its plain name, except DeleteNeuron, which
 * is exported only as ?DeleteNeuron@@YGHPADH@Z, MSVC's name for
 * int __stdcall DeleteNeuron(char *, int). A host that includes this header
 * links against libKOVA.dll.a (MinGW) or KOVA.lib (MSVC); both import every
 * declaration below under its exported name. A host that loads the DLL at run
 * time passes the exported names to GetProcAddress and calls through __stdcall
 * pointers. The DLL needs no DLL but Windows' own.
 *
 * The 32-bit convention returns a double in the x87 register st(0), and moves
 * doubles through the x87 unit inside the library too. These moves are exact,
 * but an x87 load raises invalid operation for a signalling NaN and denormal
 * operand for a subnormal, and a store of a subnormal raises underflow. A host
 * may unmask any x87 exception (Delphi's default control word 0x1332 unmasks
 * invalid operation, for one): no entry point traps. When the host has unmasked
 * invalid operation, denormal operand or underflow, every entry point gives
 * back the x87 control word and status word as it found them, so no flag is
 * left raised or pending; with those masked, their flags may be raised, as by
 * any code that moves such values. The double in st(0) is the one the other
 * platforms return, with one exception: a signalling NaN arrives quiet
 * (7ff0000000000001 as 7ff8000000000001), as every x87 load makes it; only
 * GetXElement returns one, of a NaN the host staged itself. What the host does
 * with st(0) is its own: storing a subnormal result (GetSigma2, GetDet, Getw,
 * GetOut, GetPredict or GetGaussian can return one) as a double traps in the
 * host's code when it unmasked underflow.
 *
 * On 64-bit Windows the library is a KOVA.dll of its own, built the same way
 * for 64-bit processes. The x64 calling convention is the only one there, so
 * KOVA_CALL changes nothing. Every entry point is exported under its plain
 * name, except DeleteNeuron, which is exported under two names at one
 * address: ?DeleteNeuron@@YGHPADH@Z, its 32-bit name, so that a host ported
 * from 32 bits finds every entry point by the same strings, and
 * ?DeleteNeuron@@YAHPEADH@Z, MSVC x64's name for int DeleteNeuron(char *,
 * int). libKOVA.dll.a and KOVA.lib import every declaration below as on
 * 32-bit Windows.
 */
#ifndef KOVA_H
#define KOVA_H

/* A host may define KOVA_API and KOVA_CALL itself before including this
   header, for example to declare the entry points for its own way of
   importing them; KOVA_CALL must still name the calling convention below. */
#ifndef KOVA_CALL
#if defined(_WIN32)
#define KOVA_CALL __stdcall
#else
#define KOVA_CALL
#endif
#endif

#ifndef KOVA_API
#if defined(_WIN32)
#define KOVA_API /* exported through the DLL's module-definition file */
#elif defined(__GNUC__)
#define KOVA_API __attribute__((visibility("default")))
#else
#define KOVA_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The library's version: a minor step adds entry points, a major one
   changes what existing ones do. */
#define KOVA_VERSION_MAJOR 1
#define KOVA_VERSION_MINOR 2
#define KOVA_VERSION_PATCH 0

/* Capacity of an input vector and of a centre. */
#define KOVA_MAX_INPUTS 100

/* Width of every neuron when it is created; no width ever exceeds it. */
#define KOVA_INITIAL_SIGMA2 50.0

/*
 * Result codes. Each entry point's comment lists the ones it returns; integer
 * entry points return them as int, floating entry points as the same value in
 * double. Non-negative results are counts, indices or 0 for success.
 */
#define KOVA_OK 0
#define KOVA_NOT_FOUND (-1)          /* NetNumber: key not registered */
#define KOVA_NO_NEURONS (-1)         /* the network has no neurons */
#define KOVA_BAD_INPUT_SIZE (-1)     /* CreateNet: InputSize outside 1..100 */
#define KOVA_BAD_ARGUMENT (-2)       /* a parameter or vector is refused */
#define KOVA_NO_MEMORY (-3)          /* memory exhausted; nothing changed */
#define KOVA_DESTROY_UNKNOWN (-8888) /* DestroyNet: key not registered */
#define KOVA_UNKNOWN_KEY (-9999)     /* key not registered */
#define KOVA_EMPTY_REGISTRY (-999)   /* DeleteNeuron: no network at all */
#define KOVA_BAD_INDEX (-99)         /* neuron index out of range */
#define KOVA_DELETE_NO_NEURONS (-9)  /* DeleteNeuron: network has no neurons */
#define KOVA_NEWER_VERSION (-4)      /* LoadNet: snapshot of a newer format */
#define KOVA_TOO_LARGE (-5)          /* SaveNet: snapshot larger than INT_MAX */

/* ---- Registry ----------------------------------------------------------- */

/*
 * Creates a network and appends it to the registry. The key is not checked
 * against existing networks: a key registered twice addresses the first.
 *   key        address of a host-owned string naming the network
 *   InputSize  number of coordinates, 1 to KOVA_MAX_INPUTS
 *   Overlap    activation a new neuron has at its nearest neighbour's centre,
 *              strictly between 0 and 1
 *   Threshold  an input is absorbed only by a neuron whose activation exceeds
 *              it; not NaN
 *   WeakLimit  weight below which KillWeaks removes a neuron; not NaN
 *   MaxAge     lifetime on the host's clock, used by KillOlds
 * Returns the number of networks afterwards (1.0 for the first), or
 *   KOVA_BAD_INPUT_SIZE (-1.0)  InputSize outside 1..KOVA_MAX_INPUTS
 *   KOVA_BAD_ARGUMENT (-2.0)    Overlap not in (0, 1), or Threshold or
 *                               WeakLimit NaN
 *   KOVA_NO_MEMORY (-3.0)
 */
KOVA_API double KOVA_CALL CreateNet(const char* key, int InputSize,
                                    double Overlap, double Threshold,
                                    double WeakLimit, int MaxAge);

/*
 * Destroys the first network registered under key, once a call running on it
 * has finished. Later networks move down one index. Returns the number of
 * networks left, or
 *   KOVA_DESTROY_UNKNOWN (-8888)  key not registered
 */
KOVA_API int KOVA_CALL DestroyNet(const char* key);

/* Returns the number of registered networks; 0 when there are none. */
KOVA_API int KOVA_CALL GetNetsNumber(void);

/*
 * Returns the key stored at registry index `index`, or a null pointer when no
 * network has that index.
 */
KOVA_API const char* KOVA_CALL NetName(int index);

/*
 * Returns the lowest registry index whose key is this address, or
 *   KOVA_NOT_FOUND (-1)  key not registered
 */
KOVA_API int KOVA_CALL NetNumber(const char* key);

/* Returns the number of neurons, or KOVA_UNKNOWN_KEY (-9999). */
KOVA_API int KOVA_CALL SizeOfNet(const char* key);

/* Returns the network's InputSize, or KOVA_UNKNOWN_KEY (-9999). */
KOVA_API int KOVA_CALL GetInputVectorSize(const char* key);

/* ---- Inspection --------------------------------------------------------- */

/*
 * Returns the width Sigma2 of neuron i, or
 *   KOVA_UNKNOWN_KEY (-9999.0), KOVA_BAD_INDEX (-99.0)
 */
KOVA_API double KOVA_CALL GetSigma2(const char* key, int i);

/*
 * Returns coordinate k of neuron i's centre; NaN for an unknown key, for i
 * outside the neurons or for k outside 0..InputSize-1 (a centre coordinate can
 * take any other value).
 */
KOVA_API double KOVA_CALL GetMuElement(const char* key, int i, int k);

/*
 * Returns coordinate k of the staged input X; NaN for an unknown key or for k
 * outside 0..InputSize-1.
 */
KOVA_API double KOVA_CALL GetXElement(const char* key, int k);

/*
 * Returns the hit count A of neuron i, or
 *   KOVA_UNKNOWN_KEY (-9999), KOVA_BAD_INDEX (-99)
 * A hit count stops rising at 2147483647.
 */
KOVA_API int KOVA_CALL GetA(const char* key, int i);

/*
 * Returns the weight w of neuron i as CW last set it (0.0 for a neuron added
 * since), or KOVA_UNKNOWN_KEY (-9999.0), KOVA_BAD_INDEX (-99.0).
 */
KOVA_API double KOVA_CALL Getw(const char* key, int i);

/* ---- Training and activation ------------------------------------------- */

/*
 * Stages x into X, records value and runs one training step stamped t on the
 * host's clock. The most active neuron whose activation exceeds Threshold
 * gains a hit (ties go to the lowest index); if there is none and Threshold
 * is above 0, a neuron is appended at x with width fitted to its nearest
 * neighbour. Returns a whole number: for an absorbed input the winning
 * activation truncated (0.0, or 1.0 on the winner's centre); for a new neuron
 * its width truncated (50.0 for a network's first neuron). Or
 *   KOVA_UNKNOWN_KEY (-9999.0)
 *   KOVA_BAD_ARGUMENT (-2.0)  x is null or one of its first InputSize
 *                             coordinates is not finite
 *   KOVA_NO_MEMORY (-3.0)
 */
KOVA_API double KOVA_CALL TrainNet(const char* key, const double* x, int value,
                                   int t);

/*
 * Lowers every neuron's width, in index order, to the width at which its
 * Gaussian equals Overlap at the nearest other centre (widths never rise).
 * Returns KOVA_OK, or KOVA_UNKNOWN_KEY (-9999).
 */
KOVA_API int KOVA_CALL Shrink(const char* key);

/*
 * Stages the centre of neuron i into X and returns the activation of neuron j
 * there: exp(-0.5 * D2 / Sigma2_j). Or
 *   KOVA_UNKNOWN_KEY (-9999.0)
 *   KOVA_BAD_INDEX (-99.0)  i or j out of range; X is left as it was
 * A neuron of width 0.0 has activation 1.0 at its own centre, 0.0 elsewhere.
 */
KOVA_API double KOVA_CALL GetGaussian(const char* key, int i, int j);

/* ---- Output and weights ------------------------------------------------- */

/*
 * Recomputes the weights (as CW), stages x into X and returns the output
 * there: the sum over neurons, in index order, of activation times weight.
 * x may hold any values: non-finite ones are evaluated as IEEE arithmetic
 * gives and change no neuron. When every hit count is 0 the weights stay as
 * they were. `ignored` is never read. Returns the output, or
 *   KOVA_UNKNOWN_KEY (-9999.0)
 *   KOVA_BAD_ARGUMENT (-2.0)  x is null; nothing is staged
 *   KOVA_NO_NEURONS (-1.0)    after staging x
 */
KOVA_API double KOVA_CALL GetPredict(const char* key, const double* x,
                                     int ignored);

/*
 * The natural log of GetPredict's output, computed so that it never
 * underflows: finite wherever a neuron with a positive weight has a finite
 * exponent -0.5 D2 / Sigma2 (the activation's), even where every activation
 * is 0.0 in doubles. Recomputes the weights, stages x and writes the value
 * to *result, as GetPredict does.
 *
 * The value is within 2 units in the last place of the exact
 * ln(sum over neurons of w exp(exponent)) for the computed exponents and
 * weights (the tests measure at most 0.52 units), and the same bits on
 * every platform; only an exact value below n 2^-220 in magnitude, for n
 * neurons, that is not 0 is merely within n 2^-270 of it. The value is NaN
 * where GetPredict's output is (x holds a NaN), and -infinity only where
 * the exact sum is 0: every weight 0 (WReset on a network whose weights
 * were never computed), or every neuron of positive weight at an exponent
 * of -infinity (a width of 0.0 away from its centre, a squared distance
 * beyond the doubles). Where GetPredict returns a normal positive double p,
 * the value and ln(p) differ by at most p's own rounding, (n + 2) 2^-53,
 * and 2 units in the last place (the tests measure at most 5 units of
 * ln(p)).
 * One neuron of weight 1.0 at its centre gives 0.0 exactly. Returns
 *   KOVA_OK (0)
 *   KOVA_UNKNOWN_KEY (-9999)
 *   KOVA_BAD_ARGUMENT (-2)  x or result is null; nothing is staged
 *   KOVA_NO_NEURONS (-1)    after staging x; nothing is written
 */
KOVA_API int KOVA_CALL GetLogPredict(const char* key, const double* x,
                                     double* result);

/*
 * Returns the output at the staged input X with the weights as they are, or
 *   KOVA_UNKNOWN_KEY (-9999.0), KOVA_NO_NEURONS (-1.0)
 */
KOVA_API double KOVA_CALL GetOut(const char* key);

/*
 * Returns the product of all widths in index order, or
 *   KOVA_UNKNOWN_KEY (-9999.0), KOVA_NO_NEURONS (-1.0)
 */
KOVA_API double KOVA_CALL GetDet(const char* key);

/*
 * Sets every neuron's weight to its hit count divided by the sum of all hit
 * counts. Returns KOVA_OK, or
 *   KOVA_UNKNOWN_KEY (-9999), KOVA_NO_NEURONS (-1)
 *   KOVA_BAD_ARGUMENT (-2)  every hit count is 0; the weights are unchanged
 */
KOVA_API int KOVA_CALL CW(const char* key);

/*
 * Sets every hit count to 0; weights are unchanged. Returns KOVA_OK, or
 *   KOVA_UNKNOWN_KEY (-9999), KOVA_NO_NEURONS (-1)
 */
KOVA_API int KOVA_CALL WReset(const char* key);

/*
 * Sets every hit count to 1; weights are unchanged. Returns KOVA_OK, or
 *   KOVA_UNKNOWN_KEY (-9999), KOVA_NO_NEURONS (-1)
 */
KOVA_API int KOVA_CALL AEqual(const char* key);

/* ---- Pruning ------------------------------------------------------------ */

/*
 * Removes every neuron whose stored weight is below WeakLimit (or NaN).
 * Widths and weights of the others are unchanged. Returns KOVA_OK, or
 *   KOVA_UNKNOWN_KEY (-9999)
 */
KOVA_API int KOVA_CALL KillWeaks(const char* key);

/*
 * Removes every neuron with Born + MaxAge < now (formed without overflow);
 * removes nothing when now is 0 or below. Returns KOVA_OK, or
 *   KOVA_UNKNOWN_KEY (-9999)
 */
KOVA_API int KOVA_CALL KillOlds(const char* key, int now);

/*
 * Removes neuron i; later neurons move down one index. Returns the new
 * neuron count, or the first code that applies, in this order:
 *   KOVA_EMPTY_REGISTRY (-999)    no network is registered
 *   KOVA_UNKNOWN_KEY (-9999)      key not registered
 *   KOVA_BAD_INDEX (-99)          i < 0, or i >= the neuron count of a
 *                                 network that has neurons
 *   KOVA_DELETE_NO_NEURONS (-9)   the network has no neurons
 * On 32-bit Windows it is exported as ?DeleteNeuron@@YGHPADH@Z; on 64-bit
 * Windows as that and as ?DeleteNeuron@@YAHPEADH@Z.
 */
KOVA_API int KOVA_CALL DeleteNeuron(const char* key, int i);

/* ---- Snapshots ---------------------------------------------------------- */

/*
 * A snapshot is a network's whole state as bytes that the host keeps, writes
 * to a file or sends elsewhere: its parameters, staged input, recorded target,
 * the time stamp of its last training step (0 before any) and every neuron.
 * The bytes are the same on every platform and build, and every call on a
 * network restored from them gives the same results, bit for bit, as the same
 * call on the network that was saved. A host that numbers its inputs itself
 * can read that time stamp from the snapshot to take up its clock where the
 * network left it. The library itself touches no file.
 * docs/snapshot-format.md describes the layout; SaveNet writes version 2,
 * LoadNet reads versions 1 and 2.
 */

/*
 * Writes the snapshot of the network registered under key into
 * buffer[0..n), where n is the snapshot's size in bytes, if buffer is not
 * null and capacity >= n; otherwise writes nothing, so that
 * SaveNet(key, NULL, 0) asks for the size. Changes no network. Returns n
 * (always above 0), or
 *   KOVA_UNKNOWN_KEY (-9999)
 *   KOVA_BAD_ARGUMENT (-2)  capacity < 0
 *   KOVA_TOO_LARGE (-5)     the snapshot would take more than INT_MAX bytes
 */
KOVA_API int KOVA_CALL SaveNet(const char* key, char* buffer, int capacity);

/*
 * Appends to the registry, under key, a network restored from the snapshot
 * in buffer[0..size), as CreateNet appends a new one (a key may be
 * registered more than once). The bytes are checked in full before anything
 * is allocated, then read once more, each byte once, and checked again as the
 * network is restored: should the host change them during the call, the
 * network stored is an intact snapshot exactly as read, or the call is
 * refused. Weights that add up to more than 1 by more than the rounding of CW
 * (n * 2^-51 for n neurons) are a state no network can have. Returns the
 * number of networks afterwards, or
 *   KOVA_BAD_ARGUMENT (-2.0)   buffer is null, size < 0, or the bytes are not
 *                              exactly one complete, intact snapshot of a
 *                              state a network can have
 *   KOVA_NEWER_VERSION (-4.0)  an intact snapshot of a format newer than this
 *                              library reads
 *   KOVA_NO_MEMORY (-3.0)
 */
KOVA_API double KOVA_CALL LoadNet(const char* key, const char* buffer,
                                  int size);

/* KOVA.lib imports DeleteNeuron under its decorated name; this tells the
   MSVC linker to resolve the declaration of DeleteNeuron to that import. */
#if defined(_MSC_VER) && defined(_M_IX86)
#pragma comment(linker, \
                "/alternatename:_DeleteNeuron@8=?DeleteNeuron@@YGHPADH@Z")
#elif defined(_MSC_VER) && defined(_M_X64)
#pragma comment(linker, "/alternatename:DeleteNeuron=?DeleteNeuron@@YAHPEADH@Z")
#endif

/* ---- Batches ------------------------------------------------------------ */

/*
 * Many rows in one call, for hosts that pay for every call they make. `rows`
 * is the address of `count` rows of InputSize doubles each, one after the
 * other. Each row is read once, so what is checked is what is used even if
 * the host changes the rows during the call.
 */

/*
 * Trains on the rows in order: the same as count calls
 * TrainNet(key, row i, values ? values[i] : 0, times[i]), bit for bit. When
 * results is not null, results[i] is what call i returns; results are written
 * once every row, value and time is read, so they may overlap any of those
 * arrays. All or nothing:
 * a refused call trains on no row and leaves the network, its staged input
 * and results as they were.
 *   values   count value arguments, or null for 0 each
 *   times    count time stamps
 *   results  room for count doubles, or null
 * Returns count (0 for count 0, which changes nothing), or
 *   KOVA_UNKNOWN_KEY (-9999)
 *   KOVA_BAD_ARGUMENT (-2)  rows or times is null, count < 0, or a
 *                           coordinate of a row is not finite
 *   KOVA_NO_MEMORY (-3)
 */
KOVA_API int KOVA_CALL TrainNetMany(const char* key, const double* rows,
                                    int count, const int* values,
                                    const int* times, double* results);

/*
 * Predicts at the rows in order: the same as count calls
 * GetPredict(key, row i, 0), bit for bit, results[i] holding what call i
 * returns (KOVA_NO_NEURONS each for a network without neurons). The weights
 * are recomputed once, as the hit counts do not change between rows; X ends
 * as the last row. results may overlap rows: every result is the prediction
 * at its row as the call found it. (Where results begins inside rows, past
 * the first row's first InputSize - 1 doubles, the results are gathered in
 * the library's memory first, which may run out.) Returns count (0 for count
 * 0, which changes nothing), or
 *   KOVA_UNKNOWN_KEY (-9999)
 *   KOVA_BAD_ARGUMENT (-2)  rows or results is null, or count < 0
 *   KOVA_NO_MEMORY (-3)     only where results begins inside rows as above
 */
KOVA_API int KOVA_CALL GetPredictMany(const char* key, const double* rows,
                                      int count, double* results);

/*
 * GetLogPredict at the rows in order: the same as count calls
 * GetLogPredict(key, row i, &results[i]), bit for bit, with the weights
 * recomputed once; X ends as the last row. results may overlap rows as
 * GetPredictMany's may, with the same guarantee. Returns count (0 for count
 * 0, which changes nothing), or
 *   KOVA_UNKNOWN_KEY (-9999)
 *   KOVA_BAD_ARGUMENT (-2)  rows or results is null, or count < 0
 *   KOVA_NO_NEURONS (-1)    the network has no neurons: the rows are staged
 *                           as GetPredictMany stages them, nothing is written
 *   KOVA_NO_MEMORY (-3)     only where results begins inside rows, as for
 *                           GetPredictMany
 */
KOVA_API int KOVA_CALL GetLogPredictMany(const char* key, const double* rows,
                                         int count, double* results);

#ifdef __cplusplus
}
#endif

#endif /* KOVA_H */
