#!/usr/bin/env python3
"""Snakemake's cluster status command for Slurm: prints running, success or failed for the
job id given (as sbatch --parsable printed it).

Asks scontrol first (jobs the controller still holds), then sacct (the accounting database,
or the job completion log with -c where no database runs). It always exits 0: a non-zero
exit would make Snakemake abandon the whole run, so a job that none of them knows after a
few tries is reported as failed instead.
"""

import subprocess
import sys
import time

RUNNING = {"PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "REQUEUE_HOLD",
           "REQUEUE_FED", "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED", "RESV_DEL_HOLD", "SPECIAL_EXIT"}
SUCCESS = {"COMPLETED"}
TRIES = 5


def run(command):
    try:
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return done.stdout if done.returncode == 0 else ""


def state_from_scontrol(job):
    for word in run(["scontrol", "show", "job", "-o", job]).split():
        if word.startswith("JobState="):
            return word.split("=", 1)[1]
    return ""


def state_from_sacct(job, *extra):
    lines = run(["sacct", *extra, "-j", job, "-X", "-n", "-P", "-o", "JobID,State"]).splitlines()
    for line in lines:
        fields = line.split("|")
        if len(fields) >= 2 and fields[0].split(".")[0] == job:
            return fields[1].split()[0] if fields[1].split() else ""
    return ""


def state_of(job):
    return state_from_scontrol(job) or state_from_sacct(job) or state_from_sacct(job, "-c")


def main():
    if len(sys.argv) != 2:
        print("failed")
        return 0
    job = sys.argv[1].split(";")[0].strip()
    for attempt in range(TRIES):
        state = state_of(job)
        if state:
            if state in SUCCESS:
                print("success")
            elif state.rstrip("+") in RUNNING:
                print("running")
            else:  # FAILED, CANCELLED, TIMEOUT, OUT_OF_MEMORY, NODE_FAIL, PREEMPTED, BOOT_FAIL, DEADLINE
                print("failed")
            return 0
        time.sleep(1 + attempt)
    print("failed")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception:  # never let a surprise end the whole run
        print("failed")
        sys.exit(0)
