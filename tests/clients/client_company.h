// The setting every client test shares: a private unixODBC configuration (driver and
// data sources in a temporary folder) over the demo company, with two data sources:
// kDataSource with the default text handling (UTF-8) and kRawDataSource with
// Charset=Raw (the stored Windows-1252 bytes).
#pragma once

#include <fstream>
#include <string>

#include "mkcompany/company_generator.h"
#include "private_odbc.h"

namespace vl40::clients {

using integration::CommandResult;
using integration::PrivateOdbc;
using integration::RunCommand;

using integration::kDataSource;
inline constexpr char kRawDataSource[] = "VL40RawDSN";

// Adds the raw data source to `config` and writes the demo company it points at.
inline void MakeDemoCompany(const PrivateOdbc& config) {
  std::ofstream(config.OdbcIni(), std::ios::app)
      << "[" << kRawDataSource << "]\n"
      << "Driver=" << integration::kDriverName << "\n"
      << "DataPathname=" << config.folder() << "/company\n"
      << "Charset=Raw\n";
  company::GenerateCompany(config.folder() + "/company", company::GeneratorOptions{});
}

// Whether a client's output shows a sanitizer report (the client itself may still
// have ended with status 0).
inline bool SanitizerReported(const std::string& output) {
  return output.find("runtime error:") != std::string::npos ||
         output.find("AddressSanitizer") != std::string::npos ||
         output.find("LeakSanitizer") != std::string::npos;
}

}  // namespace vl40::clients
