-- Placeholder until execution lands: preparing works.
SELECT ACCOUNT_REF FROM NO_SUCH_TABLE;
! S0002 Table not found
