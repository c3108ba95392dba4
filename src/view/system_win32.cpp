/*
 * Windows implementations of the system helpers. Randomness comes from BCrypt, the scratch folder
 * from CreateDirectoryW, and the browser from ShellExecuteW. The recording is picked in the common
 * open-file dialog, with UTF-16 strings converted through Narrow and Wide.
 */
#include "view/system.h"

#include "textcode/utf16.h"

#include <windows.h>

#include <bcrypt.h>
#include <commdlg.h>
#include <iterator>
#include <shellapi.h>
#include <stdexcept>

namespace tracetext::view {

std::string RandomToken() {
    unsigned char Bytes[16];
    // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system generator; any
    // non-zero status counts as a failure.
    if (BCryptGenRandom(nullptr, Bytes, sizeof Bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
        throw std::runtime_error("no random numbers");
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Token;
    for (const unsigned char B : Bytes) {
        Token += Hex[B >> 4];
        Token += Hex[B & 15];
    }
    return Token;
}

std::filesystem::path MakeScratchFolder() {
    // The temporary folder is the user's own on Windows.
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("tracetext-view-" + RandomToken());
    // Fails if the folder already exists; with null security attributes the folder takes the
    // default access of its parent.
    if (!CreateDirectoryW(Folder.c_str(), nullptr))
        throw std::runtime_error("cannot make " + Narrow(Folder.wstring()));
    return Folder;
}

bool OpenBrowser(const std::string& Address, std::string& Why) {
    // ShellExecuteW returns an HINSTANCE that is really a status: values above 32 mean success,
    // and 32 or less is the error number reported in Why.
    const auto Result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", Wide(Address).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (Result > 32) return true;
    Why = "ShellExecute: error " + std::to_string(Result);
    return false;
}

std::string ChooseRecording() {
    // 32768 characters is the longest extended path Windows accepts; nMaxFile is given in
    // characters, not bytes.
    wchar_t Name[32768] = L"";
    OPENFILENAMEW Dialog{};
    Dialog.lStructSize = sizeof Dialog;
    // The filter is pairs of a label and a pattern, each ended by a NUL; the literal's own NUL
    // supplies the final double NUL.
    Dialog.lpstrFilter = L"Roll mode data (*.rmd)\0*.rmd\0All files\0*.*\0";
    Dialog.lpstrFile = Name;
    Dialog.nMaxFile = static_cast<DWORD>(std::size(Name));
    Dialog.lpstrTitle = L"Open a recording with tracetext viewer";
    Dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    // A cancelled or failed dialog returns "".
    return GetOpenFileNameW(&Dialog) ? Narrow(Name) : std::string();
}

} // namespace tracetext::view
