#include "report.h"

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <nlohmann/json.hpp>

#include "logger.h"
#include "options.h"
#include "platform/files.h"

namespace {

using Json = nlohmann::ordered_json;

// The report's words for an outcome: keys that do not change with the wording.
const char* outcomeText(RemovalOutcome o) {
    switch (o) {
        case RemovalOutcome::Removed: return "removed";
        case RemovalOutcome::Preserved: return "preserved";
        case RemovalOutcome::PendingRestart: return "pendingRestart";
        case RemovalOutcome::Failed: return "failed";
        case RemovalOutcome::Listed: return "listed";
    }
    return "failed";
}

Json candidateJson(const CandidateOutcome& c) {
    Json j = {{"kind", kindText(c.Item.Kind)},
              {"path", c.Item.Path},
              {"detail", c.Item.Detail},
              {"userData", c.Item.UserData},
              {"programFiles", c.Item.ProgramFiles},
              {"outcome", outcomeText(c.Outcome)}};
    if (c.Outcome == RemovalOutcome::Failed) {
        j["error"] = c.Error;
        j["errorCode"] = c.ErrorCode;
    }
    if (c.Outcome == RemovalOutcome::PendingRestart) j["restartRegistration"] = c.OnlyIfEmpty ? "onlyIfEmpty" : "whole";
    return j;
}

const char* hiveText(HiveRead h) {
    switch (h) {
        case HiveRead::AlreadyLoaded: return "alreadyLoaded";
        case HiveRead::LoadedByRun: return "loadedByRun";
        case HiveRead::Unreadable: return "unreadable";
    }
    return "unreadable";
}

Json profilesJson(const std::vector<ExaminedProfile>& profiles) {
    Json out = Json::array();
    for (const ExaminedProfile& p : profiles) {
        Json j = {{"sid", p.Sid}, {"folder", p.Folder}, {"hive", hiveText(p.Hive)}};
        if (p.Hive == HiveRead::Unreadable) j["hiveError"] = p.HiveError;
        out.push_back(std::move(j));
    }
    return out;
}

ReportEnd machineFacts() { return {machineName(), userName(), isAdmin(), {}, std::nullopt}; }

}  // namespace

const char* resultKey(RunResult r) {
    switch (r) {
        case RunResult::Running: return "running";
        case RunResult::Removed: return "removed";
        case RunResult::NothingToRemove: return "nothingToRemove";
        case RunResult::NothingRemoved: return "nothingRemoved";
        case RunResult::DryRun: return "dryRun";
        case RunResult::CheckKill: return "checkKill";
        case RunResult::Cancelled: return "cancelled";
        case RunResult::NoAnswer: return "noAnswer";
        case RunResult::PartialFailure: return "partialFailure";
        case RunResult::UsageError: return "usageError";
        case RunResult::ConfigError: return "configError";
        case RunResult::ElevationFailed: return "elevationFailed";
        case RunResult::Interrupted: return "interrupted";
    }
    return "running";
}

ExitCode exitCodeOf(RunResult r) {
    switch (r) {
        case RunResult::Removed:
        case RunResult::NothingToRemove:
        case RunResult::NothingRemoved:
        case RunResult::DryRun:
        case RunResult::CheckKill:
        case RunResult::Cancelled: return ExitCode::Ok;
        case RunResult::PartialFailure:
        case RunResult::Interrupted: return ExitCode::PartialFailure;
        case RunResult::UsageError:
        case RunResult::ConfigError:
        case RunResult::NoAnswer: return ExitCode::Usage;
        case RunResult::ElevationFailed: return ExitCode::Elevation;
        case RunResult::Running: break;  // never the end of a run
    }
    return ExitCode::PartialFailure;
}

void recordListed(RunReport& report, const std::vector<Candidate>& candidates) {
    report.Candidates.clear();
    for (const Candidate& c : candidates) report.Candidates.push_back({c, RemovalOutcome::Listed, {}});
}

