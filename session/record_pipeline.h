// Runs the records [first, end) of a batch on the process's arena of
// threads (sim/cpu_arena.h) as a oneTBB pipeline: a serial source hands
// out the record numbers in order, the records are made in parallel, and
// a serial step takes them in record order. Every front end that runs
// many records (the batch tool, the R and Python modules) runs them here.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_group.h>

#include "sim/cpu_arena.h"

namespace pellanor {

// What the pipeline is told, and what it does between records.
template <class Made, class Workspace>
struct RecordSteps {
    // Makes record k in a workspace of its own (a run session, an image to
    // draw into again: whatever the records reuse); may run on any thread.
    // stop turns true when the pipeline stops: a long record may end early
    // (its result is then dropped).
    std::function<Made(std::int64_t k, Workspace& workspace, const std::atomic<bool>& stop)> make;
    // Takes record k, in record order, on one thread at a time; false
    // stops the pipeline (no later record is taken). With a store step,
    // what take leaves in made goes on to it.
    std::function<bool(std::int64_t k, Made&& made)> take;
    // Optional, after take, in record order: what stores record k (from
    // what take left in made), or nothing. It runs later as a task of its
    // own on any thread, stores side by side, so that slow writes (the
    // journal's) hold up neither the taker nor the records being made.
    // Every store given is done before the pipeline returns, even when a
    // later record stopped it.
    std::function<std::function<void()>(std::int64_t k, Made& made)> store;
    // Asked before each record starts (may be empty): true stops the
    // pipeline, as Ctrl-C in an R or Python session does.
    std::function<bool()> cancelled;
};

// Makes and takes the records [first, end) with at most in_flight of them
// made or waiting to be taken at once: they and their workspaces (at most
// in_flight, made as needed and kept for later records) bound the memory.
// A record made after the pipeline stopped is dropped (destroyed) without
// being taken. Returns true when every record was taken. An exception of
// make or take stops the pipeline and is thrown again here.
template <class Made, class Workspace>
bool run_record_pipeline(std::int64_t first, std::int64_t end, int in_flight,
                         const RecordSteps<Made, Workspace>& steps) {
    if (first >= end) return true;
    // A token carries only plain pointers: oneTBB does not destroy the
    // values of tokens still in flight when a step throws, so what they
    // own lives in slots of this function. The tokens alive at once are
    // consecutive records (the source and the taker go in record order),
    // at most in_flight of them, so record k's slot is k modulo in_flight.
    const int slots_in_flight = std::max(in_flight, 1);
    std::vector<std::unique_ptr<Made>> slots(static_cast<std::size_t>(slots_in_flight));
    const auto slot_of = [&](std::int64_t k) -> std::unique_ptr<Made>& {
        return slots[static_cast<std::size_t>((k - first) % slots_in_flight)];
    };
    struct Token {
        std::int64_t k = 0;
        Workspace* workspace = nullptr;
        bool made = false;  // record k's slot holds it
    };
    // The workspaces, handed to a record by the source and back by the
    // taker; never more than the tokens in flight.
    std::vector<std::unique_ptr<Workspace>> all;
    std::vector<Workspace*> free;
    std::mutex free_mutex;
    const auto borrow = [&] {
        const std::lock_guard lock(free_mutex);
        if (free.empty()) {
            all.push_back(std::make_unique<Workspace>());
            return all.back().get();
        }
        Workspace* workspace = free.back();
        free.pop_back();
        return workspace;
    };
    const auto give_back = [&](Workspace* workspace) {
        const std::lock_guard lock(free_mutex);
        free.push_back(workspace);
    };

    std::atomic<bool> stop{false};
    std::int64_t next = first;
    bool all_taken = true;
    const auto source = [&](tbb::flow_control& control) -> Token {
        if (next >= end || stop.load() || (steps.cancelled && steps.cancelled())) {
            if (next < end) {
                stop = true;
                all_taken = false;
            }
            control.stop();
            return {};
        }
        return Token{next++, borrow(), false};
    };
    const auto make = [&](Token token) -> Token {
        if (!stop.load()) {
            slot_of(token.k) = std::make_unique<Made>(steps.make(token.k, *token.workspace, stop));
            token.made = true;
        }
        give_back(token.workspace);
        token.workspace = nullptr;
        return token;
    };
    // Takes record k; false when it goes no further (its slot is then
    // empty).
    const auto take = [&](Token& token) {
        if (token.made && !stop.load()) {
            if (steps.take(token.k, std::move(*slot_of(token.k)))) return true;
            stop = true;
        }
        slot_of(token.k).reset();
        token.made = false;
        all_taken = false;
        return false;
    };
    // The stores under way: at most in_flight of them; past that, the
    // taker stores the record itself, so that their memory stays bounded
    // when the disk is slower than the records. They have a context of
    // their own: a step that throws cancels the pipeline's tasks, not the
    // stores of the records already taken.
    tbb::task_group_context own(tbb::task_group_context::isolated);
    tbb::task_group stores(own);
    std::atomic<int> storing{0};
    const auto take_last = [&](Token token) {
        if (!take(token)) return;
        const std::unique_ptr<Made> made = std::move(slot_of(token.k));
        if (!steps.store) return;
        std::function<void()> store = steps.store(token.k, *made);
        if (!store) return;
        if (storing.load() >= slots_in_flight) {
            store();
            return;
        }
        ++storing;
        stores.run([&storing, store = std::move(store)] {
            store();
            --storing;
        });
    };
    try {
        run_in_cpu_arena([&] {
            try {
                tbb::parallel_pipeline(
                    static_cast<std::size_t>(slots_in_flight),
                    tbb::make_filter<void, Token>(tbb::filter_mode::serial_in_order, source) &
                        tbb::make_filter<Token, Token>(tbb::filter_mode::parallel, make) &
                        tbb::make_filter<Token, void>(tbb::filter_mode::serial_in_order, take_last));
            } catch (...) {
                stop = true;
                stores.wait();
                throw;
            }
            stores.wait();
        });
    } catch (...) {
        stop = true;
        throw;
    }
    return all_taken;
}

}  // namespace pellanor
