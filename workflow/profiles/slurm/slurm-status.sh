#!/bin/bash
# Snakemake's view of one Slurm job: prints running, success or failed, and
# always ends with status 0 (any other status stops Snakemake).
# usage: slurm-status.sh JOBID
id="${1%%;*}"
state=$(scontrol show job "$id" 2>/dev/null | sed -n 's/.*JobState=\([A-Z_]*\).*/\1/p' | head -n 1)
if [ -z "$state" ]; then
  # Gone from the controller's memory: ask the accounting, where there is one.
  state=$(sacct -j "$id" -X -n -o State 2>/dev/null | awk 'NR == 1 {print $1}')
fi
case "$state" in
  COMPLETED) echo success ;;
  PENDING | CONFIGURING | RUNNING | COMPLETING | SUSPENDED | REQUEUED | REQUEUE_HOLD | RESIZING | SIGNALING | STAGE_OUT) echo running ;;
  "")
    # A controller that does not answer leaves the job running for the next check.
    if scontrol ping >/dev/null 2>&1; then echo failed; else echo running; fi ;;
  *) echo failed ;;
esac
exit 0
