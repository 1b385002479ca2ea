// The registry of temporary files: fixed chunks of slots that a signal
// handler walks without a lock, and an index by path for the code that
// takes files out again.
#include "results/cleanup_registry.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace pellanor {

namespace {

enum SlotState : int { slot_free = 0, slot_filling = 1, slot_live = 2 };

constexpr std::size_t slots_per_chunk = 64;
struct Chunk {
    RegistrySlot slots[slots_per_chunk];
    std::atomic<Chunk*> next{nullptr};
};
// The first chunk is static; further chunks are added (never freed) by the
// code that registers a file, before the file exists.
Chunk first_chunk;

RegistrySlot* reserve_free_slot() {
    Chunk* chunk = &first_chunk;
    for (;;) {
        for (RegistrySlot& slot : chunk->slots) {
            int expected = slot_free;
            if (slot.state.compare_exchange_strong(expected, slot_filling, std::memory_order_acquire))
                return &slot;
        }
        Chunk* next = chunk->next.load(std::memory_order_acquire);
        if (next == nullptr) {
            Chunk* added = new (std::nothrow) Chunk;
            if (added == nullptr) return nullptr;
            if (chunk->next.compare_exchange_strong(next, added, std::memory_order_acq_rel))
                next = added;
            else
                delete added;  // another thread added one: next holds it
        }
        chunk = next;
    }
}

// Buffers that slots outgrew: never freed, since a handler may still be
// reading one. Rare: the paths of one batch are much alike in length.
std::mutex& retired_mutex = *new std::mutex;
std::vector<std::unique_ptr<char[]>>& retired_buffers = *new std::vector<std::unique_ptr<char[]>>;

// The live slots by path, so that taking one out does not search them
// all (a batch may hold tens of thousands of plots). When memory ran out
// for an entry, a search finds the slots the index lacks.
std::mutex& index_mutex = *new std::mutex;
std::unordered_multimap<std::string, RegistrySlot*>& slot_index =
    *new std::unordered_multimap<std::string, RegistrySlot*>;
bool index_incomplete = false;

}  // namespace

void release_slot(RegistrySlot* slot) { slot->state.store(slot_free, std::memory_order_release); }

RegistrySlot* reserve_slot(const std::string& path) {
    if (path.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    RegistrySlot* slot = reserve_free_slot();
    if (slot == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    char* buffer = slot->path.load(std::memory_order_relaxed);
    if (slot->capacity < path.size() + 1) {
        const std::size_t capacity = std::max<std::size_t>(path.size() + 1 + 64, 128);
        std::unique_ptr<char[]> bigger(new (std::nothrow) char[capacity]);
        if (!bigger) {
            release_slot(slot);
            errno = ENOMEM;
            return nullptr;
        }
        if (buffer != nullptr) {
            try {
                const std::lock_guard lock(retired_mutex);
                retired_buffers.emplace_back(buffer);
            } catch (...) {
                // Out of memory: the old buffer stays allocated, unreferenced.
            }
        }
        buffer = bigger.release();
        slot->capacity = capacity;
        slot->path.store(buffer, std::memory_order_release);
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return slot;
}

void publish_slot(RegistrySlot* slot) {
    {
        const std::lock_guard lock(index_mutex);
        try {
            slot_index.emplace(slot->path.load(std::memory_order_relaxed), slot);
        } catch (...) {
            index_incomplete = true;
        }
    }
    slot->state.store(slot_live, std::memory_order_release);
}

void unregister_path(const std::string& path) {
    if (path.empty()) return;
    {
        const std::lock_guard lock(index_mutex);
        if (const auto found = slot_index.find(path); found != slot_index.end()) {
            RegistrySlot* slot = found->second;
            slot_index.erase(found);
            release_slot(slot);
            return;
        }
        if (!index_incomplete) return;
    }
    for (Chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (RegistrySlot& slot : chunk->slots)
            if (slot.state.load(std::memory_order_acquire) == slot_live && path == slot.path.load()) {
                release_slot(&slot);
                return;
            }
}

bool register_path(const std::string& path) {
    RegistrySlot* slot = reserve_slot(path);
    if (slot == nullptr) return false;
    publish_slot(slot);
    return true;
}

void remove_registered_temporaries() noexcept {
    for (Chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (RegistrySlot& slot : chunk->slots)
            if (slot.state.load(std::memory_order_acquire) == slot_live) unlink(slot.path.load());
}

std::size_t registered_temporary_count() {
    std::size_t count = 0;
    for (Chunk* chunk = &first_chunk; chunk != nullptr; chunk = chunk->next.load(std::memory_order_acquire))
        for (RegistrySlot& slot : chunk->slots)
            if (slot.state.load(std::memory_order_acquire) == slot_live) ++count;
    return count;
}

}  // namespace pellanor
