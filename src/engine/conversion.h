#pragma once

#include "engine/decoder.h"
#include "engine/reader.h"
#include "engine/writer.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tracetext {

// One run, from opening the input to closing both files: the steps every front end takes in the
// same order. Each front end keeps its own messages and its own way of reporting; the steps
// that fail by nature return false, and read and write failures raise EInOutError.
class TConversion {
public:
    TConversion(int InputBlockWords, std::size_t OutputBlock);
    TConversion(const TConversion&) = delete;
    TConversion& operator=(const TConversion&) = delete;

    TBufferedFile& Reader() { return *FReader; }
    TLineWriter& Writer() { return FWriter; }

    // Opens the named input, or standard input; false when it cannot be opened
    // (Reader().LastError()).
    bool OpenInput(const std::string& Name) { return FReader->Open(Name); }
    bool OpenStandardInput() { return FReader->OpenStandardInput(); }
    // Creates the named output anew; false when that fails or when it is the input itself,
    // which creating would empty before it is read.
    bool CreateOutput(const std::string& Name);
    // The starting state: the first word read, both calibrations at their defaults.
    void Begin() { BeginDecoding(*FReader, FState); }
    // Decodes until the data ends or Stop is seen.
    void Decode(const bool& Stop) { DecodeRecords(*FReader, FState, FWriter, Stop); }
    // The same into another output than the run's own line writer.
    template <class TSink> void DecodeInto(TSink& Sink, const bool& Stop) {
        DecodeRecords(*FReader, FState, Sink, Stop);
    }
    // Writes out the output's last block and closes it; raises when either fails.
    void CloseOutput() { FWriter.CloseOutput(); }
    // Closes the input, then the output unless CloseOutput has already closed it.
    void Finish();

private:
    std::unique_ptr<TBufferedFile> FReader;
    TLineWriter FWriter;
    TDecoderState FState;
};

} // namespace tracetext
