# Perl DBI with DBD::ODBC on the demo company, with DBI's defaults (AutoCommit on),
# then with AutoCommit off and a commit: prepare, execute with parameters (DBD::ODBC
# binds every value as text), fetchrow_arrayref, table_info, column_info and column
# names longer than the ODBC 2 limit of 26 characters. Text is compared as the UTF-8
# bytes the driver hands out (this file is UTF-8; no "use utf8").
# Run by clients_test with the private configuration in force: perl dbi_client.pl DSN.
use strict;
use warnings;
use DBI;

my $dsn = shift @ARGV or die "usage: dbi_client.pl DSN\n";
my @failures;

sub check {
    my ($what, $got, $expected) = @_;
    $got = defined $got ? $got : 'undef';
    push @failures, "$what: got '$got', expected '$expected'" if $got ne $expected;
}

sub rows_of {
    my ($sth) = @_;
    my @rows;
    while (my $row = $sth->fetchrow_arrayref) {
        push @rows, join('|', map { defined $_ ? $_ : 'NULL' } @$row);
    }
    return join(';', @rows);
}

my $dbh = DBI->connect("dbi:ODBC:DSN=$dsn", '', '', { RaiseError => 1, PrintError => 0 });
check('AutoCommit by default', $dbh->{AutoCommit}, 1);

# ---- Text both ways
my $sth = $dbh->prepare(
    'SELECT ACCOUNT_REF, NAME, BALANCE FROM SALES_LEDGER WHERE BALANCE > ? ORDER BY ACCOUNT_REF');
$sth->execute(700);
check('names and balances', rows_of($sth),
      'ACME001|Acme Trading Ltd|1800.36;CAFE001|Café Étoile|2880.12;'
      . 'LONGNAME|The Extremely Long Named Trading Company of Great Britain Lt|798.95;'
      . 'MIXED01|mIxEd CaSe Holdings £ Ltd|722.40');
check('column names', join(',', @{ $sth->{NAME} }), 'ACCOUNT_REF,NAME,BALANCE');

$sth = $dbh->prepare('SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE NAME = ?');
$sth->execute('Café Étoile');
check('text parameter', rows_of($sth), 'CAFE001');
$sth = $dbh->prepare('SELECT ACCOUNT_REF, NAME FROM PURCHASE_LEDGER WHERE NAME LIKE ?');
$sth->execute('%£%');
check('LIKE parameter', rows_of($sth), 'OFFICE01|Office World £ Direct');
$sth = $dbh->prepare("SELECT NAME FROM NOMINAL_LEDGER WHERE NAME LIKE '%Café%'");
$sth->execute;
check('literal', rows_of($sth), 'Sales - Café Bar');
$sth = $dbh->prepare('SELECT CODE, SYMBOL FROM CURRENCY ORDER BY NUMBER');
$sth->execute;
check('symbols', rows_of($sth), 'GBP|£;USD|$;EUR|€');

# Numbers as text: a date, a whole number, a negative amount.
$sth = $dbh->prepare(
    'SELECT ACCOUNT_REF FROM SALES_LEDGER WHERE DATE_ACCOUNT_OPENED >= ? AND BALANCE < ?');
$sth->execute('2000-01-01', -100.5);
check('numbers as text', rows_of($sth), 'ZULU001');
$sth->execute('2000-01-01', undef);
check('undef parameter', rows_of($sth), '');

# ---- Column names the ODBC 2 limit of 26 characters would cut
$sth = $dbh->prepare('SELECT OVERRIDDEN_CLOSED_LEDGER_DATE, NAME AS '
    . 'THE_NAME_OF_THE_CUSTOMER_AS_WRITTEN_ON_EVERY_INVOICE_OF_THE_YEAR FROM '
    . 'AUDIT_HEADER, SALES_LEDGER WHERE 1 = 0');
$sth->execute;
check('long column names', join(',', @{ $sth->{NAME} }),
      'OVERRIDDEN_CLOSED_LEDGER_DATE,'
      . 'THE_NAME_OF_THE_CUSTOMER_AS_WRITTEN_ON_EVERY_INVOICE_OF_THE_YEAR');
$sth = $dbh->prepare("SELECT NAME AS Société FROM DEPARTMENT WHERE NAME LIKE 'Caf%'");
$sth->execute;
check('alias in UTF-8', join(',', @{ $sth->{NAME} }), 'Société');
check('alias row', rows_of($sth), 'Café Operations');

# ---- Catalog
$sth = $dbh->table_info(undef, undef, undef, undef);
my $rows = $sth->fetchall_arrayref({});
check('table count', scalar @$rows, 103);
check('SALES_LEDGER', join(',', map { "$_->{TABLE_NAME} $_->{TABLE_TYPE}" }
                                grep { $_->{TABLE_NAME} eq 'SALES_LEDGER' } @$rows),
      'SALES_LEDGER TABLE');
$sth = $dbh->column_info(undef, undef, 'SALES_LEDGER', '%');
$rows = $sth->fetchall_arrayref({});
check('SALES_LEDGER columns', scalar @$rows, 141);
my ($balance) = grep { $_->{COLUMN_NAME} eq 'BALANCE' } @$rows;
check('BALANCE', join(',', map { defined $_ ? $_ : 'NULL' }
                      @$balance{qw(DATA_TYPE TYPE_NAME NULLABLE)}), '8,DOUBLE,0');
$dbh->disconnect;

# ---- AutoCommit off: the driver manager passes commit and rollback on
$dbh = DBI->connect("dbi:ODBC:DSN=$dsn", '', '',
                    { RaiseError => 1, PrintError => 0, AutoCommit => 0 });
$sth = $dbh->prepare('SELECT COUNT(*) FROM SALES_LEDGER');
$sth->execute;
check('count', rows_of($sth), '6');
check('commit', $dbh->commit ? 1 : 0, 1);
check('rollback', $dbh->rollback ? 1 : 0, 1);
$dbh->disconnect;

if (@failures) {
    print join("\n", @failures), "\n";
    exit 1;
}
print "DBD::ODBC: every check passed\n";
