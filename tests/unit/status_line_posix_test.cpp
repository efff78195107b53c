// The status line as a technician's terminal shows it: the real run with its
// standard output and error on a pseudo-terminal, a removal slowed down by
// the walk's test hook.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/paths.h"
#include "platform/tree_removal.h"
#include "platform/system.h"
#include "run.h"
#include "status_line.h"
#include "support.h"

namespace {

void slowListing(const std::string&) { sleepFor(std::chrono::milliseconds(250)); }

// A tree of eight folders under a fake Program Files, whose listing takes
// about two seconds with the slow hook.
struct SlowRemoval {
    TempDir tmp;
    std::string roots = tmp / "raiz";
    std::string target = joinPath({roots, "Corvimbra Tavrek"});
    std::string log = tmp / "run.log";
    std::vector<std::unique_ptr<ScopedEnv>> env;

    SlowRemoval() {
        for (int i = 0; i < 7; ++i) {
            const std::string folder = joinPath({target, "pasta" + std::to_string(i)});
            makeDirs(folder);
            writeText(joinPath({folder, "a.txt"}), "a");
            writeText(joinPath({folder, "b.txt"}), "b");
        }
        for (const auto& [name, value] : isolatedRoots(roots)) env.push_back(std::make_unique<ScopedEnv>(name, *value));
        setTreeListedHook(slowListing);
    }
    ~SlowRemoval() { setTreeListedHook(nullptr); }

    int run() {
        std::istringstream in;
        std::ostringstream out, err;
        return ::run({"--yes", "--no-elevate", "--remove-program-files", "--remove-userdata", "--log=" + log}, in, out,
                     err);
    }
};

// Standard output and error of this process pointed elsewhere while it lives.
class Redirected {
public:
    explicit Redirected(int fd) : out_(::dup(1)), err_(::dup(2)) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
    }
    ~Redirected() {
        ::dup2(out_, 1);
        ::dup2(err_, 2);
        ::close(out_);
        ::close(err_);
    }

private:
    int out_, err_;
};

// What a terminal shows of each line: a carriage return goes back to the
// first column and what follows writes over it; blanks at the end are lost.
std::vector<std::string> screenLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string row;
    size_t column = 0;
    for (const char c : bytes) {
        if (c == '\n') {
            row.erase(row.find_last_not_of(' ') + 1);
            lines.push_back(row);
            row.clear();
            column = 0;
        } else if (c == '\r') {
            column = 0;
        } else {
            if (column < row.size()) row[column] = c;
            else row += c;
            ++column;
        }
    }
    if (!row.empty()) lines.push_back(row);  // a status line never erased shows here
    return lines;
}

}  // namespace

TEST(StatusLinePosix, ATerminalSeesTheSlowRemovalAndThenExactlyTheLog) {
    SlowRemoval removal;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    // Raw: the bytes as written, without "\n" turned into "\r\n".
    termios mode;
    ASSERT_EQ(::tcgetattr(slave, &mode), 0);
    ::cfmakeraw(&mode);
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);

    std::string shown;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
    });
    int code = -1;
    {
        const Redirected toTerminal(slave);
        code = removal.run();
    }
    ::close(slave);  // the reader meets the end (EIO) once it has read everything
    reader.join();
    ::close(master);

    EXPECT_EQ(code, 0) << shown;
    EXPECT_FALSE(exists(removal.target));
    // The last status drawn: the candidate (cut to fit the console) and a
    // count that climbed as the walk went.
    const size_t last = shown.rfind("\rremovendo ");
    ASSERT_NE(last, std::string::npos) << shown;
    const size_t next = shown.find('\r', last + 1);
    ASSERT_NE(next, std::string::npos) << "never erased: " << shown;
    std::string drawn = shown.substr(last + 1, next - last - 1);
    // Blanked out, then the next log line from the first column.
    EXPECT_EQ(shown.substr(next, drawn.size() + 2), "\r" + std::string(drawn.size(), ' ') + "\r") << shown;
    drawn.erase(drawn.find_last_not_of(' ') + 1);
    const size_t count = drawn.rfind(": ") + 2;
    const int removed = std::atoi(drawn.c_str() + count);
    EXPECT_GT(removed, 0) << drawn;
    EXPECT_EQ(drawn, fitStatusText("removendo " + removal.target + ": " + std::to_string(removed) + " itens",
                                   StatusLine::kWidth));
    const std::string logText = readText(removal.log);
    EXPECT_EQ(logText.find("removendo"), std::string::npos) << logText;
    EXPECT_EQ(screenLines(shown), screenLines(logText)) << shown;
}

TEST(StatusLinePosix, ARedirectedRunPrintsOnlyTheLog) {
    SlowRemoval removal;
    const std::string outFile = removal.tmp / "saida.txt";
    const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    int code = -1;
    {
        const Redirected toFile(fd);
        code = removal.run();
    }
    ::close(fd);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(exists(removal.target));
    EXPECT_EQ(readText(outFile), readText(removal.log));
}
