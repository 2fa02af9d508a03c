"""python -m packscan.screen: the same as the console script packscan-screen."""
from .cli import run

run()
