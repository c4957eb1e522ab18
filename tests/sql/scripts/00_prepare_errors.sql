-- Unknown tables and statements other than SELECT fail at preparation
SELECT ACCOUNT_REF FROM NO_SUCH_TABLE;
! S0002 Table not found

DELETE FROM SALES_LEDGER;
! 37000 Syntax error: Invalid key word specification
