"""python -m packscan.plot: the same as the console script packscan-plot."""
from .cli import run

run()
