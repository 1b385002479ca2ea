# The tidy table as a data frame, column by column, with the types and
# values that read.csv() gives the batch tool's tidy file.

# raw: from the compiled code, the table's column names and columns, each
# typed already (numbers) or, for texts, the distinct texts of the column
# (levels) and each row's index into them (codes).
tidy_frame <- function(raw) {
  columns <- lapply(raw$columns, function(column) {
    if (!is.list(column)) return(column)
    # read.csv() reads "NA" as NA and types each column with type.convert();
    # the distinct texts of a column give the type the whole column has.
    utils::type.convert(column$levels, as.is = TRUE, na.strings = "NA")[column$codes]
  })
  # read.csv() makes syntactic names of the header's names.
  structure(columns, names = make.names(raw$names, unique = TRUE), class = "data.frame",
            row.names = .set_row_names(raw$rows))
}
