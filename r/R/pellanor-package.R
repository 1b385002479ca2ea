# The package's own page and the loading of its compiled code.

#' pellanor: the foraging model of The Pellanor from R
#'
#' Runs the foraging model of The Pellanor, the energy budget of a parent
#' animal that forages for itself and must also feed its young, without
#' the window: the same records as the batch tool `pellanor-batch`, as a
#' data frame.
#'
#' * [pellanor_fields()] lists the fields a run reads.
#' * [pellanor_run()] carries out the records of a batch (with sweeps) and
#'   returns their tidy table, seeds, final means and plots.
#' * [pellanor_export()] and [pellanor_manifest()] write the batch tool's
#'   export file and manifest of a result.
#'
#' `vignette("pellanor")` sweeps a catch probability and plots the energy
#' at the end of each day.
#'
#' @keywords internal
#' @useDynLib pellanor, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
