// The run log: timestamped lines to a log file and to the console.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"
#include "platform/system.h"
#include "status_line.h"

class Logger {
public:
    // Where console lines go; the process's own streams unless a test says
    // otherwise.
    using Sink = void (*)(std::string_view);

    // warnings: those said before the logger existed.
    Logger(std::optional<AppendFile> file, std::string path, Sink out, Sink err,
           std::vector<std::string> warnings = {});

    void Info(std::string_view text);
    void Warn(std::string_view text);
    void Error(std::string_view text);
    const std::string& LogPath() const { return path_; }
    // The text of every warning so far, in order, without its "[AVISO] ".
    std::vector<std::string> Warnings();
    // Where the log file ends now (0 without a file).
    std::uint64_t Mark();
    // Shows on the console, each on the stream of its level and unchanged,
    // the lines that another process appended to our log file after `mark`;
    // the file holds them already.
    void ShowAddedSince(std::uint64_t mark);
    // Adds to our log file, and shows on the console as ShowAddedSince does,
    // the lines that another run wrote to a log of its own (each already
    // stamped); a last line left unended is ended.
    void Relay(std::string_view lines);
    [[nodiscard]] Status Close();
    // The console's status line: console lines erase it first. Without one
    // set, a status line that shows nothing.
    void SetStatusLine(StatusLine* status) { status_ = status; }
    StatusLine& Progress();

private:
    void write(Sink console, std::string_view text);
    void show(std::string_view lines);  // mu held

    std::mutex mu;
    std::optional<AppendFile> f;
    std::string path_;
    std::vector<std::string> warnings_;
    Sink out_;
    Sink err_;
    StatusLine* status_ = nullptr;
};

// Never fails: without a file the logger writes to the console only, after the
// "[aviso] nao foi possivel criar log" line on standard error (also its first
// warning). The file is opened without following a link at its last
// component, and only when it is where the path says (no junction or link on
// the way). An elevated run opens it as elevatedCreation allows.
enum class LogRights { Own, Elevated };
Logger NewLogger(const std::string& path, Logger::Sink out = nullptr, Logger::Sink err = nullptr,
                 LogRights rights = LogRights::Own);

// "desinstalador-corvimbra-YYYYMMDD-HHMMSS.log" for the given time.
std::string defaultLogName(const LocalTime& t);
// "YYYY-MM-DD HH:MM:SS".
std::string formatTimestamp(const LocalTime& t);
