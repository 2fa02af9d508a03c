"""Screening many molecules in chunks, the unit of a job on one machine, on
Slurm or through Snakemake: the console script packscan-screen (split,
run-chunk, collect, status, report; python -m packscan.screen runs the same).

Each molecule of a chunk is built (RDKit, Open Babel or a file), checked,
listed and scanned with the packscan module in a worker process of its
chunk, and its run folder and row of the run table are written from the
Result. The modules: cli (the command line), split, chunk and pool (running
a chunk), molecule and scan (one molecule), build_rdkit, build_obabel,
recipe, settings and cache (geometries, kept in pack files), pack (a chunk's
archive runs.tar.xz, read back one run at a time), collect, table and
sqlite (the table, streamed; packscan.load_screen), status, progress,
ranking and report (progress, the order every ranked view follows, and the
page)."""
