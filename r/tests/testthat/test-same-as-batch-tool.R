# pellanor_run() gives the records of pellanor-batch: the tidy table as
# read.csv() reads the tool's --tidy file, the export file and the manifest
# byte for byte, and the tool's replay accepts the manifest.

cases <- list(
  hours = list(set = list(runs = 3, cycles = 4, hours = 6, rest_hours = 18, reach = 1, ingest1 = 1,
                          ingest2 = 1, p1 = 0.3, p2 = 0.2, deficit = 10),
               unit = "h", seed = 11),
  # Seeds past 2^31 - 1 are doubles in read.csv(); they wrap at 2^32.
  minutes = list(set = list(runs = 2, cycles = 3, reach = 30, ingest1 = 2, ingest2 = 2, p1 = 0.05,
                            deficit = 10),
                 unit = "m", seed = 4294967295),
  seconds = list(set = list(runs = 2, cycles = 2), unit = "s", seed = 1),
  # Two sweeps, the first varying slowest; food1 = 0 reaches no equilibrium
  # (empty cells, NA).
  sweep = list(set = list(runs = 2, cycles = 3, hours = 2, reach = 30, ingest1 = 2, ingest2 = 2,
                          deficit = 10),
               sweep = list(p1 = c("0.05", "0.06"), food1 = c(140, 0)), unit = "m", seed = 3),
  # Texts that need quoting or do not read: a misplaced group separator
  # (falls back), a quote and a line break, a name R reads as NA, an empty text, one
  # that is not ASCII, blanks around a number.
  hostile = list(set = list(runs = 2, cycles = 2, food2 = "8,5", cost = "0.09\"q\nx", limit = "NA",
                            p2 = "", rest_cost = "0,07\u00e9", sigmoid = " 10 "),
                 unit = "m", seed = 5)
)

for (name in names(cases)) {
  test_that(paste("the", name, "case gives the batch tool's tidy table, export file and manifest"), {
    case <- cases[[name]]
    arguments <- batch_arguments(case$set, case$sweep %||% list(), case$unit, case$seed)
    tool <- run_batch_tool(c(arguments, "--out", "pellanor.csv", "--tidy", "pellanor-tidy.csv",
                             "--manifest", "pellanor.json", "--quiet"))
    expect_identical(tool$status, 0L)
    run <- collect_warnings(pellanor_run(set = case$set, sweep = case$sweep %||% list(), unit = case$unit,
                                         seed = case$seed, jobs = 2))
    result <- run$value

    expect_identical(result$tidy, read.csv(file.path(tool$folder, "pellanor-tidy.csv")))
    records <- nrow(unique(result$tidy["record"]))
    expect_identical(result$seeds, (case$seed + seq_len(records) - 1) %% 2^32)
    expect_equal(result$final_means, unique(result$tidy[c("record", "final_mean_energy_full_precision_J")])[[2]])

    export <- tempfile(fileext = ".csv")
    pellanor_export(result, export)
    expect_identical(file_bytes(export), file_bytes(file.path(tool$folder, "pellanor.csv")))
    manifest <- file.path(tempfile("manifest"), "pellanor.json")
    dir.create(dirname(manifest))
    pellanor_manifest(result, manifest)
    expect_identical(file_bytes(manifest), file_bytes(file.path(tool$folder, "pellanor.json")))
    replay <- run_batch_tool(c("replay", manifest))
    expect_identical(replay$status, 0L, info = paste(replay$stderr, collapse = "\n"))

    if (name == "hostile") {
      # Each text that does not read is named once, with its fallback.
      expect_length(run$warnings, 5)
      for (field in c("food2", "cost", "rest_cost", "limit", "p2"))
        expect_match(run$warnings, paste0("^", field, " \\("), all = FALSE)
    } else {
      expect_length(run$warnings, 0)
    }
  })
}

test_that("usage errors are errors with the batch tool's message", {
  usages <- list(
    list(set = list(nope = 1)),
    list(sweep = list(runs = c(1, 2))),
    list(sweep = list(foraging_max_time_points_tb = c(1, 2))),
    list(sweep = list(p1 = seq(0, 1, length.out = 2000), p2 = seq(0, 1, length.out = 2000),
                      food1 = seq(1, 2, length.out = 1000))),
    list(unit = "x"),
    list(seed = -1),
    list(seed = 2^32),
    list(thickness = 11)
  )
  for (usage in usages) {
    arguments <- do.call(batch_arguments, usage)
    expect_error(do.call(pellanor_run, usage), batch_usage_error(arguments), fixed = TRUE)
  }
  expect_error(pellanor_run(jobs = 0), batch_usage_error(c("--jobs", "0")), fixed = TRUE)
})

test_that("a record that cannot be carried out is an error with the batch tool's message", {
  set <- list(runs = 2, cycles = 2, day2 = "lots")
  tool <- run_batch_tool(c(batch_arguments(set), "--out", "x.csv", "--quiet"))
  expect_identical(tool$status, 1L)
  expect_error(pellanor_run(set = set), sub("^pellanor-batch: ", "", tool$stderr[1]), fixed = TRUE)
})
