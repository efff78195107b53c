#include "logger.h"

#include <algorithm>
#include <cstdio>

#include "base/paths.h"
#include "elevated_writes.h"
#include "platform/files.h"
#include "platform/system.h"
#include "base/text.h"

namespace {

// "YYYY-MM-DD HH:MM:SS" and two blanks.
constexpr size_t kStampWidth = 21;

}  // namespace

std::string formatTimestamp(const LocalTime& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string defaultLogName(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "desinstalador-corvimbra-%04d%02d%02d-%02d%02d%02d.log", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return buf;
}

Logger::Logger(std::optional<AppendFile> file, std::string path, Sink out, Sink err, std::vector<std::string> warnings)
    : f(std::move(file)),
      path_(std::move(path)),
      warnings_(std::move(warnings)),
      out_(out ? out : writeStdout),
      err_(err ? err : writeStderr) {}

void Logger::write(Sink console, std::string_view text) {
    std::lock_guard<std::mutex> lock(mu);
    std::string line = formatTimestamp(localNow());
    line += "  ";
    // A name with an unpaired surrogate shows U+FFFD; a line feed in a value
    // from outside shows as \n rather than starting a line of its own.
    line += escapeControls(displayText(text));
    line += '\n';
    if (f) f->write(line);
    Progress().print(console, line);
}

StatusLine& Logger::Progress() {
    static StatusLine none(nullptr);
    return status_ ? *status_ : none;
}

void Logger::Info(std::string_view text) { write(out_, text); }

void Logger::Warn(std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(mu);
        warnings_.emplace_back(text);
    }
    write(err_, "[AVISO] " + std::string(text));
}

std::vector<std::string> Logger::Warnings() {
    std::lock_guard<std::mutex> lock(mu);
    return warnings_;
}

void Logger::Error(std::string_view text) { write(err_, "[ERRO] " + std::string(text)); }

std::uint64_t Logger::Mark() {
    std::lock_guard<std::mutex> lock(mu);
    if (!f) return 0;
    const Result<std::string> content = readFile(path_);
    return content ? content->size() : 0;
}

void Logger::ShowAddedSince(std::uint64_t mark) {
    std::lock_guard<std::mutex> lock(mu);
    if (!f) return;
    const Result<std::string> content = readFile(path_);
    if (!content || content->size() <= mark) return;
    show(std::string_view(*content).substr(mark));
}

void Logger::Relay(std::string_view lines) {
    std::lock_guard<std::mutex> lock(mu);
    std::string text(lines);
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    if (f) f->write(text);
    show(text);
}

void Logger::show(std::string_view lines) {
    for (size_t start = 0; start < lines.size();) {
        size_t end = lines.find('\n', start);
        end = end == std::string_view::npos ? lines.size() : end + 1;
        const std::string_view line = lines.substr(start, end - start);
        start = end;
        const std::string_view message = line.substr(std::min(kStampWidth, line.size()));
        const bool toErr = message.starts_with("[AVISO] ") || message.starts_with("[ERRO] ");
        Progress().print(toErr ? err_ : out_, line);
    }
}

Status Logger::Close() {
    std::lock_guard<std::mutex> lock(mu);
    if (!f) return {};
    return f->close();
}

Logger NewLogger(const std::string& path, Logger::Sink out, Logger::Sink err, LogRights rights) {
    std::string logPath = path;
    if (logPath.empty()) logPath = joinPath({tempDir(), defaultLogName(localNow())});
    const Result<AppendFile::Creation> creation =
        rights == LogRights::Elevated ? elevatedCreation(logPath) : AppendFile::Creation::OpenOrCreate;
    Result<AppendFile> file =
        creation ? AppendFile::open(logPath, *creation) : Result<AppendFile>(fail(creation.error()));
    if (!file) {
        const std::string warning = "nao foi possivel criar log " + logPath + ": " + file.error().text();
        (err ? err : writeStderr)("[aviso] " + warning + "\n");
        return Logger(std::nullopt, "", out, err, {warning});
    }
    return Logger(std::move(*file), logPath, out, err);
}
