// The registry of this process's temporary files: every one is registered
// until it is renamed into place or removed, in storage set aside before
// the file is made, so that a signal handler can remove them all without
// allocating or locking.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace pellanor {

// One registered path. States: free, being filled (not yet a file the
// handler may remove), live. Its buffer is the slot's own, kept for the
// next path it holds; only the thread that reserved it writes it.
struct RegistrySlot {
    std::atomic<int> state{0};
    std::atomic<char*> path{nullptr};  // the slot's path, NUL-terminated
    std::size_t capacity = 0;          // bytes of the buffer at path
};

// A slot being filled with path; null (errno set) when the path is too
// long or no memory is left. The caller may change the path's characters
// in place (mkstemp does) before it publishes the slot.
RegistrySlot* reserve_slot(const std::string& path);
// Gives a reserved or live slot back.
void release_slot(RegistrySlot* slot);
// Makes a reserved slot live: from now on the handler removes its file.
void publish_slot(RegistrySlot* slot);

// Registers an existing path (a file created through a dangling link);
// false when no slot can be had or the path is too long.
bool register_path(const std::string& path);
// Takes the live slot holding path out of the registry.
void unregister_path(const std::string& path);

// Removes every registered temporary file. Async-signal-safe: unlink
// only, no allocation, no lock.
void remove_registered_temporaries() noexcept;

// The number of temporary files registered now.
std::size_t registered_temporary_count();

}  // namespace pellanor
