// Each real client on the demo company with its own defaults, run as users run it:
// a script per client (pyodbc_client.py, dbi_client.pl, rodbc_client.R) that checks
// what it reads and exits 0, and transcripts of isql and iusql compared byte for byte
// with the expected output kept beside them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "client_company.h"
#include "catalog/catalog.h"

namespace vl40::clients {
namespace {

using integration::ReadWholeFile;

class Clients : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    config_ = new PrivateOdbc;
    MakeDemoCompany(*config_);
  }
  static void TearDownTestSuite() {
    delete config_;
    config_ = nullptr;
  }

  // Runs `command` in the private configuration, in a UTF-8 locale; `extra_env`
  // (NAME=value ...) comes last and so wins, as for a host that needs other sanitizer
  // options.
  static CommandResult Run(const std::string& command, const std::string& extra_env = "") {
    return RunCommand(config_->EnvironmentForCommand() + " LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
                      extra_env + " " + command);
  }
  static std::string Script(const char* name) { return std::string(VL40_CLIENTS_DIR) + "/" + name; }
  static std::string Expected(const char* name) { return ReadWholeFile(Script(name)); }

  static PrivateOdbc* config_;
};
PrivateOdbc* Clients::config_ = nullptr;

void ExpectCleanRun(const CommandResult& run, const char* closing_line) {
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(closing_line), std::string::npos) << run.output;
  EXPECT_FALSE(SanitizerReported(run.output)) << run.output;
}

TEST_F(Clients, Pyodbc) {
  const CommandResult run = Run("/usr/bin/python3 " + Script("pyodbc_client.py") + " " +
                                kDataSource + " " + kRawDataSource);
  ExpectCleanRun(run, "pyodbc: every check passed");
}

// Every table of the catalog read whole through pyodbc: on the demo company (with the
// report files of run 1, UFID=1) and on a larger company of another seed.
TEST_F(Clients, PyodbcReadsEveryTableOfTheCatalog) {
  const std::string expected = config_->folder() + "/catalog-columns.txt";
  {
    std::ofstream out(expected);
    for (const catalog::CatalogTable& table : catalog::BuildConnectionTables(18)) {
      out << table.name;
      for (const catalog::CatalogColumn* column : catalog::TableColumns(table)) {
        out << ' ' << column->name;
      }
      out << '\n';
    }
  }
  const std::string scaled = config_->folder() + "/scaled";
  company::GeneratorOptions options;
  options.seed = 7;
  options.scale = 3000;
  company::GenerateCompany(scaled, options);
  std::ofstream(config_->OdbcIni(), std::ios::app)
      << "[VL40ScaledDSN]\nDriver=" << integration::kDriverName << "\nDataPathname=" << scaled
      << "\n";
  for (const std::string& connection :
       {std::string("DSN=") + kDataSource + ";UFID=1", std::string("DSN=VL40ScaledDSN")}) {
    SCOPED_TRACE(connection);
    const CommandResult run = Run("/usr/bin/python3 " + Script("pyodbc_catalog.py") + " '" +
                                  connection + "' " + expected);
    ExpectCleanRun(run, "pyodbc catalog: every check passed");
  }
}

// The VAT return of each quarter through pyodbc, with the dates as parameters, is the
// sum of the AUDIT_VAT lines read one by one: for the demo company under every VAT
// scheme (the cash schemes under the cash calculation, VORN.INI having no
// VATCashCalculation and the locale not English (Ireland)), and for a larger company
// whose invoice lines carry every kind of tax code.
TEST_F(Clients, PyodbcVatReturnOfEachQuarterIsTheSumOfItsLines) {
  struct Company {
    std::string name;
    uint8_t scheme;
    uint64_t scale;
  };
  std::vector<Company> companies;
  for (uint8_t scheme = 0; scheme < company::kVatSchemes; ++scheme)
    companies.push_back({"vat-scheme-" + std::to_string(scheme), scheme, 0});
  companies.push_back({"vat-scaled", 0, 3000});
  companies.push_back({"vat-scaled-cash", 1, 3000});
  for (const Company& c : companies) {
    SCOPED_TRACE(c.name);
    company::GeneratorOptions options;
    options.seed = 5;
    options.scale = c.scale;
    options.vat_scheme = c.scheme;
    company::GenerateCompany(config_->folder() + "/" + c.name, options);
    std::ofstream(config_->OdbcIni(), std::ios::app)
        << "[" << c.name << "]\nDriver=" << integration::kDriverName
        << "\nDataPathname=" << config_->folder() << "/" << c.name << "\n";
    const CommandResult run =
        Run("/usr/bin/python3 " + Script("pyodbc_vat_return.py") + " 'DSN=" + c.name + "'");
    ExpectCleanRun(run, "pyodbc VAT return: every check passed");
  }
}

TEST_F(Clients, PerlDbi) {
  const CommandResult run = Run("/usr/bin/perl " + Script("dbi_client.pl") + " " + kDataSource);
  ExpectCleanRun(run, "DBD::ODBC: every check passed");
}

TEST_F(Clients, RodbcFromR) {
  const CommandResult run =
      Run("/usr/bin/Rscript --vanilla " + Script("rodbc_client.R") + " " + kDataSource);
  ExpectCleanRun(run, "RODBC: every check passed");
}

// isql passes bytes through both ways: UTF-8 in and out by default, the stored
// Windows-1252 bytes with Charset=Raw.
TEST_F(Clients, IsqlTranscript) {
  const CommandResult run =
      Run("/usr/bin/isql -b " + std::string(kDataSource) + " < " + Script("isql_input.sql"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, Expected("isql_transcript.txt"));
}

TEST_F(Clients, IsqlTranscriptRaw) {
  const CommandResult run =
      Run("/usr/bin/isql -b " + std::string(kRawDataSource) + " < " + Script("isql_input_raw.sql"));
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, Expected("isql_transcript_raw.txt"));
}

// iusql, the wide-call twin of isql, converts text itself: each character it reads
// back becomes its low byte (so "é" and "£" print as Latin-1 bytes), and each byte of
// the statement becomes a character with the byte sign-extended (so only ASCII
// statements reach the driver intact). Between it and the driver the driver manager
// converts the driver's UTF-8.
TEST_F(Clients, IusqlTranscript) {
  // iusql copies overlapping strings (strncpy onto itself); the sanitizer's string
  // checks would stop it before it reaches the driver.
  const std::string options =
      VL40_ASAN_RUNTIME[0] != '\0'
          ? "ASAN_OPTIONS=detect_leaks=0:replace_str=0:intercept_strlen=0:intercept_strchr=0:"
            "intercept_strndup=0"
          : "";
  const CommandResult run = Run(
      "/usr/bin/iusql -b " + std::string(kDataSource) + " < " + Script("iusql_input.sql"), options);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, Expected("iusql_transcript.txt"));
}

}  // namespace
}  // namespace vl40::clients
