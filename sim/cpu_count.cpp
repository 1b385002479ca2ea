/*
 * Works out a CPU count from the affinity mask and the cgroup quotas. usable_cpu_count takes the
 * mask's count, then passes the text of /proc/self/cgroup to cgroup_cpu_count, which finds the
 * group's folders and keeps the lowest quota among them. An empty optional means "no limit known"
 * throughout, so a missing or unreadable file lowers nothing.
 */
#include "sim/cpu_count.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

namespace pellanor {

namespace {

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<long long> whole_number(std::string_view text) {
    text = trimmed(text);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be the number: from_chars stops at the first other character, so "12x"
    // is refused by the end test.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

void keep_lower(std::optional<int>& lowest, std::optional<int> count) {
    // An empty count leaves the lowest so far as it is.
    if (count && (!lowest || *count < *lowest)) lowest = count;
}

// The group's folder and those above it, up to the mount point itself.
std::vector<std::string> group_and_parents(const std::string& mount, std::string_view group) {
    // For group "/a/b" the list is mount/a/b, mount/a, mount; for "/" it is the mount alone, as
    // the trailing slash is stripped first.
    std::vector<std::string> folders;
    std::string path(group);
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
        folders.push_back(mount + path);
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || path.empty()) break;
        path.erase(slash);
    }
    return folders;
}

// Compares whole names between commas, so "cpu,cpuacct" matches but "cpuset" does not.
bool names_cpu_controller(std::string_view controllers) {
    while (!controllers.empty()) {
        const std::size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "cpu") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

int affinity_cpu_count() {
    // The mask may be larger than the default cpu_set_t's 1024 CPUs.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count;
        }
        CPU_FREE(set);
        // EINVAL means the mask is smaller than the kernel's, so the loop tries twice the size; no
        // larger mask would cure another error.
        if (errno != EINVAL) break;
    }
    // sysconf gives -1 on failure, which becomes 0 here: usable_cpu_count takes that as unknown
    // and accepts any quota in its place.
    return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 0L));
}

}  // namespace

std::optional<int> quota_cpu_count(long long quota_us, long long period_us) {
    if (quota_us <= 0 || period_us <= 0) return std::nullopt;
    // 150000 per 100000 gives 1 + 1 = 2. Adding the remainder's CPU after the division avoids the
    // overflow that quota_us + period_us - 1 could meet.
    const long long count = quota_us / period_us + (quota_us % period_us != 0 ? 1 : 0);
    return static_cast<int>(std::clamp<long long>(count, 1, std::numeric_limits<int>::max()));
}

std::optional<int> cpu_max_count(std::string_view cpu_max) {
    cpu_max = trimmed(cpu_max);
    const std::size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto quota = whole_number(cpu_max.substr(0, space));
    const auto period = whole_number(cpu_max.substr(space + 1));
    if (!quota || !period) return std::nullopt;  // "max" among them
    return quota_cpu_count(*quota, *period);
}

std::optional<int> cgroup_cpu_count(std::string_view proc_self_cgroup, const std::string& root) {
    std::optional<int> lowest;
    // Lines "hierarchy-ID:controllers:path"; cgroup v2's is "0::path".
    while (!proc_self_cgroup.empty()) {
        const std::size_t end = proc_self_cgroup.find('\n');
        const std::string_view line = proc_self_cgroup.substr(0, end);
        proc_self_cgroup.remove_prefix(end == std::string_view::npos ? proc_self_cgroup.size() : end + 1);
        const std::size_t first = line.find(':');
        // Only the first two colons separate; any later one belongs to the group's path.
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view group = line.substr(second + 1);
        if (group.empty() || group.front() != '/') continue;
        if (id == "0" && controllers.empty()) {
            // A folder without a readable cpu.max is passed over, and the walk still goes up to
            // the mount. A limit on a parent also binds the groups below it, hence the lowest of
            // all.
            for (const std::string& mount : {root, root + "/unified"})
                for (const std::string& folder : group_and_parents(mount, group))
                    if (const auto text = read_text(folder + "/cpu.max")) keep_lower(lowest, cpu_max_count(*text));
        } else if (names_cpu_controller(controllers)) {
            // A v1 hierarchy may be mounted under its full controller list, such as "cpu,cpuacct",
            // or under plain "cpu"; both are tried.
            for (const std::string& mount : {root + "/" + std::string(controllers), root + "/cpu"}) {
                for (const std::string& folder : group_and_parents(mount, group)) {
                    const auto quota = read_text(folder + "/cpu.cfs_quota_us");
                    const auto period = read_text(folder + "/cpu.cfs_period_us");
                    if (!quota || !period) continue;
                    const auto q = whole_number(*quota);
                    const auto p = whole_number(*period);
                    if (q && p) keep_lower(lowest, quota_cpu_count(*q, *p));
                }
            }
        }
    }
    return lowest;
}

int usable_cpu_count() {
    int count = affinity_cpu_count();
    if (const auto text = read_text("/proc/self/cgroup"))
        if (const auto quota = cgroup_cpu_count(*text, "/sys/fs/cgroup"); quota && (count <= 0 || *quota < count))
            count = *quota;
    return std::max(count, 1);
}

}  // namespace pellanor
