# Perl DBI with DBD::ODBC while another process holds SALES.DTA exclusively: DBI's
# AutoCommit round trip through the connection attributes, then odbc_query_timeout = 2
# on the connection and a SELECT that waits for the file: it ends with the timeout
# error (HYT00) within 2.5 s. Once the holder has let go, the statement runs again.
#
# Run by busy_clients_test with the private configuration in force:
#   perl dbi_timeout.pl DSN SIGNALS
# It creates SIGNALS/timed-out when its statement has timed out and waits for
# SIGNALS/let-go before running it again.
use strict;
use warnings;
use DBI;
use Time::HiRes qw(time sleep);

my ($dsn, $signals) = @ARGV;
die "usage: dbi_timeout.pl DSN SIGNALS\n" unless defined $signals;
my $query = 'SELECT ACCOUNT_REF, NAME FROM SALES_LEDGER';
my @failures;

sub check {
    my ($what, $got, $expected) = @_;
    $got = defined $got ? $got : 'undef';
    push @failures, "$what: got '$got', expected '$expected'" if $got ne $expected;
}

my $dbh = DBI->connect("dbi:ODBC:DSN=$dsn", '', '', { RaiseError => 0, PrintError => 0 })
    or die "connect: $DBI::errstr\n";
$dbh->{AutoCommit} = 0;
check('AutoCommit off', $dbh->{AutoCommit}, 0);
$dbh->{AutoCommit} = 1;
check('AutoCommit on', $dbh->{AutoCommit}, 1);

$dbh->{odbc_query_timeout} = 2;
my $sth = $dbh->prepare($query) or die "prepare: $DBI::errstr\n";
my $started = time;
my $ok = $sth->execute;
my $took = time - $started;
push @failures, 'the statement did not wait for the busy file' if $ok;
check('error state', $sth->state, 'HYT00');
push @failures, "error message: $DBI::errstr" unless ($DBI::errstr // '') =~ /Timeout expired/;
push @failures, sprintf('the statement ended after %.3f s, not within 2 to 2.5 s', $took)
    unless $took >= 2.0 && $took < 2.5;
printf "DBD::ODBC: the statement ended after %.3f s with %s\n", $took, $sth->state;

open(my $signal, '>', "$signals/timed-out") or die "signal: $!\n";
close $signal;
my $deadline = time + 30;
sleep 0.05 while !-e "$signals/let-go" && time < $deadline;

$sth->execute or push @failures, "again: $DBI::errstr";
my $rows = $sth->fetchall_arrayref;
push @failures, 'no rows after the holder let go' unless $rows && @$rows;
$dbh->disconnect;

if (@failures) {
    print join("\n", @failures), "\n";
    exit 1;
}
print "DBD::ODBC timeout: every check passed\n";
