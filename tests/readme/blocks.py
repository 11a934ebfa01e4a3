"""Writes the fenced code blocks of a Markdown file, so that tests run or
type-check them exactly as a reader would copy them.

Usage: blocks.py FILE LANG OUTDIR [SECTION]
Writes OUTDIR/block-N.EXT for the blocks of that language (the fence's
word: sh, python; EXT is py for python), in order, only those under the heading SECTION (a whole
line such as "## Installing") if it is given, and prints their paths.
"""

import sys
from pathlib import Path
from typing import List, Optional

EXTENSIONS = {"python": "py"}


def blocks(lines: List[str], lang: str, section: Optional[str]) -> List[str]:
    found, inside, current, code = [], section is None, None, []
    for line in lines:
        if current is None and line.startswith("#") and section is not None:
            inside = line == section
        elif current is None and line == "```" + lang:
            current, code = lang, []
        elif current is not None and line == "```":
            if inside:
                found.append("\n".join(code) + "\n")
            current = None
        elif current is not None:
            code.append(line)
    return found


def main() -> None:
    path, lang, outdir = sys.argv[1:4]
    section = sys.argv[4] if len(sys.argv) > 4 else None
    out = Path(outdir)
    out.mkdir(parents=True, exist_ok=True)
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    for n, text in enumerate(blocks(lines, lang, section), 1):
        block = out / f"block-{n}.{EXTENSIONS.get(lang, lang)}"
        block.write_text(text, encoding="utf-8")
        print(block)


if __name__ == "__main__":
    main()
