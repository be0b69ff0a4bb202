// The Linux conventions beside the positional parameters: a lone --help
// (or -h) prints the usage text and a lone --version the version, both on
// standard output with exit status 0. Neither name can be an input file,
// which must contain ".pdf", so no run is lost; with any other argument
// beside them they are ordinary parameters.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The program's version, from the build.
const char* GleanerVersion();

// The usage text: what the program does, its parameters, its result codes
// and an example, in lines ending in LF.
std::string GleanerUsageText();

// The text to print when `args` (without the program name) is exactly one
// of --help, -h or --version; nullopt for every other command line.
std::optional<std::string> GleanerStandardOption(const std::vector<std::string>& args);
