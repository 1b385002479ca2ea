# pellanor_run(): the records of a batch, carried out by the program's own
# core, as a tidy data frame with the records' seeds, final means and plots.

#' Carry out the records of a batch
#'
#' Carries out every record that `pellanor-batch` carries out for the same
#' `--set`, `--sweep`, `--unit`, `--seed` and `--thickness`, with the
#' program's own model, and returns the records' tidy table with their
#' seeds, final mean energies and (with `plot = TRUE`) plots.
#'
#' Every field starts at its default text (see [pellanor_fields()]); `set`
#' replaces the texts of some, and each element of `sweep` gives one record
#' per value. Several sweeps give every combination, the first varying
#' slowest; Runs and Cycles cannot be swept. Record `k` (counted from 0)
#' uses the seed `(seed + k) mod 2^32`.
#'
#' Values may be texts, which the run reads as the batch tool reads them
#' (`"."` as decimal separator), or numbers, which are written as such a
#' text first: whole numbers below \eqn{10^{15}} in plain digits (`1e6`
#' becomes `"1000000"`), others in the shortest form that reads back as
#' the same number (`0.0025`), `NaN` and `Inf` as `"NaN"` and `"Infinity"`.
#'
#' The records run on `jobs` threads at once. Between records the run
#' checks for an interrupt (Ctrl-C or Esc in R): an interrupted run stops
#' with an error and returns nothing. A field text that does not read, so
#' that the run falls back to a fixed value, gives a warning naming the
#' field; a usage error (an unknown field name, Runs or Cycles swept, more
#' than 2,147,483,647 records, a bad unit, seed or thickness) and a failed
#' run are errors with the batch tool's message.
#'
#' @param set Field texts to replace: a named list or named vector, one
#'   value per name. Names are short names (`"runs"`, `"p1"`) or control
#'   names (`"foraging_repeats_tb"`), as in `--set NAME=TEXT`.
#' @param sweep Fields to sweep: a named list of vectors of values, as in
#'   `--sweep NAME=V1,V2,...` (so a value cannot hold a comma).
#' @param unit The time step: `"s"` (second), `"m"` (minute) or `"h"` (hour).
#' @param seed The seed of record 0, a whole number from 0 to 4294967295.
#' @param jobs The number of records carried out at once, 1 to 4096; `NULL`
#'   for as many as the batch tool would carry out: the CPUs the process may
#'   use (its CPU mask and quota), fewer when memory would not hold them.
#' @param plot `TRUE` to draw each record's plot as well.
#' @param thickness The plot's line thickness, 1 to 10.
#'
#' @return An object of class `pellanor_result`, a list with
#'   \describe{
#'     \item{`tidy`}{the tidy table: a data frame with one row per record,
#'       repeat and day, with the same column names, types and values as
#'       `read.csv()` of the file that `pellanor-batch --tidy` writes for the
#'       same arguments: `record` (from 0), `seed`, `time_unit`, the text of
#'       every field a run reads (named by its short name, else its control
#'       name, and typed as `read.csv()` types it: a column of numbers is
#'       numeric, `"NA"` is `NA`), `repeat_no` and `day` (from 1),
#'       `equilibrium_time` and `young_fed_time` (time steps from the start
#'       of the animal's life; `NA` when not reached), `end_of_day_energy_J`
#'       and the record's `final_mean_energy_full_precision_J`. One
#'       difference: `read.csv()` turns a carriage return inside a quoted
#'       cell into a line feed, while here a field text keeps it;}
#'     \item{`seeds`}{the seed of each record (a double vector: seeds reach
#'       \eqn{2^{32} - 1});}
#'     \item{`final_means`}{each record's mean final energy in J, at full
#'       precision;}
#'     \item{`plots`}{with `plot = TRUE`, each record's plot as an
#'       800 × 1900 `nativeRaster` for [grid::grid.raster()]; else `NULL`.}
#'   }
#'   [as.data.frame()] gives the tidy table; [pellanor_export()] and
#'   [pellanor_manifest()] write the result's export file and manifest.
#' @seealso [pellanor_fields()] for the names, [pellanor_export()],
#'   [pellanor_manifest()], `vignette("pellanor")`.
#' @export
#' @examples
#' # Two catch probabilities, three animals for two days each.
#' result <- pellanor_run(set = list(runs = 3, cycles = 2),
#'                        sweep = list(p1 = c(0.002, 0.004)), seed = 7, jobs = 1)
#' result
#' result$final_means
#' head(result$tidy[, c("record", "p1", "repeat_no",
#'                      "day", "end_of_day_energy_J")])
#'
#' # A record's plot.
#' drawn <- pellanor_run(set = list(runs = 2, cycles = 1), unit = "m",
#'                       plot = TRUE, jobs = 1)
#' grid::grid.newpage()
#' grid::grid.raster(drawn$plots[[1]])
pellanor_run <- function(set = list(), sweep = list(), unit = "s", seed = 1, jobs = NULL,
                         plot = FALSE, thickness = 1) {
  set <- named_values(set, "set")
  if (any(lengths(set) != 1L))
    stop("set: give one value for each field (", names(set)[lengths(set) != 1L][1], ")", call. = FALSE)
  sweep <- named_values(sweep, "sweep")
  if (any(lengths(sweep) == 0L))
    stop("sweep: give at least one value for each field (", names(sweep)[lengths(sweep) == 0L][1], ")",
         call. = FALSE)
  if (!is.logical(plot) || length(plot) != 1L || is.na(plot))
    stop("plot must be TRUE or FALSE", call. = FALSE)
  raw <- run_records(
    set_names = as.character(names(set)), set_texts = as.character(unlist(set, use.names = FALSE)),
    sweep_names = as.character(names(sweep)), sweep_texts = unname(sweep),
    unit = one_text(unit, "unit"), seed = one_number(seed, "seed"),
    jobs = if (is.null(jobs)) NULL else one_number(jobs, "jobs"),
    plot = plot, thickness = one_number(thickness, "thickness"))
  for (message in raw$warnings) warning(message, call. = FALSE)
  structure(list(tidy = tidy_frame(raw), seeds = raw$seeds, final_means = raw$final_means,
                 plots = if (plot) raw$plots else NULL,
                 files = list(export = raw$export, manifest = raw$manifest)),
            class = "pellanor_result")
}

