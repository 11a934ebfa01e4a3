"""Writing a file so that a crash never leaves half of it in place."""

from __future__ import annotations

import contextlib
import os
import secrets
import shutil
from typing import BinaryIO, Tuple, Union

PathLike = Union[str, "os.PathLike[str]"]


def write_atomically(path: PathLike, data: bytes) -> None:
    """Writes data to a temporary file beside path, flushes it to the disk and
    renames it into place: path then holds either its old contents or all of
    data, whenever the process stops.

    A symbolic link is followed: the file it points to is replaced and the
    link stays. An existing file keeps its mode; a new one gets the mode the
    umask leaves of 0o666, as open() would give it.
    """
    target = os.path.realpath(os.fspath(path))
    file, temporary = _create_beside(target)
    try:
        with file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        if os.path.exists(target):
            shutil.copymode(target, temporary)
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(temporary)
        raise


def _create_beside(target: str) -> Tuple[BinaryIO, str]:
    """A new file of a name no other file has, in target's folder. Made with
    os.open's mode 0o666, so that the kernel applies the umask: tempfile
    would give 0o600, and reading the umask means setting it, which races
    with every other thread."""
    directory, name = os.path.split(target)
    while True:
        temporary = os.path.join(directory, f".{name}.{secrets.token_hex(6)}.tmp")
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | _BINARY, 0o666)
        except FileExistsError:
            continue
        return os.fdopen(fd, "wb"), temporary


# Windows opens files as text unless told otherwise.
_BINARY = getattr(os, "O_BINARY", 0)
