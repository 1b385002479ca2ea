# The tidy table as R reads it with read.csv alone: syntactic column names
# that read.csv keeps as they are, numeric columns, "not reached" as NA,
# and the snippet of the README (table and schema) working as shown.
#
# Usage: Rscript tidy_r.R PELLANOR_BATCH README.md
args <- commandArgs(trailingOnly = TRUE)
batch <- normalizePath(args[1])
readme <- readLines(args[2])
work <- tempfile("tidy-r")
dir.create(work)
tidy <- file.path(work, "sweep-tidy.csv")
status <- system2(batch, c("--seed", "3", "--unit", "m", "--set", "runs=2", "--set", "cycles=3",
                           "--set", "hours=2", "--set", "reach=30", "--set", "ingest1=2",
                           "--set", "ingest2=2", "--set", "deficit=10", "--set", "p1=0.05",
                           "--sweep", "p1=0.05,0.06", "--sweep", "food1=140,0",
                           "--out", file.path(work, "out.csv"), "--tidy", tidy),
                  stdout = FALSE, stderr = FALSE)
stopifnot(status == 0)

header <- strsplit(readLines(tidy, n = 1), ",")[[1]]
d <- read.csv(tidy)
# check.names changed nothing: every name is syntactic and none reserved.
stopifnot(identical(names(d), header), identical(make.names(header), header))
stopifnot(nrow(d) == 4 * 2 * 3)
stopifnot(is.numeric(d$food1), is.numeric(d$p1), is.numeric(d$cost), is.integer(d$repeat_no))
stopifnot(is.numeric(d$final_mean_energy_full_precision_J), is.character(d$time_unit))
starved <- d[d$food1 == 0, ]
stopifnot(nrow(starved) == 12, all(is.na(starved$equilibrium_time)), all(is.na(starved$young_fed_time)))
stopifnot(any(!is.na(d$young_fed_time[d$food1 == 140])))
stopifnot(!anyNA(d$end_of_day_energy_J))

# The schema beside the table, read with base R (no JSON package needed
# for the field names and units: one "name" and its "unit" per field).
schema <- readLines(file.path(work, "sweep-tidy.schema.json"))
field_names <- sub('.*"name": "([^"]*)".*', "\\1", grep('"name":', schema, value = TRUE))
stopifnot(identical(field_names, header))
stopifnot(any(grepl('"unit": "J/min"', schema, fixed = TRUE)))

# The README's snippet, run as it stands in the folder of the table.
start <- grep("^ *```r$", readme)
stopifnot(length(start) == 1)
end <- start + which(grepl("^ *```$", readme[-(1:start)]))[1]
snippet <- readme[(start + 1):(end - 1)]
old <- setwd(work)
invisible(capture.output(eval(parse(text = snippet))))
setwd(old)
stopifnot(nrow(energy) == 2 * 3, identical(units$unit[units$name == "cost"], "J/min"))
stopifnot(all(c("p1", "!is.na(young_fed_time)") %in% names(fed)))
cat("read.csv read", nrow(d), "rows of", ncol(d), "columns\n")
unlink(work, recursive = TRUE)
