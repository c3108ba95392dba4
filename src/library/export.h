#pragma once

#include "library/recording.h"
#include "library/tracetext.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tracetext {

// What an export came to: its status and, on failure, its message and the system's code.
struct TExportResult {
    tt_status Status = TT_OK;
    std::string Message;
    int Errno = 0;
};

// Writes the samples [From, From + Count) of R, a range within it, to Path as
// "tracetext-cli [Options] --from=From --to=From+Count -o Path INPUT" would, by the converter's
// parser and output modules: Type, when given, as --type. Options the converter takes that make
// no sense for one file written from an open recording are refused, and so are operands.
TExportResult ExportRange(const TRecording& R, const std::string& Path, const char* Type,
                          std::uint64_t From, std::uint64_t Count,
                          const std::vector<std::string>& Options,
                          const TRecording::TProgress& Progress);

} // namespace tracetext
