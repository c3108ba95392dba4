// Holds a file open as another program would, until its standard input ends: a spreadsheet or
// viewer that lets others only read it ("read"), one that lets others do anything, deleting it
// too ("all"), or one that lets nobody in ("none"). Says "held" on standard output once it
// does, and creates READY if given.
// Usage: hold_file.exe read|all|none FILE [READY] (exit status 1 when FILE cannot be opened)
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) return 2;
    const bool Read = std::wcscmp(argv[1], L"read") == 0;
    const DWORD Share = Read ? FILE_SHARE_READ
                        : std::wcscmp(argv[1], L"all") == 0
                            ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                            : 0;
    HANDLE File = ::CreateFileW(argv[2], Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE, Share,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) return 1;
    DWORD Done = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &Done, nullptr);
    if (argc == 4) {
        HANDLE Ready = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (Ready == INVALID_HANDLE_VALUE) return 1;
        ::CloseHandle(Ready);
    }
    char Buffer[256];
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), Buffer, sizeof Buffer, &Done, nullptr) &&
           Done > 0) {
    }
    ::CloseHandle(File);
    return 0;
}
