#pragma once

#include <cstdio>
#include <string>

#include "packscan_version.h"

namespace packscan::cli {

// Prints "PROGRAM 0.10.0 (git 1234abcd5678)": the version, and the commit of a
// build from a checkout. Only the programs include this: they link the
// generated version header, the library does not.
inline void printVersion(const char* program) {
  std::string line = std::string(program) + " " PACKSCAN_VERSION;
  if (*PACKSCAN_COMMIT != '\0') line += " (git " PACKSCAN_COMMIT ")";
  std::puts(line.c_str());
}

}  // namespace packscan::cli
