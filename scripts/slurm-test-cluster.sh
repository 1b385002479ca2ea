#!/usr/bin/env bash
# Starts a throw-away single-node Slurm cluster (munged, slurmctld, slurmd)
# with all its state in a temporary folder, runs the given command with
# SLURM_CONF pointing at it, and stops every daemon by its pid, whatever
# happens.
# Usage: scripts/slurm-test-cluster.sh COMMAND [ARGS...]
set -euo pipefail
export PATH="/usr/sbin:/usr/bin:$PATH"
for tool in munged slurmctld slurmd sbatch squeue sinfo; do
  command -v "$tool" >/dev/null || {
    echo "slurm-test-cluster: $tool is missing: scripts/setup.sh installs slurmctld slurmd slurm-client munge" >&2
    exit 1
  }
done
[ $# -gt 0 ] || { echo "usage: scripts/slurm-test-cluster.sh COMMAND [ARGS...]" >&2; exit 2; }

work="$(mktemp -d /tmp/pellanor-slurm-XXXXXX)"
chmod 0755 "$work"
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ] && [ -n "${PELLANOR_SLURM_KEEP_LOGS:-}" ]; then
    tail -n 20 "$work"/*.log >&2 || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Two free TCP ports on the loopback interface.
read -r ctld_port slurmd_port < <(/usr/bin/python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*[s.getsockname()[1] for s in socks])
PY
)

# munge: its own key, socket, pid, seed and log; the socket's folder 0711.
mkdir -m 0711 "$work/munge"
head -c 1024 /dev/urandom >"$work/munge.key"
chmod 0400 "$work/munge.key"
socket="$work/munge/munge.socket"
munged --foreground --socket="$socket" --key-file="$work/munge.key" --pid-file="$work/munged.pid" \
  --seed-file="$work/munged.seed" --log-file="$work/munged.log" >"$work/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.05; done
[ -S "$socket" ] || { echo "slurm-test-cluster: munged did not start" >&2; cat "$work/munged.log" >&2 || true; exit 1; }

host="$(hostname -s)"
user="$(id -un)"
mkdir -p "$work/state" "$work/spool"
cat >"$work/slurm.conf" <<CONF
ClusterName=pellanor-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
AuthType=auth/munge
AuthInfo=socket=$socket,cred_expire=5
CredType=cred/munge
SlurmUser=$user
SlurmdUser=$user
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerParameters=batch_sched_delay=0,sched_interval=1
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$work/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >"$work/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$host" -f "$SLURM_CONF" >"$work/slurmd.out" 2>&1 &
pids+=($!)

# The node idle, then the command.
idle=""
for _ in $(seq 200); do
  if [ "$(sinfo -h -N -o '%t' 2>/dev/null | head -n 1)" = "idle" ]; then idle=1; break; fi
  sleep 0.1
done
if [ -z "$idle" ]; then
  echo "slurm-test-cluster: the node did not become idle" >&2
  tail -n 20 "$work/slurmctld.log" "$work/slurmd.log" >&2 || true
  exit 1
fi
"$@"
