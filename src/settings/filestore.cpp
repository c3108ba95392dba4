#include "settings/filestore.h"

#include "files/beside.h"
#include "files/fileapi.h"
#include "files/ownedfile.h"
#include "settings/storeplace.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace tracetext {

namespace {

bool MakeFolders(const std::string& Folder) {
    if (FileApi().IsFolder(Folder)) return true;
    const std::string Parent = FolderOf(Folder);
    if (Parent != Folder && !MakeFolders(Parent)) return false;
    return FileApi().MakeFolder(Folder) == 0 || FileApi().IsFolder(Folder);
}

[[noreturn]] void Fail(const std::string& What) {
    throw ERegistryException(What + ": " + std::strerror(errno));
}

// The letters after the dot in the name of a save's temporary.
constexpr std::size_t UniqueLength = 6;

// A temporary of a save of Base: Base, a dot and letters or digits.
bool IsTemporaryOf(const std::string& Entry, const std::string& Base) {
    if (Entry.size() != Base.size() + 1 + UniqueLength ||
        Entry.compare(0, Base.size(), Base) != 0 || Entry[Base.size()] != '.')
        return false;
    for (std::size_t I = Base.size() + 1; I < Entry.size(); ++I)
        if (std::isalnum(static_cast<unsigned char>(Entry[I])) == 0) return false;
    return true;
}

void RemoveLeftovers(const std::string& Folder, const std::string& Base) {
    std::vector<std::string> Entries;
    FileApi().FolderEntries(Folder, Entries);
    for (const std::string& Entry : Entries) {
        const std::string Path = Folder + "/" + Entry;
        if (IsTemporaryOf(Entry, Base) && FileApi().IsPlainFile(Path)) FileApi().Remove(Path);
    }
}

// The folder of a save, open and locked for as long as the save's temporary may exist.
class TSaveFolder {
public:
    explicit TSaveFolder(const std::string& Folder) : FFolder(FileApi().OpenFolder(Folder)) {
        if (!FFolder) return;
        FAlone = FileApi().Lock(FFolder.Get(), true, false) == 0;
        // Saves share the folder; only a cleaning save waits for the others to end.
        if (!FAlone) FileApi().Lock(FFolder.Get(), false, true);
    }
    // True when no other save is under way, so that any temporary there was left by one killed.
    bool Alone() const { return FAlone; }
    void Sync() const {
        if (FFolder) FileApi().Sync(FFolder.Get());
    }

private:
    TOwnedFile FFolder;
    bool FAlone = false;
};

} // namespace

void SaveFileAtomically(const std::string& FileName, const std::string& Text) {
    // Through a link the file it names is replaced, and the link stays as the user made it.
    const std::string Target = FinalTarget(FileName, TEndlessLinks::GiveName);
    const std::string Folder = FolderOf(Target);
    const TSaveFolder Lock(Folder);
    if (Lock.Alone()) RemoveLeftovers(Folder, BaseOf(Target));
    TBesideRule Rule;
    Rule.TemporaryName = [](const std::string& Final) {
        return Final + "." + RandomLetters(UniqueLength);
    };
    // Nobody else may read the settings while they are written; the mode follows below.
    Rule.Mode = 0600;
    Rule.Sync = true;
    std::string Temp = Target + ".XXXXXX";
    TFileApi& Files = FileApi();
    const int Fd = CreateBeside(Target, Rule, Temp);
    if (Fd < 0) Fail("Unable to create " + Temp);
    // The store keeps its permissions; a new one is the owner's alone.
    const int Mode = Files.ModeOf(Target);
    Files.SetMode(Fd, Mode >= 0 ? Mode : 0600);
    if (Files.Write(Fd, Text.data(), Text.size()) < 0) {
        DiscardBeside(Fd, Temp);
        Fail("Unable to save " + FileName);
    }
    if (ReplaceBeside(Fd, Temp, Target, Rule.Sync) != 0) Fail("Unable to save " + FileName);
    // The rename itself is durable only once the folder is synced.
    Lock.Sync();
}

TRegFileRegistry::TRegFileRegistry(std::string FileName) : FFileName(std::move(FileName)) {}

