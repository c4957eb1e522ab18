-- Date comparisons with an escape, a parameter and NULL dates
SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = {d '2024-04-01'} AND CREDIT_LIMIT > 2500;
ACME001
LONGNAME
ZULU001

SELECT COUNT(*) FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED >= ?;
? date 2024-04-01
5

SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED IS NULL;
BLANK01

SELECT COUNT(*) FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED < '2024-04-01';
0

-- A date that does not fit a day number is refused, not wrapped
SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED = {d '2150-01-01'};
! 22005 Invalid date format; should be yyyy-mm-dd

-- Statements other than SELECT
DELETE FROM SALES_LEDGER;
! 37000 Syntax error: Invalid key word specification

-- Unknown tables and columns
SELECT ACCOUNT_REF FROM NO_SUCH_TABLE;
! S0002 Table not found

SELECT NO_SUCH_COLUMN FROM SALES_LEDGER;
! S0022 Column not found

-- Fewer parameters bound than markers
SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE BALANCE > ? AND CREDIT_LIMIT > ?;
? double 0
! 07001 Fewer parameters bound than found in Statement
