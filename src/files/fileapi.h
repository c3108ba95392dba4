#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// The one layer every file access goes through, so tests can make any call fail.
// Calls follow the POSIX convention: a negative result means failure, with errno set.
class TFileApi {
public:
    virtual ~TFileApi() = default;
    // Opens an existing file read-only, shared with any other reader or writer.
    virtual int OpenRead(const std::string& Name) = 0;
    // Reads until Count bytes arrived or the end of the file; returns the bytes read.
    virtual long long Read(int Fd, void* Buffer, std::size_t Count) = 0;
    virtual long long Size(int Fd) = 0;
    virtual long long Position(int Fd) = 0;
    // Creates the file anew for writing, replacing any file of that name.
    virtual int Create(const std::string& Name) = 0;
    // Writes all Count bytes or fails; a write that takes no byte fails with EIO.
    virtual long long Write(int Fd, const void* Buffer, std::size_t Count) = 0;
    // Writes all Count bytes at Offset, leaving the position where it was, or fails: for a header
    // whose sizes are known only at the end.
    virtual long long WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) = 0;
    virtual int Close(int Fd) = 0;
    // True when the open file Fd and the file called Name are one and the same file.
    virtual bool SameFile(int Fd, const std::string& Name) = 0;

    // Creates TempName, which must not exist yet, as a new, empty file for writing, with Mode
    // as a file created anew there gets it (under the umask, or the folder's default ACL); first
    // refuses what creating FinalName itself would refuse (a folder, a file not writable).
    virtual int CreateTemporary(const std::string& FinalName, const std::string& TempName,
                                int Mode) = 0;
    // Gives the file From the name To, replacing a file of that name at once.
    virtual int Rename(const std::string& From, const std::string& To) = 0;
    // Whether a rename could replace the file Name now: 0, or -1 with errno EBUSY where the
    // system refuses to replace a file that another program has open (Windows, whatever that
    // program shares). POSIX replaces any file, and a missing one needs no replacing.
    virtual int CheckReplaceable(const std::string&) { return 0; }
    virtual int Remove(const std::string& Name) = 0;
    // Whether something of that name exists (a dangling link counts).
    virtual bool Exists(const std::string& Name) = 0;
    // Whether the name itself is a regular file: not a link, folder, device or pipe.
    virtual bool IsPlainFile(const std::string& Name) = 0;
    // A key naming the file itself, equal for every name of one file and empty when it does not
    // exist; KeyOf gives the key of an open file.
    virtual std::string Key(const std::string& Name) = 0;
    virtual std::string KeyOf(int Fd) = 0;
    // A key of the place a name stands for, equal for every spelling of it whether or not a file
    // is there: its folder's key and its last component (case-folded where names are). Empty
    // when the folder does not exist. A link in the last component is not followed.
    virtual std::string PlaceKey(const std::string& Name) = 0;
    // What the symbolic link Name points to, as a name that can be opened from here (relative
    // targets are taken from the link's own folder); empty when Name is no link.
    virtual std::string LinkTarget(const std::string& Name) = 0;
    // The names in Folder, without "." and ".."; false when it cannot be read.
    virtual bool FolderEntries(const std::string& Folder, std::vector<std::string>& Names) = 0;

    // The calls only a settings store kept in a file makes. Where the store lives elsewhere (the
    // Windows registry) they keep these defaults, which fail with ENOSYS.
    // The whole file, or nothing when it cannot be read.
    virtual std::optional<std::string> ReadWhole(const std::string& Name);
    // Whether the file can be read and written; whether new files can be made in the folder.
    virtual bool CanReadWrite(const std::string& Name);
    virtual bool CanWriteFolder(const std::string& Folder);
    virtual bool IsFolder(const std::string& Name);
    // Makes the folder, the owner's alone.
    virtual int MakeFolder(const std::string& Folder);
    // The permission bits of the file, -1 when it cannot be asked; SetMode sets an open file's.
    virtual int ModeOf(const std::string& Name);
    virtual int SetMode(int Fd, int Mode);
    // Opens the folder and locks it, shared or alone; Wait says whether to wait for the lock.
    virtual int OpenFolder(const std::string& Folder);
    virtual int Lock(int Fd, bool Alone, bool Wait);
    // Makes what was written to the open file or folder durable.
    virtual int Sync(int Fd);
};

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
    int Close(int Fd) override;
    bool SameFile(int Fd, const std::string& Name) override;
    int CreateTemporary(const std::string& FinalName, const std::string& TempName,
                        int Mode) override;
    int Rename(const std::string& From, const std::string& To) override;
    int CheckReplaceable(const std::string& Name) override;
    int Remove(const std::string& Name) override;
    bool Exists(const std::string& Name) override;
    bool IsPlainFile(const std::string& Name) override;
    std::string Key(const std::string& Name) override;
    std::string KeyOf(int Fd) override;
    std::string PlaceKey(const std::string& Name) override;
    std::string LinkTarget(const std::string& Name) override;
    bool FolderEntries(const std::string& Folder, std::vector<std::string>& Names) override;
    bool CanWriteFolder(const std::string& Folder) override;
    bool IsFolder(const std::string& Name) override;
    // A file store's calls; on Windows, whose store is the registry, the base's ENOSYS.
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

// Why a call of this layer failed with errno Error, in words: strerror's on POSIX; on Windows the
// system's own message for the Win32 error behind it, in the user's language, and for a file
// another program holds, "it is open in another program".
std::string ErrorText(int Error);

// The device a name stands for wherever it is, in upper case, as Windows keeps "CON", "NUL",
// "COM1", ... with any extension; empty for every other name, and on POSIX, whose devices are
// files of their own.
std::string DeviceNameOf(const std::string& Name);

// The folder part of a name ("." when it has none) and its last component.
std::string FolderOf(const std::string& Name);
std::string BaseOf(const std::string& Name);

// What FinalTarget gives when the links go on past as many as the system follows (a circle):
// the name asked about, or the name the last link followed leads to.
enum class TEndlessLinks { GiveName, GiveLastReached };
// The file a name stands for once every symbolic link in its last component is followed, as
// many as the system itself follows; the name itself when it is no link.
std::string FinalTarget(const std::string& Name, TEndlessLinks Endless);

// Standard input, output and error, for front ends that stream.
inline constexpr int StandardInput = 0;
inline constexpr int StandardOutput = 1;
inline constexpr int StandardError = 2;

} // namespace tracetext
