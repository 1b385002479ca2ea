# The table of fields as a data frame.

#' The fields a run reads
#'
#' Every text field of the main window of The Pellanor, as the batch tool
#' `pellanor-batch --list-fields` lists them: the names that [pellanor_run()]
#' takes in `set` and `sweep`, the label beside the field in the window,
#' the text the field starts with and the unit of its value.
#'
#' @return A data frame with one row per field, in the window's order, and
#'   the character columns
#'   \describe{
#'     \item{`short_name`}{the short name (`"runs"`, `"p1"`, `"day3"`);
#'       empty for a field that has none;}
#'     \item{`control`}{the control name (`"foraging_repeats_tb"`), also the
#'       name of the field's column in the tidy table;}
#'     \item{`label`}{the label in the window;}
#'     \item{`default`}{the default text, with `"."` as decimal separator;}
#'     \item{`unit`}{the unit of the value (`"J"`, `"steps"` for time steps,
#'       `"h"`, ...).}
#'   }
#' @seealso [pellanor_run()]
#' @export
#' @examples
#' fields <- pellanor_fields()
#' fields[fields$short_name %in% c("runs", "cycles", "p1"), ]
pellanor_fields <- function() {
  columns <- field_columns()
  data.frame(columns, stringsAsFactors = FALSE)
}
