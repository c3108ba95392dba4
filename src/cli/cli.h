#pragma once

namespace tracetext {

// The command-line converter: converts each INPUT, reports on standard error, and returns
// 0 when every file converted, 1 when any failed, 2 for a usage error.
int CliMain(int argc, char** argv);

} // namespace tracetext
