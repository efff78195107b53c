// Entry point: the arguments without the program name and the process's own
// streams go to run(); its result is the exit code.
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/system.h"
#include "run.h"
#include "base/text.h"

namespace {

// Routes a C++ stream to the process's standard output or error, so that
// text reaches a Windows console as Unicode.
class ConsoleBuf : public std::streambuf {
public:
    explicit ConsoleBuf(void (*sink)(std::string_view)) : sink_(sink) {}

protected:
    int_type overflow(int_type ch) override {
        if (ch != traits_type::eof()) pending_ += static_cast<char>(ch);
        return ch;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<size_t>(n));
        return n;
    }
    int sync() override {
        sink_(pending_);
        pending_.clear();
        return 0;
    }

private:
    void (*sink_)(std::string_view);
    std::string pending_;
};

int runWithProcessStreams(std::vector<std::string> args) {
    ConsoleBuf outBuf(writeStdout), errBuf(writeStderr);
    std::ostream out(&outBuf), err(&errBuf);
    const int code = run(args, std::cin, out, err);
    out.flush();
    err.flush();
    return code;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    restrictDllSearch();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view a(argv[i]);
        args.push_back(utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(a.data()), a.size())));
    }
    return runWithProcessStreams(std::move(args));
}
#else
int main(int argc, char** argv) {
    restrictDllSearch();
    return runWithProcessStreams(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
