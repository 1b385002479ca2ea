// One record carried out as the batch tool (and its replay) does it: the
// run through a session, the graph limits (and the plot, when asked for,
// encoded as PNG), the summary and the store into the session's results
// buffer as a buffer of one record.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "session/run_session.h"
#include "sim/field_texts.h"
#include "sim/model.h"

namespace pellanor::batch {

// The CPUs of the process that no worker is using: a worker that finds
// no more records to run gives its CPU back, and a drawing borrows what
// is spare while it lasts, so that the last records of a batch draw on
// the CPUs the finished workers left. Never more threads than CPUs.
class SpareCpus {
public:
    // cpus: the CPUs the process may use; workers: the threads that run
    // records, one CPU each (more workers than CPUs leave none spare).
    SpareCpus(int cpus, int workers) : cpus_(cpus), spare_(cpus - workers) {}

    // The CPUs one drawing has: its worker's own and what was spare when
    // it began, up to all the process may use; given back when it ends.
    // Without spare CPUs to draw on (null), none are borrowed.
    class Lease {
    public:
        explicit Lease(SpareCpus* from)
            : from_(from), borrowed_(from != nullptr ? from->borrow(from->cpus_ - 1) : 0) {}
        ~Lease() {
            if (from_ != nullptr) from_->give_back(borrowed_);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        int threads() const { return 1 + borrowed_; }

    private:
        SpareCpus* from_;
        int borrowed_;
    };

    // Takes up to most spare CPUs; returns how many it took.
    int borrow(int most) {
        int spare = spare_.load();
        for (;;) {
            const int take = std::min(most, spare);
            if (take <= 0) return 0;
            if (spare_.compare_exchange_weak(spare, spare - take)) return take;
        }
    }
    void give_back(int n) { spare_ += n; }

private:
    int cpus_;
    std::atomic<int> spare_;
};

struct RecordPlot {
    bool draw = false;           // draw the plot and encode it
    int thickness = 1;           // line thickness, 1 to 10
    int threads = 0;             // drawing threads; 0: one per usable CPU
    SpareCpus* spare = nullptr;  // when given: one thread, and as many more as are spare
    cv::Mat* image = nullptr;    // an image to draw into again (any size); none: a new one
};

struct RecordOutcome {
    std::string error;        // for the user; empty when the record was made
    double final_mean = 0;    // J, the mean final energy at full precision
    std::string png;          // the plot as PNG, when drawn
};

// texts are the record's field texts; the run writes some of them back,
// and the summary. progress may cancel the run between repeats. On
// success the session's buffer holds the record as its record 0. Throws
// what the model, the drawing or the encoder throw (std::bad_alloc, a
// cv::Exception).
RecordOutcome carry_out_record(RunSession& session, FieldTexts& texts, std::uint32_t seed, const RecordPlot& plot,
                               const RepeatProgress& progress = {});

}  // namespace pellanor::batch
