# The batch tool the tests compare with: PELLANOR_BATCH names it (the
# project's CTest sets it); without it those tests are skipped.
batch_tool <- function() {
  tool <- Sys.getenv("PELLANOR_BATCH")
  if (tool == "") skip("PELLANOR_BATCH names no batch tool")
  tool
}

# The batch tool's arguments for the arguments of pellanor_run(), in the
# order in which a result's manifest records them.
batch_arguments <- function(set = list(), sweep = list(), unit = "s", seed = 1, thickness = 1) {
  text <- function(x) if (is.character(x)) x else as.character(x)
  c(unlist(Map(function(name, value) c("--set", paste0(name, "=", text(value))), names(set), set),
           use.names = FALSE),
    "--unit", unit, "--seed", text(seed),
    unlist(Map(function(name, values) c("--sweep", paste0(name, "=", paste(text(values), collapse = ","))),
               names(sweep), sweep), use.names = FALSE),
    "--thickness", text(thickness))
}

# Runs the batch tool in a new folder; its exit status, its stderr and the
# folder.
run_batch_tool <- function(arguments) {
  folder <- tempfile("batch")
  dir.create(folder)
  old <- setwd(folder)
  on.exit(setwd(old))
  err <- file.path(folder, "stderr.txt")
  status <- system2(batch_tool(), shQuote(arguments), stdout = FALSE, stderr = err)
  list(status = status, stderr = readLines(err), folder = folder)
}

# The message the batch tool gives for a usage error, without the tool's
# name and the pointer to --help.
batch_usage_error <- function(arguments) {
  run <- run_batch_tool(c(arguments, "--quiet", "--out", "x.csv"))
  expect_identical(run$status, 2L)
  sub(" \\(see --help\\)$", "", sub("^pellanor-batch: ", "", run$stderr[1]))
}

file_bytes <- function(path) readBin(path, "raw", file.size(path))

# Every warning of expr, in order, and its value.
collect_warnings <- function(expr) {
  warnings <- character()
  value <- withCallingHandlers(expr, warning = function(w) {
    warnings <<- c(warnings, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = warnings)
}

`%||%` <- function(x, y) if (is.null(x)) y else x