void recordRemoval(RunReport& report, const RemoveResult& removal) {
    report.Candidates.clear();
    report.Candidates = removal.Outcomes;
    report.Counts = {removal.Removed, removal.Preserved, removal.PendingReboot, removal.HostsRemoved,
                     static_cast<int>(removal.Failed.size())};
}

std::string isoTimestamp(const ZonedTime& t) {
    const LocalTime& l = t.local;
    const int offset = std::abs(t.utcOffsetMinutes);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", l.year, l.month, l.day, l.hour, l.minute,
                  l.second, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return buf;
}

std::string reportJson(const RunReport& report, const ReportEnd& end) {
    Json candidates = Json::array();
    for (const CandidateOutcome& c : report.Candidates) candidates.push_back(candidateJson(c));
    Json processes = Json::array();
    for (const ReportProcess& p : report.Processes) {
        processes.push_back({{"pid", p.Info.PID},
                             {"image", p.Info.Image},
                             {"commandLine", p.Info.CommandLine},
                             {"stopped", p.Stopped}});
    }
    const ReportCounts& n = report.Counts;
    Json doc = {
        {"version", kVersion},
        {"machine", end.Machine},
        {"user", end.User},
        {"elevated", end.Elevated},
        {"startedAt", report.StartedAt},
    };
    if (end.ExitCode) doc["endedAt"] = end.EndedAt;
    doc.update(Json{
        {"arguments", report.Arguments},
        {"mode", modeName(report.RunMode)},
        {"modeKey", modeKey(report.RunMode)},
        {"result", resultKey(report.Result)},
    });
    if (end.ExitCode) doc["exitCode"] = *end.ExitCode;
    if (!report.Error.empty()) doc["error"] = report.Error;
    doc.update(Json{
        {"warnings", report.Warnings},
        {"logPath", report.LogPath},
        {"configPath", report.ConfigPath},
    });
    if (report.Profiles) doc["profiles"] = profilesJson(*report.Profiles);
    doc.update(Json{
        {"candidates", std::move(candidates)},
        {"counts",
         {{"removed", n.Removed},
          {"preserved", n.Preserved},
          {"pendingRestart", n.PendingRestart},
          {"hostsRemoved", n.HostsRemoved},
          {"failed", n.Failed}}},
        {"processes", std::move(processes)},
        {"restartRequired", n.PendingRestart > 0},
    });
    // Paths and command lines may hold bytes that are not UTF-8 (names with
    // unpaired surrogates): they show as U+FFFD rather than losing the report.
    return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

ReportFile::ReportFile(std::string path, RunReport report) : path_(std::move(path)), report_(std::move(report)) {}

ExitCode ReportFile::end(RunResult result, std::string error) {
    report_.Result = result;
    report_.Error = std::move(error);
    return exitCodeOf(result);
}

Status ReportFile::put(const Result<std::string>& text, Logger& log) {
    Status written = text ? replaceFile(path_, *text) : fail(text.error());
    if (!written) log.Error("nao foi possivel gravar o relatorio " + path_ + ": " + written.error().text());
    return written;
}

bool ReportFile::start(Logger& log) {
    return path_.empty() || put(reportJson(report_, machineFacts()), log);
}

ExitCode ReportFile::takeOver(const std::string& copysReport, ExitCode code, Logger& log) {
    if (path_.empty() || put(readFile(copysReport), log)) return code;
    return withLateFailure(code);
}

ExitCode ReportFile::finish(ExitCode code, Logger& log) {
    if (path_.empty() || handedOver_) return code;
    report_.Warnings = log.Warnings();
    ReportEnd end = machineFacts();
    end.EndedAt = isoTimestamp(zonedNow());
    end.ExitCode = static_cast<int>(code);
    if (put(reportJson(report_, end), log)) return code;
    return withLateFailure(code);
}
