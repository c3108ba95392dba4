// Holds a file open as another program would, until its standard input ends: a spreadsheet that
// lets others read what it has open ("read"), or one that lets nobody in ("none").
// Usage: hold_file.exe read|none FILE READY (READY is created once the file is held)
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const DWORD Share = std::wcscmp(argv[1], L"read") == 0 ? FILE_SHARE_READ : 0;
    HANDLE File = ::CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, Share, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) return 1;
    HANDLE Ready = ::CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (Ready == INVALID_HANDLE_VALUE) return 1;
    ::CloseHandle(Ready);
    while (std::getchar() != EOF) {
    }
    ::CloseHandle(File);
    return 0;
}
