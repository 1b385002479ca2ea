# The files of a result: the export file and the manifest, written as the
# batch tool writes them.

#' Write a result's export file
#'
#' Writes the export file of the records of a result: byte for byte the file
#' that `pellanor-batch --out` writes for the same arguments, and the file the
#' main window's "Export results" writes after "Run" and "Add to buffer" with
#' the same field texts and seeds (comma-separated, CR LF line ends).
#'
#' The file is replaced as a whole: the new content goes to a temporary file
#' in the same folder, which then takes the file's place, so that a failed
#' write leaves an existing file as it was.
#'
#' @param result A result of [pellanor_run()].
#' @param file The path of the file to write.
#' @return `file`, invisibly.
#' @seealso [pellanor_manifest()]
#' @export
#' @examples
#' result <- pellanor_run(set = list(runs = 2, cycles = 2), jobs = 1)
#' file <- tempfile(fileext = ".csv")
#' pellanor_export(result, file)
#' readLines(file, n = 3)
pellanor_export <- function(result, file) {
  write_result_file(result, file, "export")
}

#' Write a result's manifest
#'
#' Writes the manifest of a result as `pellanor-batch --manifest` writes it:
#' the program version, the batch tool's command line for the same records,
#' the time unit, the plot thickness, and per record its seed, its field
#' texts and the SHA-256 of its share of the export file and the tidy table,
#' one line of JSON each. `pellanor-batch replay FILE` carries out the
#' records again and checks them against the manifest.
#'
#' @inheritParams pellanor_export
#' @return `file`, invisibly.
#' @seealso [pellanor_export()]
#' @export
#' @examples
#' result <- pellanor_run(set = list(runs = 2, cycles = 2), jobs = 1)
#' file <- tempfile(fileext = ".json")
#' pellanor_manifest(result, file)
#' substr(readLines(file, n = 1), 1, 60)
pellanor_manifest <- function(result, file) {
  write_result_file(result, file, "manifest")
}

write_result_file <- function(result, file, what) {
  if (!inherits(result, "pellanor_result")) stop("result must come from pellanor_run()", call. = FALSE)
  if (!is.character(file) || length(file) != 1L || is.na(file) || file == "")
    stop("file must be a single path", call. = FALSE)
  write_file(path.expand(file), result$files[[what]], what)
  invisible(file)
}
