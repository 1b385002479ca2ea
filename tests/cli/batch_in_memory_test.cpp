// The batch in memory against the batch tool: the same export file,
// manifest and tidy table for the same options; usage errors and failed
// records with the tool's messages; the cancellation hook asked on the
// calling thread. (The Python module's tests compare the tidy columns cell
// by cell.)
#include "cli/batch_in_memory.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "results/sha256.h"
#include "tests/results/temp_folder.h"

namespace pellanor {
namespace {

// Runs the batch tool with args; its exit status.
int run_tool(const std::vector<std::string>& args) {
    // execv wants pointers to writable characters, hence the casts. The pointers lead into the
    // strings of args, which outlive the call, and --quiet keeps the tool's record lines out of
    // the test's own output.
    std::vector<char*> argv{const_cast<char*>(PELLANOR_BATCH)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(const_cast<char*>("--quiet"));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        execv(PELLANOR_BATCH, argv.data());
        // _exit ends the child without running the exit handlers and stream buffers it copied from
        // the test process. A failed execv thus shows as status 127.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two sweeps of 2 and 3 values give 6 records, each of 2 runs and 2 cycles.
BatchRequest small_sweep() {
    BatchRequest request;
    // The comma and the quotation mark are texts that a CSV file has to quote, and the text of
    // food2 is also the one that draws the single warning.
    request.sets = {{"runs", "2"}, {"cycles", "2"}, {"day2", "1,500"}, {"food2", "x\"y"}};
    request.sweeps = {{"p1", {"0.001", "0.0025"}}, {"foraging_food_energy_value_J_tb", {"100", "140", "0"}}};
    request.unit = "m";
    request.seed = 4294967294;  // the seeds wrap around
    request.jobs = 3;
    request.plot = true;
    request.thickness = 2;
    return request;
}

TEST(BatchRun, GivesTheBatchToolsFiles) {
    testing::TempFolder folder;
    BatchRequest request = small_sweep();
    // The names belong in the request because the tool is started with result.command_line, and
    // its files are then read back from these same names.
    request.files = {(folder.path() / "out.csv").string(), (folder.path() / "tidy.csv").string(),
                     (folder.path() / "plot.png").string(), (folder.path() / "out.json").string()};
    const BatchResult result = run_batch(request);
    ASSERT_EQ(result.failure, BatchFailure::none) << result.error.message();
    ASSERT_EQ(run_tool(result.command_line), 0);

    EXPECT_EQ(result.export_text, testing::read_all(request.files.export_file));
    EXPECT_EQ(result.manifest_text, testing::read_all(request.files.manifest_file));
    const std::string tidy = testing::read_all(request.files.tidy_file);
    EXPECT_EQ(result.tidy_sha256, sha256_hex(tidy));
    ASSERT_EQ(result.records.size(), 6u);
    // Seeds count up from 4294967294 modulo 2^32, so record 1 has the largest seed and record 2
    // starts again at 0.
    EXPECT_EQ(result.records[1].seed, 4294967295u);
    EXPECT_EQ(result.records[2].seed, 0u);
    EXPECT_EQ(result.tidy_rows, 6 * 2 * 2);
    std::string header;
    for (const BatchColumn& column : result.tidy) {
        header += (header.empty() ? "" : ",") + column.column.name;
        // A column's store says which of its three vectors holds the cells. That one must have a
        // cell for each row: 6 records x 2 runs x 2 cycles = 24.
        const std::size_t cells = column.store == BatchColumn::Store::integers  ? column.integers.size()
                                  : column.store == BatchColumn::Store::numbers ? column.numbers.size()
                                                                                 : column.codes.size();
        EXPECT_EQ(cells, 24u) << column.column.name;
    }
    EXPECT_EQ(tidy.substr(0, tidy.find('\n')), header);
    for (const BatchRecord& record : result.records) {
        EXPECT_EQ(record.plot.rows, 800);
        EXPECT_EQ(record.plot.cols, 1900);
        EXPECT_EQ(record.equilibrium_time.size(), 4u);
    }
    EXPECT_EQ(result.warnings.size(), 1u);  // food2 once, not once per record
}

TEST(BatchRun, UsageErrorsAndFailedRecordsCarryTheToolsMessages) {
    struct Case {
        BatchRequest request;
        BatchFailure failure;
        std::string message;
    };
    std::vector<Case> cases(5);
    cases[0].request.sets = {{"nosuch", "1"}};
    cases[0] = {cases[0].request, BatchFailure::usage, "unknown field name \"nosuch\""};
    cases[1].request.sweeps = {{"runs", {"1", "2"}}};
    cases[1] = {cases[1].request, BatchFailure::usage,
                "cannot sweep foraging_repeats_tb: one file has one number of runs and cycles"};
    // Four sweeps of 216 values give 216^4 = 2176782336 records, just over the limit, while 215^4
    // = 2136750625 would still pass.
    for (const char* name : {"p1", "p2", "food1", "food2"}) {
        std::vector<std::string> values(216, "1");
        cases[2].request.sweeps.push_back({name, values});
    }
    cases[2] = {cases[2].request, BatchFailure::usage, "the sweeps give more than 2147483647 records"};
    cases[3].request.thickness = 11;
    cases[3] = {cases[3].request, BatchFailure::usage, "--thickness must be a whole number from 1 to 10, got \"11\""};
    // The text of day1 is no usage error: it fails only when record 0 is run, so the failure is of
    // the other kind and the message names the record.
    cases[4].request.sets = {{"runs", "2"}, {"cycles", "1"}, {"day1", "none"}};
    cases[4] = {cases[4].request, BatchFailure::run,
                "record 0: The daily food of Cycle 1 (foraging_day1_tb) is not a number: \"none\""};
    for (const Case& c : cases) {
        const BatchResult result = run_batch(c.request);
        EXPECT_EQ(result.failure, c.failure) << c.message;
        EXPECT_EQ(result.error.message(), c.message);
        // A batch that fails hands back no part of its results.
        EXPECT_TRUE(result.records.empty());
        EXPECT_TRUE(result.export_text.empty());
    }
}

TEST(BatchRun, CancellingIsAskedOnTheCallingThread) {
    BatchRequest request;
    request.sets = {{"cycles", "3"}};
    // Equal values in a sweep still count as separate records, so this makes 200 of them, enough
    // work to be left when the third question comes.
    request.sweeps = {{"p1", std::vector<std::string>(200, "0.001")}};
    request.jobs = 2;
    const std::thread::id caller = std::this_thread::get_id();
    int asked = 0;
    // The flag and the counter are plain variables without a lock, which holds only while the hook
    // is asked on one thread.
    bool elsewhere = false;
    request.cancelled = [&] {
        elsewhere |= std::this_thread::get_id() != caller;
        return ++asked == 3;
    };
    const BatchResult result = run_batch(request);
    EXPECT_EQ(result.failure, BatchFailure::cancelled);
    // Exactly three: after the hook has said yes it is not asked again.
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(elsewhere);
    EXPECT_TRUE(result.records.empty());
}

}  // namespace
}  // namespace pellanor
