// How many CPUs this process may keep busy: the CPUs it may run on, and
// the CPU time its control group grants, whichever is less. Thread pools
// size themselves by it rather than by the machine's core count, which a
// CPU mask (taskset, a batch scheduler's allocation) or a container's
// quota can lower far below.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellanor {

// At least 1: the CPUs of the process's affinity mask, lowered to the
// control group's CPU quota where one is set (cgroup v2 cpu.max or v1
// cpu.cfs_quota_us / cpu.cfs_period_us, of the process's group and of
// every group above it), rounded up.
int usable_cpu_count();

// The CPUs a quota of quota_us per period_us grants, rounded up and at
// least 1; nothing when there is no limit (a quota or period that is not
// positive, as v1's quota -1).
std::optional<int> quota_cpu_count(long long quota_us, long long period_us);

// The same from the text of a cgroup v2 cpu.max file: "max 100000" (no
// limit) or "150000 100000"; nothing for "max" or a text that is not two
// whole numbers.
std::optional<int> cpu_max_count(std::string_view cpu_max);

// The tightest quota of the groups named by the text of /proc/self/cgroup
// under a cgroup file system mounted at root (normally "/sys/fs/cgroup";
// v2 also under root/unified, v1 under root/<controllers>): nothing when
// no group sets one.
std::optional<int> cgroup_cpu_count(std::string_view proc_self_cgroup, const std::string& root);

}  // namespace pellanor
