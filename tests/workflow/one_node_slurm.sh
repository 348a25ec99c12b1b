# A private one-node Slurm cluster on localhost for tests and timings (source this file).
#
#   slurm_start DIR    munged, slurmctld and slurmd with their key, configuration, state and
#                      logs in DIR (created; must not exist yet); exports SLURM_CONF
#   slurm_stop         cancels every job, stops the daemons by PID and ends what is left
#                      of the jobs; safe to call twice (put it in an EXIT trap)
#   slurm_env          prints "VORN_SLURM_CLUSTER=DIR": commands run with it (the workflow)
#                      are marked as the cluster's, so that slurm_stop can find their leftovers
#
# Nothing outside DIR is written: every Slurm command and daemon reads SLURM_CONF, munge
# listens on DIR/munge.socket, and the ports are free ones chosen at start.

SLURM_DIR=""
SLURM_PIDS=()

_slurm_log() { echo "one-node slurm: $*" >&2; }

_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# PIDs of the processes carrying this cluster's marker in their environment (job scripts,
# job steps and what they started), zombies left out.
_slurm_marked_pids() {
  local marker="VORN_SLURM_CLUSTER=$SLURM_DIR" p state
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    [ "$p" = "$$" ] && continue
    state=$(awk '{print $3}' "/proc/$p/stat" 2>/dev/null) || continue
    [ "$state" = "Z" ] && continue
    if { tr '\0' '\n' < "/proc/$p/environ"; } 2> /dev/null | grep -qxF "$marker"; then echo "$p"; fi
  done
}

_wait_for() {  # _wait_for SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds
  local tries=$(( $1 * 5 )); shift
  while ! "$@" > /dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -le 0 ] && return 1
    sleep 0.2
  done
}

_slurm_node_idle() { [ "$(sinfo -h -N -n "$SLURM_NODE" -o %T 2>/dev/null)" = "idle" ]; }
_slurm_ctld_up() { scontrol ping 2>/dev/null | grep -q "is UP"; }

slurm_env() { echo "VORN_SLURM_CLUSTER=$SLURM_DIR"; }

slurm_start() {
  SLURM_DIR=$1
  mkdir "$SLURM_DIR" || return 1
  # munged wants every folder above its socket open to everyone (a mktemp -d folder is not).
  chmod 0755 "$SLURM_DIR"
  mkdir -p "$SLURM_DIR"/{state,spool,log}
  SLURM_NODE=$(hostname -s)
  local user; user=$(id -un)

  mungekey --create --keyfile="$SLURM_DIR/munge.key" || return 1
  chmod 0400 "$SLURM_DIR/munge.key"
  munged -F --force --socket="$SLURM_DIR/munge.socket" --key-file="$SLURM_DIR/munge.key" \
    --pid-file="$SLURM_DIR/munged.pid" --seed-file="$SLURM_DIR/munge.seed" \
    --log-file="$SLURM_DIR/log/munged.log" > "$SLURM_DIR/log/munged.out" 2>&1 &
  SLURM_PIDS+=($!)
  if ! _wait_for 10 bash -c "munge -S '$SLURM_DIR/munge.socket' -n | unmunge -S '$SLURM_DIR/munge.socket'"; then
    _slurm_log "munged did not start:"; cat "$SLURM_DIR/log/munged.log" >&2; return 1
  fi

  # The node exactly as slurmd sees this machine, or Slurm drains it.
  local hardware
  hardware=$(slurmd -C | head -1 | sed -e 's/^NodeName=[^ ]* //' -e 's/ *UpTime=.*//')
  : > "$SLURM_DIR/plugstack.conf"
  cat > "$SLURM_DIR/slurm.conf" <<EOF
ClusterName=vorntest
SlurmctldHost=$SLURM_NODE(127.0.0.1)
SlurmctldPort=$(_free_port)
SlurmdPort=$(_free_port)
SlurmUser=$user
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$SLURM_DIR/munge.socket
StateSaveLocation=$SLURM_DIR/state
SlurmdSpoolDir=$SLURM_DIR/spool
SlurmctldPidFile=$SLURM_DIR/slurmctld.pid
SlurmdPidFile=$SLURM_DIR/slurmd.pid
SlurmctldLogFile=$SLURM_DIR/log/slurmctld.log
SlurmdLogFile=$SLURM_DIR/log/slurmd.log
PlugStackConfig=$SLURM_DIR/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$SLURM_DIR/log/jobcomp.txt
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
MinJobAge=600
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$SLURM_NODE NodeAddr=127.0.0.1 $hardware State=UNKNOWN
PartitionName=main Nodes=$SLURM_NODE Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF="$SLURM_DIR/slurm.conf"

  env "VORN_SLURM_CLUSTER=$SLURM_DIR" slurmctld -D -c -i -f "$SLURM_CONF" > "$SLURM_DIR/log/slurmctld.out" 2>&1 &
  SLURM_PIDS+=($!)
  if ! _wait_for 20 _slurm_ctld_up; then
    _slurm_log "slurmctld did not come up:"; tail -20 "$SLURM_DIR/log/slurmctld.log" >&2; return 1
  fi
  env "VORN_SLURM_CLUSTER=$SLURM_DIR" slurmd -D -N "$SLURM_NODE" -f "$SLURM_CONF" > "$SLURM_DIR/log/slurmd.out" 2>&1 &
  SLURM_PIDS+=($!)
  if ! _wait_for 30 _slurm_node_idle; then
    _slurm_log "the node did not become idle:"; sinfo -N >&2; tail -20 "$SLURM_DIR/log/slurmd.log" >&2; return 1
  fi
}

slurm_stop() {
  [ -n "$SLURM_DIR" ] || return 0
  if [ -n "${SLURM_CONF:-}" ] && [ ${#SLURM_PIDS[@]} -ge 2 ]; then
    scancel --quiet --user="$(id -un)" 2>/dev/null || true
    # Let the cancelled jobs wind down while the daemons still run.
    _wait_for 10 bash -c '[ -z "$(squeue -h 2>/dev/null)" ]' || true
  fi
  local i pid
  # slurmd, then slurmctld, then munged: the reverse order of starting.
  for (( i=${#SLURM_PIDS[@]}-1; i>=0; i-- )); do
    pid=${SLURM_PIDS[i]}
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # What is left of the jobs (job steps and the commands they started).
  local left
  left=$(_slurm_marked_pids)
  if [ -n "$left" ]; then
    kill -TERM $left 2>/dev/null || true
    sleep 1
    left=$(_slurm_marked_pids)
    [ -n "$left" ] && kill -KILL $left 2>/dev/null || true
  fi
  SLURM_PIDS=()
  unset SLURM_CONF
  SLURM_DIR_STOPPED=$SLURM_DIR
  SLURM_DIR=""
}

# Whether anything of the stopped cluster still runs (the daemons or marked processes),
# waiting a few seconds for processes that are just ending; prints what runs.
slurm_leftovers() {
  local saved=$SLURM_DIR
  SLURM_DIR=$SLURM_DIR_STOPPED
  local left=""
  for _ in $(seq 25); do
    left=$(_slurm_marked_pids)
    [ -z "$left" ] && break
    sleep 0.2
  done
  SLURM_DIR=$saved
  if [ -n "$left" ]; then
    ps -o pid,stat,args -p $left >&2 || true
    return 0
  fi
  return 1
}
