#pragma once

#include <string>
#include <vector>

namespace tracetext {

// What tells one state of a file from another: the file itself (as Key names it), its size, and
// when its data and its status last changed, in nanoseconds since 1970 at the system's finest
// resolution; a rewrite that keeps the modification time still moves the change time.
struct TFileState {
    std::string Key;
    long long Size = 0;
    long long Modified = 0, Changed = 0;
    bool Plain = false; // a regular file: no folder, device or pipe
    bool operator==(const TFileState&) const = default;
};

// The calls about names: what a name stands for, links, the identity of files, folders, and
// the temporaries, renames and removals of a replaced file. Calls follow the POSIX convention:
// a negative result means failure, with errno set.
class TFileNames {
public:
    virtual ~TFileNames() = default;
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
    virtual int CheckReplaceable(const std::string& Name) = 0;
    virtual int Remove(const std::string& Name) = 0;
    // Whether something of that name exists (a dangling link counts).
    virtual bool Exists(const std::string& Name) = 0;
    // Whether the name itself is a regular file: not a link, folder, device or pipe.
    virtual bool IsPlainFile(const std::string& Name) = 0;
    virtual bool IsFolder(const std::string& Name) = 0;
    // Whether new files can be made in the folder.
    virtual bool CanWriteFolder(const std::string& Folder) = 0;
    // A key naming the file itself, equal for every name of one file and empty when it does not
    // exist; KeyOf gives the key of an open file.
    virtual std::string Key(const std::string& Name) = 0;
    virtual std::string KeyOf(int Fd) = 0;
    // The state of the file Name (a link followed) or of the open file Fd; false when it cannot
    // be asked.
    virtual bool FileState(const std::string& Name, TFileState& State) = 0;
    virtual bool FileStateOf(int Fd, TFileState& State) = 0;
    // Sets the file's modification time to now: marks it used.
    virtual int Touch(const std::string& Name) = 0;
    // A key of the place a name stands for, equal for every spelling of it whether or not a file
    // is there: its folder's key and its last component (case-folded where names are). Empty
    // when the folder does not exist. A link in the last component is not followed.
    virtual std::string PlaceKey(const std::string& Name) = 0;
    // What the symbolic link Name points to, as a name that can be opened from here (relative
    // targets are taken from the link's own folder); empty when Name is no link.
    virtual std::string LinkTarget(const std::string& Name) = 0;
    // The names in Folder, without "." and ".."; false when it cannot be read.
    virtual bool FolderEntries(const std::string& Folder, std::vector<std::string>& Names) = 0;
};

} // namespace tracetext
