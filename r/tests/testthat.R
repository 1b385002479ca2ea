library(testthat)
library(pellanor)

test_check("pellanor")
