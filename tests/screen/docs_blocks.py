#!/usr/bin/python3
"""Prints the command blocks of Markdown files that carry a tag: a fenced
block right after a line `<!-- docs-test: TAG -->`, in the order they come.

    docs_blocks.py TAG FILE...

Status 1 when no block carries the tag, so that a test of the docs cannot
pass by finding nothing."""
import re
import sys

MARK = re.compile(r"^<!-- docs-test: ([\w-]+) -->\n```\w*\n(.*?)^```$", re.M | re.S)


def blocks(tag, paths):
    found = []
    for path in paths:
        with open(path, encoding="utf-8") as text:
            found += [block for block_tag, block in MARK.findall(text.read()) if block_tag == tag]
    return found


if __name__ == "__main__":
    found = blocks(sys.argv[1], sys.argv[2:])
    if not found:
        sys.exit(f"docs_blocks: no block tagged {sys.argv[1]} in {' '.join(sys.argv[2:])}")
    print("\n".join(found), end="")
