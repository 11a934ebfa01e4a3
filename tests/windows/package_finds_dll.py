"""The Python package assembled in a Windows build holds KOVA.dll where the
package looks for it under an interpreter of the DLL's pointer size.

Usage: package_finds_dll.py BUILD-PYTHON-DIR POINTER-BITS
"""

import os
import sys

python_dir, pointer_bits = sys.argv[1], int(sys.argv[2])
sys.path.insert(0, python_dir)
from kova._library import locate  # noqa: E402

found = locate(None, {}, os.path.join(python_dir, "kova"), "win32", pointer_bits)
if not os.path.isfile(found):
    sys.exit(f"FAIL: a {pointer_bits}-bit interpreter looks for {found}, which is not there")
print(f"a {pointer_bits}-bit interpreter loads {found}")
