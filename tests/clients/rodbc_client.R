# R's RODBC on the demo company with its defaults: odbcConnect, sqlTables, sqlColumns
# and sqlQuery, with "£" and "é" both in the answers and in the WHERE clauses.
# Run by clients_test with the private configuration in force, in a UTF-8 locale:
# Rscript --vanilla rodbc_client.R DSN. Prints what differs and exits 1, or prints the
# closing line and exits 0.
suppressMessages(library(RODBC))

args <- commandArgs(trailingOnly = TRUE)
failures <- character(0)
check <- function(what, got, expected) {
  if (!identical(got, expected)) {
    failures <<- c(failures, sprintf("%s: got %s, expected %s", what,
                                     paste(deparse(got), collapse = ""),
                                     paste(deparse(expected), collapse = "")))
  }
}

ch <- odbcConnect(args[1])
check("connected", inherits(ch, "RODBC"), TRUE)

tables <- sqlTables(ch)
check("table count", nrow(tables), 103L)
check("SALES_LEDGER listed", tables$TABLE_TYPE[tables$TABLE_NAME == "SALES_LEDGER"], "TABLE")

columns <- sqlColumns(ch, "SALES_LEDGER")
check("SALES_LEDGER columns", nrow(columns), 141L)
check("NAME column", as.list(columns[columns$COLUMN_NAME == "NAME", c("TYPE_NAME", "PRECISION")]),
      list(TYPE_NAME = "VARCHAR", PRECISION = 60L))

customers <- sqlQuery(ch, paste("SELECT ACCOUNT_REF, NAME, BALANCE, DATE_ACCOUNT_OPENED",
                                "FROM SALES_LEDGER WHERE BALANCE > 700 ORDER BY ACCOUNT_REF"),
                      stringsAsFactors = FALSE)
check("customers", customers$NAME,
      c("Acme Trading Ltd", "Café Étoile",
        "The Extremely Long Named Trading Company of Great Britain Lt",
        "mIxEd CaSe Holdings £ Ltd"))
check("balances", customers$BALANCE, c(1800.36, 2880.12, 798.95, 722.4))
check("dates", class(customers$DATE_ACCOUNT_OPENED), "Date")

check("LIKE '%£%'", sqlQuery(ch, "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME LIKE '%£%'",
                              stringsAsFactors = FALSE)$ACCOUNT_REF, "MIXED01")
check("= 'Café Étoile'",
      sqlQuery(ch, "SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = 'Café Étoile'",
               stringsAsFactors = FALSE)$ACCOUNT_REF, "CAFE001")
check("suppliers with an accent",
      sqlQuery(ch, "SELECT NAME FROM PURCHASE_LEDGER WHERE NAME LIKE '%É%'",
               stringsAsFactors = FALSE)$NAME, "Énergie Électrique SA")
check("symbols", sqlQuery(ch, "SELECT SYMBOL FROM CURRENCY ORDER BY NUMBER",
                          stringsAsFactors = FALSE)$SYMBOL, c("£", "$", "€"))
grouped <- sqlQuery(ch, paste("SELECT ACCOUNT_TYPE, COUNT(*) AS N FROM NOMINAL_LEDGER",
                              "GROUP BY ACCOUNT_TYPE ORDER BY ACCOUNT_TYPE"))
check("group by counts", sum(grouped$N), 21L)

odbcClose(ch)

if (length(failures) > 0) {
  cat(failures, sep = "\n")
  quit(status = 1)
}
cat("RODBC: every check passed\n")
