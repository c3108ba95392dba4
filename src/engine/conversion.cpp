/*
 * Builds a run's reader and writer; creating the output turns a failure into false.
 */
#include "engine/conversion.h"

#include <exception>

namespace tracetext {

TDecoding::TDecoding(int InputBlockWords)
    : FReader(std::make_unique<TBufferedFile>(InputBlockWords)) {}

TConversion::TConversion(int InputBlockWords, std::size_t OutputBlock)
    : TDecoding(InputBlockWords), FWriter(OutputBlock) {}

bool TConversion::CreateOutput(const std::string& Name) {
    if (FReader->SameFileAs(Name)) return false;
    try {
        FWriter.CreateOutput(Name);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void TConversion::Finish() {
    // The input is closed first, so it is closed even when closing the output raises.
    FReader.reset();
    FWriter.CloseOutput();
}

} // namespace tracetext
