#pragma once

#include "engine/decoder.h"
#include "engine/reader.h"
#include "engine/writer.h"

#include <cstddef>
#include <memory>
#include <string>

namespace tracetext {

// One input's reading and decoding, into any output that takes the decoder's two calls.
class TDecoding {
public:
    explicit TDecoding(int InputBlockWords);
    TDecoding(const TDecoding&) = delete;
    TDecoding& operator=(const TDecoding&) = delete;

    TBufferedFile& Reader() { return *FReader; }
    // Opens the named input, or standard input; false when it cannot be opened
    // (Reader().LastError()).
    bool OpenInput(const std::string& Name) { return FReader->Open(Name); }
    bool OpenStandardInput() { return FReader->OpenStandardInput(); }
    // The starting state: the first word read, both calibrations at their defaults.
    void Begin() { BeginDecoding(*FReader, FState); }
    // Decodes into Sink until the data ends or Stop is seen.
    template <class TSink> void DecodeInto(TSink& Sink, const bool& Stop) {
        DecodeRecords(*FReader, FState, Sink, Stop);
    }
    // Closes the input.
    void CloseInput() { FReader.reset(); }

protected:
    std::unique_ptr<TBufferedFile> FReader;
    TDecoderState FState;
};

// One run into text lines, from opening the input to closing both files: the steps the window
// takes in the same order. The steps that fail by nature return false, and read and write
// failures raise EInOutError.
class TConversion : public TDecoding {
public:
    TConversion(int InputBlockWords, std::size_t OutputBlock);

    TLineWriter& Writer() { return FWriter; }

    // Creates the named output anew; false when that fails or when it is the input itself,
    // which creating would empty before it is read.
    bool CreateOutput(const std::string& Name);
    // Decodes until the data ends or Stop is seen.
    void Decode(const bool& Stop) { DecodeInto(FWriter, Stop); }
    // Writes out the output's last block and closes it; raises when either fails.
    void CloseOutput() { FWriter.CloseOutput(); }
    // Closes the input, then the output unless CloseOutput has already closed it.
    void Finish();

private:
    TLineWriter FWriter;
};

} // namespace tracetext
