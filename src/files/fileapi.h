#pragma once

#include "files/filenames.h"
#include "files/filestreams.h"
#include "files/settingsfiles.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// The one layer every file access goes through, so tests can make any call fail: its three
// parts, which a test may fake one at a time (see composedfileapi.h).
class TFileApi : public TFileStreams, public TFileNames, public TSettingsFiles {};

// The operating system's files: POSIX calls, or the Win32 file functions with UTF-8 names made
// UTF-16 at the boundary and Win32 errors given as the errno values of like meaning.
class TSystemFileApi : public TFileApi {
public:
    int OpenRead(const std::string& Name) override;
    long long Read(int Fd, void* Buffer, std::size_t Count) override;
    long long Size(int Fd) override;
    long long Position(int Fd) override;
    int Create(const std::string& Name) override;
    long long Write(int Fd, const void* Buffer, std::size_t Count) override;
    long long WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) override;
    long long ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) override;
    int Close(int Fd) override;
    bool SameFile(int Fd, const std::string& Name) override;

    int CreateTemporary(const std::string& FinalName, const std::string& TempName,
                        int Mode) override;
    int Rename(const std::string& From, const std::string& To) override;
    int CheckReplaceable(const std::string& Name) override;
    int Remove(const std::string& Name) override;
    bool Exists(const std::string& Name) override;
    bool IsPlainFile(const std::string& Name) override;
    bool IsFolder(const std::string& Name) override;
    bool CanWriteFolder(const std::string& Folder) override;
    std::string Key(const std::string& Name) override;
    std::string KeyOf(int Fd) override;
    bool FileState(const std::string& Name, TFileState& State) override;
    bool FileStateOf(int Fd, TFileState& State) override;
    int Touch(const std::string& Name) override;
    std::string PlaceKey(const std::string& Name) override;
    std::string LinkTarget(const std::string& Name) override;
    bool FolderEntries(const std::string& Folder, std::vector<std::string>& Names) override;

    // On Windows, whose store is the registry, these fail with ENOSYS (but MakeFolder, which
    // makes the index cache's folder there too).
    std::optional<std::string> ReadWhole(const std::string& Name) override;
    bool CanReadWrite(const std::string& Name) override;
    int MakeFolder(const std::string& Folder) override;
    int ModeOf(const std::string& Name) override;
    int SetMode(int Fd, int Mode) override;
    int OpenFolder(const std::string& Folder) override;
    int Lock(int Fd, bool Alone, bool Wait) override;
    int Sync(int Fd) override;
};

// The layer in use; the operating system's unless a test installed another.
TFileApi& FileApi();
// Installs Api (nullptr restores the operating system's) and returns the one it replaces.
TFileApi* SetFileApi(TFileApi* Api);
// The operating system's layer, whichever is installed.
TSystemFileApi& SystemFileApi();

// Why a call of this layer failed with errno Error, in words: strerror's on POSIX; on Windows the
// system's own message for the Win32 error behind it, in the user's language, and for a file
// another program holds, "it is open in another program".
std::string ErrorText(int Error);

// The device a name stands for wherever it is, in upper case, as Windows keeps "CON", "NUL",
// "COM1", ... with any extension; empty for every other name, and on POSIX, whose devices are
// files of their own.
std::string DeviceNameOf(const std::string& Name);

// The folder where this user's programs keep their caches: $XDG_CACHE_HOME when it is an
// absolute name, else ~/.cache; %LOCALAPPDATA% on Windows. Empty when there is none.
std::string UserCacheFolder();

// The folder part of a name ("." when it has none) and its last component.
std::string FolderOf(const std::string& Name);
std::string BaseOf(const std::string& Name);

// What FinalTarget gives when the links go on past as many as the system follows (a circle):
// the name asked about, or the name the last link followed leads to.
enum class TEndlessLinks { GiveName, GiveLastReached };
// The file a name stands for once every symbolic link in its last component is followed, as
// many as the system itself follows; the name itself when it is no link.
std::string FinalTarget(const std::string& Name, TEndlessLinks Endless);

} // namespace tracetext
