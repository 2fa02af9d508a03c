"""Pictures of packscan runs and screens, as packscan-plot draws them: the
scan of a run (packscan.plot.scan), the packing of a step
(packscan.plot.packing) and the overview of a screen
(packscan.plot.screen). Each module has a `draw` function on plain data and
a `main` for its command line; they need matplotlib."""
