# The tidy table as a data frame, column by column, with the types and
# values that read.csv() gives the batch tool's tidy file.

# columns: from the compiled code, the table's columns in order, each one
# value per record (texts to be typed here, or typed already) or one per
# row (typed already by the compiled code); per_record tells which;
# rows_per_record, the rows of each record (repeats times days).
tidy_frame <- function(raw) {
  each <- raw$rows_per_record
  columns <- Map(function(column, per_record) {
    if (!per_record) return(column)
    # read.csv() reads "NA" as NA and types each column with type.convert();
    # a record's value is the same on each of its rows, so typing one value
    # per record gives the type the whole column would have.
    if (is.character(column)) column <- utils::type.convert(column, as.is = TRUE, na.strings = "NA")
    rep(column, each = each)
  }, raw$columns, raw$per_record)
  rows <- length(raw$seeds) * each
  # read.csv() makes syntactic names of the header's names.
  structure(columns, names = make.names(raw$names, unique = TRUE), class = "data.frame",
            row.names = c(NA_integer_, -as.integer(rows)))
}
