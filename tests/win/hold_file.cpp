// Holds a file open as a spreadsheet or viewer does, sharing it only for reading, so that no
// other program can delete it; says "held" once it does, and lets go when standard input ends.
// Usage: hold_file.exe FILE (exit status 1 when the file cannot be opened)
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    HANDLE File = ::CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File == INVALID_HANDLE_VALUE) return 1;
    DWORD Done = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &Done, nullptr);
    char Buffer[256];
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), Buffer, sizeof Buffer, &Done, nullptr) &&
           Done > 0) {
    }
    ::CloseHandle(File);
    return 0;
}
