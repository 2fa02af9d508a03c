#!/usr/bin/python3
"""Checks an executed notebook: every code cell ran without an error, and at
least one output is a picture (image/png), as a reader of the notebook sees.
  notebook_images.py EXECUTED.ipynb"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as source:
    notebook = json.load(source)
outputs = [o for cell in notebook["cells"] if cell["cell_type"] == "code" for o in cell.get("outputs", [])]
errors = [o for o in outputs if o["output_type"] == "error"]
pictures = [o for o in outputs if "image/png" in o.get("data", {})]
unrun = [cell for cell in notebook["cells"] if cell["cell_type"] == "code" and cell.get("execution_count") is None]
print(f"{sys.argv[1]}: {len(pictures)} pictures, {len(errors)} errors, {len(unrun)} code cells not run")
sys.exit(0 if pictures and not errors and not unrun else 1)
