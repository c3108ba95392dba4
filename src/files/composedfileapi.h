/*
 * Sends each call of the file layer to one of three parts given to the constructor, unchanged, so
 * results and errno are the part's own. Calls on descriptors go to the streams part. Calls on
 * names, keys and folders go to the names part. The settings calls, MakeFolder, SetMode,
 * OpenFolder, Lock and Sync go to the settings part.
 */
#pragma once

#include "files/fileapi.h"

namespace tracetext {

// A whole layer made of three parts, each call sent to its own: a test that fakes one part
// installs it with the operating system's for the others.
class TComposedFileApi final : public TFileApi {
public:
    // Names and Settings default to the one system object, which serves as both parts, so a test
    // passes only the part it fakes.
    explicit TComposedFileApi(TFileStreams& Streams, TFileNames& Names = SystemFileApi(),
                              TSettingsFiles& Settings = SystemFileApi())
        : FStreams(Streams), FNames(Names), FSettings(Settings) {}

    // Each call passes its arguments through and returns the part's result as it is.
    int OpenRead(const std::string& Name) override { return FStreams.OpenRead(Name); }
    long long Read(int Fd, void* Buffer, std::size_t Count) override {
        return FStreams.Read(Fd, Buffer, Count);
    }
    long long Size(int Fd) override { return FStreams.Size(Fd); }
    long long Position(int Fd) override { return FStreams.Position(Fd); }
    int Create(const std::string& Name) override { return FStreams.Create(Name); }
    long long Write(int Fd, const void* Buffer, std::size_t Count) override {
        return FStreams.Write(Fd, Buffer, Count);
    }
    long long ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) override {
        return FStreams.ReadAt(Fd, Offset, Buffer, Count);
    }
    long long WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) override {
        return FStreams.WriteAt(Fd, Offset, Buffer, Count);
    }
    int Close(int Fd) override { return FStreams.Close(Fd); }
    // SameFile takes a name but goes with the descriptor calls to the streams part.
    bool SameFile(int Fd, const std::string& Name) override { return FStreams.SameFile(Fd, Name); }

    // The descriptor CreateTemporary returns comes from the names part, yet Close goes to the
    // streams part and Sync to the settings part, as ReplaceBeside calls them. A fake of one part
    // must therefore accept descriptors the others made.
    int CreateTemporary(const std::string& FinalName, const std::string& TempName,
                        int Mode) override {
        return FNames.CreateTemporary(FinalName, TempName, Mode);
    }
    int Rename(const std::string& From, const std::string& To) override {
        return FNames.Rename(From, To);
    }
    int CheckReplaceable(const std::string& Name) override { return FNames.CheckReplaceable(Name); }
    int Remove(const std::string& Name) override { return FNames.Remove(Name); }
    bool Exists(const std::string& Name) override { return FNames.Exists(Name); }
    bool IsPlainFile(const std::string& Name) override { return FNames.IsPlainFile(Name); }
    bool IsFolder(const std::string& Name) override { return FNames.IsFolder(Name); }
    bool CanWriteFolder(const std::string& Folder) override {
        return FNames.CanWriteFolder(Folder);
    }
    // Key of a name and KeyOf a descriptor both come from the names part, so the two can be
    // compared with each other.
    std::string Key(const std::string& Name) override { return FNames.Key(Name); }
    std::string KeyOf(int Fd) override { return FNames.KeyOf(Fd); }
    bool FileState(const std::string& Name, TFileState& State) override {
        return FNames.FileState(Name, State);
    }
    bool FileStateOf(int Fd, TFileState& State) override { return FNames.FileStateOf(Fd, State); }
    int Touch(const std::string& Name) override { return FNames.Touch(Name); }
    std::string PlaceKey(const std::string& Name) override { return FNames.PlaceKey(Name); }
    std::string LinkTarget(const std::string& Name) override { return FNames.LinkTarget(Name); }
    bool FolderEntries(const std::string& Folder, std::vector<std::string>& Names) override {
        return FNames.FolderEntries(Folder, Names);
    }

    // Part of the settings part.
    std::optional<std::string> ReadWhole(const std::string& Name) override {
        return FSettings.ReadWhole(Name);
    }
    bool CanReadWrite(const std::string& Name) override { return FSettings.CanReadWrite(Name); }
    int MakeFolder(const std::string& Folder) override { return FSettings.MakeFolder(Folder); }
    int ModeOf(const std::string& Name) override { return FSettings.ModeOf(Name); }
    int SetMode(int Fd, int Mode) override { return FSettings.SetMode(Fd, Mode); }
    int OpenFolder(const std::string& Folder) override { return FSettings.OpenFolder(Folder); }
    int Lock(int Fd, bool Alone, bool Wait) override { return FSettings.Lock(Fd, Alone, Wait); }
    int Sync(int Fd) override { return FSettings.Sync(Fd); }

private:
    // Held by reference and not owned: each part must outlive this object.
    TFileStreams& FStreams;
    TFileNames& FNames;
    TSettingsFiles& FSettings;
};

} // namespace tracetext