# The values of a named list or vector as a list of texts, one element per
# name.
named_values <- function(values, what) {
  if (length(values) == 0L) return(list())
  if (!is.list(values) && !is.atomic(values))
    stop(what, " must be a named list", call. = FALSE)
  if (is.null(names(values)) || anyNA(names(values)) || any(names(values) == ""))
    stop(what, ": every value needs the name of its field", call. = FALSE)
  values <- as.list(values)
  for (i in seq_along(values))
    values[[i]] <- value_texts(values[[i]], paste0(what, ": ", names(values)[i]))
  values
}

# Texts for values given as texts, factors or numbers.
value_texts <- function(x, what) {
  if (is.factor(x)) x <- as.character(x)
  if (!is.character(x) && !(is.numeric(x) && !is.object(x)))
    stop(what, " must be text or numbers", call. = FALSE)
  if (anyNA(x) && !(is.double(x) && all(is.nan(x[is.na(x)]))))
    stop(what, " holds NA", call. = FALSE)
  if (is.character(x)) unname(x) else number_texts(x)
}

one_text <- function(x, what) {
  if (!is.character(x) || length(x) != 1L || is.na(x)) stop(what, " must be a single text", call. = FALSE)
  x
}

one_number <- function(x, what) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x)) stop(what, " must be a single number", call. = FALSE)
  as.double(x)
}

#' Printing a result
#'
#' @param x A result of [pellanor_run()].
#' @param ... Not used.
#' @return `x`, invisibly.
#' @export
#' @keywords internal
print.pellanor_result <- function(x, ...) {
  records <- length(x$seeds)
  cat("<pellanor_result> ", records, if (records == 1L) " record, " else " records, ",
      nrow(x$tidy), " rows of the tidy table", if (!is.null(x$plots)) ", with plots", "\n", sep = "")
  shown <- utils::head(seq_len(records), 10L)
  print(data.frame(record = shown - 1L, seed = x$seeds[shown], final_mean_energy_J = x$final_means[shown]),
        row.names = FALSE)
  if (records > length(shown)) cat("... and", records - length(shown), "more\n")
  invisible(x)
}

#' @export
#' @keywords internal
as.data.frame.pellanor_result <- function(x, ...) x$tidy
