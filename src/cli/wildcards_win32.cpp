// Wildcards as the C runtime's wildcard option expands them, and "/?", "/h" and "/help" as Windows
// tools take them.
#include "cli/wildcards.h"

#include <windows.h>

#include <algorithm>

namespace tracetext {

namespace {

bool IsSeparator(wchar_t C) {
    return C == L'\\' || C == L'/' || C == L':';
}

// The names that Pattern matches, each after Pattern's folder as written.
std::vector<std::wstring> Matches(const std::wstring& Pattern) {
    std::vector<std::wstring> Found;
    std::size_t Name = Pattern.size();
    while (Name > 0 && !IsSeparator(Pattern[Name - 1]))
        --Name;
    const std::wstring Last = Pattern.substr(Name);
    if (Last.find_first_of(L"*?") == std::wstring::npos) return Found;
    const std::wstring Folder = Pattern.substr(0, Name);
    WIN32_FIND_DATAW Data;
    // A wildcard in the folder makes the search fail, and the argument stays as it is.
    HANDLE Search = ::FindFirstFileExW(Pattern.c_str(), FindExInfoBasic, &Data,
                                       FindExSearchNameMatch, nullptr, 0);
    if (Search == INVALID_HANDLE_VALUE) return Found;
    do {
        const std::wstring File = Data.cFileName;
        if (File != L"." && File != L"..") Found.push_back(Folder + File);
    } while (::FindNextFileW(Search, &Data));
    ::FindClose(Search);
    // By name, as NTFS lists a folder, whatever the file system's own order.
    std::sort(Found.begin(), Found.end(), [](const std::wstring& A, const std::wstring& B) {
        const int Order = ::CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(),
                                                 static_cast<int>(B.size()), TRUE);
        return Order == CSTR_LESS_THAN || (Order == CSTR_EQUAL && A < B);
    });
    return Found;
}

// "/?", "/h" and "/help" in any case, as Windows tools take them.
bool IsHelpSwitch(const std::wstring& A) {
    std::wstring Lower = A;
    for (wchar_t& C : Lower)
        if (C >= L'A' && C <= L'Z') C = static_cast<wchar_t>(C - L'A' + L'a');
    return Lower == L"/?" || Lower == L"/h" || Lower == L"/help";
}

} // namespace

std::vector<std::wstring> ExpandArguments(const std::vector<std::wstring>& Arguments) {
    std::vector<std::wstring> Expanded;
    bool Options = true;
    for (const std::wstring& A : Arguments) {
        if (Options && A == L"--") Options = false;
        if (Options && IsHelpSwitch(A)) {
            Expanded.push_back(L"--help");
            continue;
        }
        std::vector<std::wstring> Names = Matches(A);
        if (Names.empty())
            Expanded.push_back(A);
        else
            Expanded.insert(Expanded.end(), Names.begin(), Names.end());
    }
    return Expanded;
}

} // namespace tracetext
