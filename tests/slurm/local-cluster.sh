# A single-node Slurm cluster on localhost from Debian's packages (slurmctld,
# slurmd, slurm-client, munge), with everything under one folder: its
# configuration, munge key and socket, state, spool, PID files and logs.
# Source this file, then
#   cluster_start DIR [CPUS] [MAX_ARRAY_SIZE]
#                              start munged, slurmctld and slurmd; exports SLURM_CONF
#   cluster_stop               cancel every job, then stop each daemon that
#                              cluster_start started, by its PID
#   cluster_logs               the tail of every log, for a failure report
# The daemons listen on 127.0.0.1 only. slurmd runs as root, as it must to
# start jobs; the jobs run as the submitting user.

cluster_dir=""
cluster_pids=()

cluster_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to $1 seconds for the command that follows to succeed.
cluster_wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}

cluster_pid_from() {
  cluster_wait_for 10 test -s "$1" || { echo "cluster: $1 did not appear" >&2; return 1; }
  cluster_pids+=("$(cat "$1")")
}

cluster_node_idle() {
  [ "$(sinfo -h -n localhost -o %T 2>/dev/null)" = idle ]
}

cluster_start() {
  cluster_dir=$1
  local cpus=${2:-$(nproc)}
  local max_array_size=${3:-1001}
  mkdir -p "$cluster_dir"/{state,spool,log,run}
  chmod 755 "$cluster_dir"

  # munged with its own key, socket, seed, PID and log files; --force lets it
  # run as root and accept the temporary folder.
  dd if=/dev/urandom of="$cluster_dir/munge.key" bs=1024 count=1 status=none
  chmod 400 "$cluster_dir/munge.key"
  munged --force --key-file="$cluster_dir/munge.key" --socket="$cluster_dir/run/munge.socket" \
    --pid-file="$cluster_dir/run/munged.pid" --seed-file="$cluster_dir/run/munged.seed" \
    --log-file="$cluster_dir/log/munged.log" || return 1
  cluster_pid_from "$cluster_dir/run/munged.pid" || return 1

  cat >"$cluster_dir/slurm.conf" <<CONF
ClusterName=packscan-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(cluster_free_port)
SlurmdPort=$(cluster_free_port)
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$cluster_dir/run/munge.socket
StateSaveLocation=$cluster_dir/state
SlurmdSpoolDir=$cluster_dir/spool
SlurmctldPidFile=$cluster_dir/run/slurmctld.pid
SlurmdPidFile=$cluster_dir/run/slurmd.pid
SlurmctldLogFile=$cluster_dir/log/slurmctld.log
SlurmdLogFile=$cluster_dir/log/slurmd.log
# The cgroup plugins fail silently on some kernels: jobs then end COMPLETED
# without having run.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/backfill
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
MaxArraySize=$max_array_size
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
KillWait=5
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
  # Without SLURM_CONF every Slurm command looks for its controller in DNS.
  export SLURM_CONF="$cluster_dir/slurm.conf"
  slurmctld -i || return 1
  cluster_pid_from "$cluster_dir/run/slurmctld.pid" || return 1
  slurmd -N localhost || return 1
  cluster_pid_from "$cluster_dir/run/slurmd.pid" || return 1
  cluster_wait_for 30 cluster_node_idle || { echo "cluster: the node did not become idle" >&2; return 1; }
}

cluster_stop() {
  [ -n "$cluster_dir" ] || return 0
  if [ "${#cluster_pids[@]}" -ge 2 ]; then
    scancel --full --partition=test 2>/dev/null || true
    cluster_wait_for 15 test -z "$(squeue -h -o %i 2>/dev/null)" || echo "cluster: jobs still listed after scancel" >&2
  fi
  local pid index
  for ((index = ${#cluster_pids[@]} - 1; index >= 0; index--)); do
    pid=${cluster_pids[index]}
    kill "$pid" 2>/dev/null || continue
    cluster_wait_for 10 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null || true
  done
  local left=()
  for pid in "${cluster_pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && left+=("$pid")
  done
  cluster_pids=()
  if [ "${#left[@]}" -gt 0 ]; then
    echo "cluster: daemons still running: ${left[*]}" >&2
    return 1
  fi
}

cluster_logs() {
  local log
  for log in "$cluster_dir"/log/*.log; do
    [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; }
  done
}
