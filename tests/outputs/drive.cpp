/*
 * Runs an output through a whole decoding in test code. WriteParts stores the input in a temporary
 * folder, opens a decoding over it and hands the output a target whose NextPart callback creates
 * the next numbered part file. It then begins, feeds and finishes the output and reads every part
 * back. WriteAll joins those parts; its second form first builds the output from a kind name and
 * settings. Export and Settings fill option structs, and Le reads a little-endian integer.
 */
#include "drive.h"

#include "engine/conversion.h"
#include "errors/errors.h"

#include <cerrno>
#include <stdexcept>

namespace tracetext::test {

TExportOptions Export(int DataFormat, int ExportSource, char Column, char Decimal) {
    TExportOptions E;
    E.DataFormat = DataFormat;
    E.ExportSource = ExportSource;
    E.ColumnSeparator = Column;
    E.DecimalSeparator = Decimal;
    return E;
}

TOutputSettings Settings(int DataFormat, int ExportSource, std::size_t BlockSize) {
    TOutputSettings S;
    S.Export = Export(DataFormat, ExportSource);
    S.BlockSize = BlockSize;
    return S;
}

namespace {

int CreateOrRaise(const std::string& Name) {
    const int Fd = FileApi().Create(Name);
    // A negative descriptor is raised as EInOutError carrying the current errno.
    if (Fd < 0) throw EInOutError(errno);
    return Fd;
}

std::string PartName(const TTempDir& Dir, int Part) {
    return Dir.Path("part-" + std::to_string(Part));
}

} // namespace

std::vector<std::string> WriteParts(TOutput& Output, const std::string& Input, const TTempDir& Dir,
                                    int ReaderBlock, TStage* Reached) {
    TStage Stage = TStage::Begin;
    WriteFile(Dir.Path("input.rmd"), Input);
    // The input is closed last, after the output: the output's calls come first in the file
    // layer's counts.
    TDecoding Run(ReaderBlock);
    if (!Run.OpenInput(Dir.Path("input.rmd"))) throw std::runtime_error("cannot read the input");
    int Parts = 1;
    TOutputTarget Target;
    Target.Fd = CreateOrRaise(PartName(Dir, 1));
    // Parts is captured by reference, so after two NextPart calls it is 3 and the read-back loop
    // below covers part-1 to part-3.
    Target.NextPart = [&] { return CreateOrRaise(PartName(Dir, ++Parts)); };
    try {
        Output.Begin(Target);
        Stage = TStage::Feed;
        Run.Begin();
        const bool NoStop = false;
        Run.DecodeInto(Output, NoStop);
        Stage = TStage::Finish;
        Output.Finish();
        Stage = TStage::Done;
    } catch (...) {
        // Stage tells the caller which step threw: Begin if Output.Begin failed, Feed during
        // decoding, Finish inside Output.Finish.
        if (Reached != nullptr) *Reached = Stage;
        Output.Abandon();
        throw;
    }
    if (Reached != nullptr) *Reached = Stage;
    Run.CloseInput();
    std::vector<std::string> Written;
    for (int P = 1; P <= Parts; ++P)
        Written.push_back(ReadFile(PartName(Dir, P)));
    return Written;
}

std::string WriteAll(TOutput& Output, const std::string& Input, const TTempDir& Dir,
                     int ReaderBlock) {
    std::string All;
    for (const std::string& Part : WriteParts(Output, Input, Dir, ReaderBlock))
        All += Part;
    return All;
}

std::string WriteAll(const char* Kind, const TOutputSettings& Settings, const std::string& Input,
                     const TTempDir& Dir, int ReaderBlock) {
    // An unknown kind name is raised as an error rather than returning an empty result.
    const TOutputKind* K = OutputKindNamed(Kind);
    if (K == nullptr) throw std::runtime_error(std::string("no type ") + Kind);
    const auto Output = K->Make(Settings);
    return WriteAll(*Output, Input, Dir, ReaderBlock);
}

std::uint64_t Le(const std::string& Bytes, std::size_t At, int Count) {
    std::uint64_t V = 0;
    // Bytes are taken from the highest index down, so Count 2 over bytes 0x34 0x12 gives 0x1234;
    // at() throws if At plus Count passes the end.
    for (int I = Count - 1; I >= 0; --I)
        V = V << 8 | static_cast<unsigned char>(Bytes.at(At + static_cast<std::size_t>(I)));
    return V;
}

} // namespace tracetext::test