std::string TRegFileRegistry::SectionOf(const std::string& Key) const {
    return "HKEY_CURRENT_USER" + (Key.rfind('\\', 0) == 0 ? Key : "\\" + Key);
}

bool TRegFileRegistry::OpenKeyReadOnly(const std::string& Key) {
    // Full access is asked for, as the store opens its key for reading and writing.
    if (!FileApi().CanReadWrite(FFileName)) return false;
    auto Text = FileApi().ReadWhole(FFileName);
    if (!Text) return false;
    FDocument = TRegDocument::Parse(*Text);
    FSection = SectionOf(Key);
    FOpen = FDocument.HasSection(FSection);
    return FOpen;
}

bool TRegFileRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    // The new file is made beside the file that a link names, not beside the link.
    const std::string Folder = FolderOf(FinalTarget(FFileName, TEndlessLinks::GiveName));
    if (!MakeFolders(Folder)) return false;
    // Whether the store is there, a link followed: a dangling link stands for a store to make.
    if (!FileApi().Key(FFileName).empty()) {
        if (!FileApi().CanReadWrite(FFileName)) return false;
        auto Text = FileApi().ReadWhole(FFileName);
        if (!Text) return false;
        FDocument = TRegDocument::Parse(*Text);
    } else {
        FDocument = TRegDocument::Parse("REGEDIT4\n\n");
    }
    // The new file is made in the folder and renamed over the old one.
    if (!FileApi().CanWriteFolder(Folder)) return false;
    FSection = SectionOf(Key);
    if (!FDocument.HasSection(FSection)) {
        if (!CanCreate) return false;
        FDocument.AddSection(FSection);
        FWrites.clear();
        FCreated = true;
    }
    FOpen = true;
    return true;
}

std::optional<TRegValue> TRegFileRegistry::Find(const std::string& Name) const {
    if (!FOpen) throw ERegistryException("No key is open");
    return FDocument.Value(FSection, Name);
}

std::int32_t TRegFileRegistry::ReadInteger(const std::string& Name) {
    auto V = Find(Name);
    if (!V || V->Type != REG_DWORD || V->Data.size() != 4)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    return static_cast<std::int32_t>(DwordValue(V->Data));
}

std::string TRegFileRegistry::ReadString(const std::string& Name) {
    auto V = Find(Name);
    if (!V || V->Data.empty()) return {};
    if (V->Type != REG_SZ && V->Type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    return V->Data.substr(0, V->Data.find('\0'));
}

void TRegFileRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
    if (!FOpen) throw ERegistryException("No key is open");
    const TRegValue V{REG_DWORD, DwordBytes(static_cast<std::uint32_t>(Value))};
    FDocument.SetValue(FSection, Name, V);
    FWrites.emplace_back(Name, V);
}

void TRegFileRegistry::WriteString(const std::string& Name, const std::string& Value) {
    if (!FOpen) throw ERegistryException("No key is open");
    // A text is stored up to a NUL it may hold, plus the terminating NUL.
    TRegValue V{REG_SZ, Value.substr(0, Value.find('\0')) + '\0'};
    FDocument.SetValue(FSection, Name, V);
    FWrites.emplace_back(Name, V);
}

void TRegFileRegistry::CloseKey() {
    if (!FOpen) return;
    FOpen = false;
    if (FWrites.empty() && !FCreated) return;
    // Apply our writes to the file as it is now, keeping what another copy stored meanwhile.
    TRegDocument Current = FDocument;
    if (auto Text = FileApi().ReadWhole(FFileName)) {
        Current = TRegDocument::Parse(*Text);
        if (!Current.HasSection(FSection)) Current.AddSection(FSection);
        for (const auto& [Name, Value] : FWrites)
            Current.SetValue(FSection, Name, Value);
    }
    FWrites.clear();
    FCreated = false;
    SaveFileAtomically(FFileName, Current.Text());
}

std::unique_ptr<TRegistry> CreateUserRegistry() {
    return std::make_unique<TRegFileRegistry>(SettingsFileName());
}

} // namespace tracetext
