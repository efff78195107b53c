// The questions of an interactive removal.
#pragma once

#include <istream>
#include <optional>
#include <string>

// Both questions of a run read through one of these, so answers piped in as
// one block reach both.
class AnswerReader {
public:
    // processInput: `in` reads the process's standard input, where a person
    // at a terminal may press Ctrl+C instead of answering.
    explicit AnswerReader(std::istream& in, bool processInput = false) : in_(in), processInput_(processInput) {}
    // One line (its line feed included), or what is left before the end;
    // nullopt at the end of the input, and at an interruption.
    std::optional<std::string> readLine();
    // The first question met the end of the input: nobody is there to answer
    // (an agent that forgot --yes).
    bool NeverAnswered() const { return ended_ && !answered_; }

private:
    std::istream& in_;
    bool processInput_;
    bool ended_ = false;
    bool answered_ = false;
};

// Without a question when count is 0; else the prompt straight to standard
// output, then askYesNo.
bool confirm(AnswerReader& in, int count);
bool askYesNo(AnswerReader& in);
