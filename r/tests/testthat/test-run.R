# pellanor_run() on its own: its arguments, threads, plots, interrupts.

small <- list(runs = 2, cycles = 2, hours = 2, reach = 30, ingest1 = 2, ingest2 = 2, deficit = 10)

test_that("the records do not depend on the number of jobs", {
  sweep <- list(p1 = c(0.02, 0.05, 0.08), food1 = c(100, 140))
  one <- pellanor_run(set = small, sweep = sweep, unit = "m", seed = 9, jobs = 1)
  four <- pellanor_run(set = small, sweep = sweep, unit = "m", seed = 9, jobs = 4)
  expect_identical(four, one)
  expect_identical(one$seeds, 9 + 0:5)
  expect_identical(nrow(one$tidy), 6L * 2L * 2L)
  expect_identical(as.data.frame(one), one$tidy)
  expect_output(print(one), "6 records, 24 rows")
})

test_that("numbers are given as the texts the batch tool reads", {
  # Whole numbers in plain digits (an integer reading takes no exponent),
  # others in their shortest form; factors by their labels.
  result <- pellanor_run(set = list(runs = 2L, cycles = 1, reach = 1e5, p1 = 0.1 + 0.2, food1 = factor("90")),
                         unit = "m")
  row <- result$tidy[1, ]
  expect_identical(row$reach, 100000L)
  expect_identical(row$p1, 0.30000000000000004)
  expect_identical(row$food1, 90L)
  expect_error(pellanor_run(set = list(runs = NA_real_)), "runs holds NA")
  expect_error(pellanor_run(set = list(runs = 1:2)), "one value")
  expect_error(pellanor_run(set = list(2)), "name")
  expect_error(pellanor_run(set = list(runs = TRUE)), "text or numbers")
  expect_error(pellanor_run(seed = 1.5), "seed must be a whole number")
})

test_that("a plot is an 800 x 1900 nativeRaster that grid draws", {
  result <- pellanor_run(set = small, sweep = list(p1 = c(0.02, 0.05)), unit = "m", plot = TRUE, jobs = 2)
  expect_length(result$plots, 2)
  image <- result$plots[[2]]
  expect_s3_class(image, "nativeRaster")
  expect_identical(dim(image), c(800L, 1900L))
  # Opaque pixels, not all of one colour.
  expect_true(all(bitwShiftR(image, 24L) == 255L | bitwShiftR(image, 24L) == -1L))
  expect_gt(length(unique(as.vector(image))), 2)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_silent(grid::grid.raster(image))
  expect_null(pellanor_run(set = small, unit = "m")$plots)
})

test_that("an interrupt stops the run with an error", {
  skip_on_os("windows")
  # Records for far more than the second after which the interrupt comes.
  # system() runs the command as "COMMAND &": the shell waits in the
  # background, so that the run has started when the interrupt comes.
  system(sprintf("sh -c 'sleep 1; kill -INT %d'", Sys.getpid()), wait = FALSE)
  expect_error(pellanor_run(set = list(runs = 4, cycles = 10), sweep = list(p1 = seq(0.001, 0.003, length.out = 4000)),
                            jobs = 2),
               "The run was cancelled.", fixed = TRUE)
})

test_that("the fields are listed with their names, defaults and units", {
  fields <- pellanor_fields()
  expect_named(fields, c("short_name", "control", "label", "default", "unit"))
  runs <- fields[fields$short_name == "runs", ]
  expect_identical(runs$control, "foraging_repeats_tb")
  expect_identical(runs$default, "10")
  expect_identical(fields$unit[fields$short_name == "food1"], "J")
})

test_that("the export is written safely, and a failure is an error", {
  result <- pellanor_run(set = small, unit = "m")
  missing <- file.path(tempfile("no-folder"), "x.csv")
  expect_error(pellanor_export(result, missing), "File creation error. Disk full?", fixed = TRUE)
  expect_error(pellanor_manifest(result, missing), "cannot write the file")
  expect_error(pellanor_export(list(), tempfile()), "pellanor_run")
  file <- tempfile(fileext = ".csv")
  writeLines("old", file)
  expect_identical(pellanor_export(result, file), file)
  expect_identical(readBin(file, "raw", 200), result$files$export[seq_len(min(200, length(result$files$export)))])
})
