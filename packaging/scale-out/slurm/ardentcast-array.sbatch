#!/bin/bash
# A Slurm job array over an ardentcast-batch manifest on a shared folder: task I encodes item I
# of the manifest (ardentcast-batch takes I from SLURM_ARRAY_TASK_ID), so each item is a task
# that Slurm schedules, retries and accounts for on its own.
#
#   items=$(grep -cvE '^(#|[[:space:]]*$)' clips.tsv)
#   sbatch --array=0-$((items - 1))%K ardentcast-array.sbatch clips.tsv [JOURNAL]
#
# K is the number of tasks that run at once. The manifest, the sources and the outputs must be on
# a folder every node sees at the same path (relative paths in the manifest start from the
# manifest's folder). JOURNAL (default: the manifest's name with .journal) receives one JSON line
# per task; every task appends to it. Submitting the same array again redoes only the items whose
# output is missing, incomplete, older than its source or made with other settings than its
# line's. A task's exit status is the item's: 0 finished or already done, 1 failed (a retry may
# succeed), 3 its input refused (a retry will not help), 2 a bad manifest, index or journal,
# 130 cancelled (scancel).
#
#SBATCH --job-name=ardentcast
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --output=ardentcast-%A_%a.out
set -euo pipefail

manifest=${1:?usage: sbatch --array=0-N%K ardentcast-array.sbatch MANIFEST [JOURNAL]}
journal=${2:-${manifest%.*}.journal}
: "${SLURM_ARRAY_TASK_ID:?submit with sbatch --array=0-N%K, or set SLURM_ARRAY_TASK_ID}"

# exec: scancel's SIGTERM reaches the encoder itself, which cancels and leaves no partial file.
exec ardentcast-batch --quiet --jobs 1 --log "$journal" "$manifest"
