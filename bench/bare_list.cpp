// The stricter yardstick of the detection benchmark under Wine (cmd's dir
// does more work per entry than a listing needs): one FindFirstFileExW walk
// over each folder named, printing each entry's name in UTF-8, one a line.
//   bare_list.exe C:\folder ...
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    std::string out;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::wstring pattern = std::wstring(argv[i]) + L"\\*";
        WIN32_FIND_DATAW d;
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            status = 1;
            continue;
        }
        do {
            char name[MAX_PATH * 3];
            const int n = WideCharToMultiByte(CP_UTF8, 0, d.cFileName, -1, name, sizeof name, nullptr, nullptr);
            if (n > 0) {
                out.append(name, static_cast<size_t>(n - 1));
                out += '\n';
            }
        } while (FindNextFileW(find, &d));
        FindClose(find);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status;
}
