/*
 * Asks for confirmation on the console; a missing answer, or anything but the accepted forms of
 * yes, counts as no.
 */
#include "questions.h"

#include "platform/interrupt.h"
#include "platform/system.h"
#include "base/text.h"

std::optional<std::string> AnswerReader::readLine() {
    if (processInput_ && !waitForInputUnlessInterrupted()) return std::nullopt;
    std::string line;
    if (!std::getline(in_, line)) {
        if (line.empty()) {
            ended_ = true;
            return std::nullopt;
        }
        answered_ = true;
        return line;  // a last line without line feed still counts
    }
    // Without end of input, getline stopped at a line feed and dropped it, so it is put back.
    if (!in_.eof()) line += '\n';
    answered_ = true;
    return line;
}

bool askYesNo(AnswerReader& in) {
    const std::optional<std::string> line = in.readLine();
    if (!line) return false;
    const std::string answer = lower(trimSpace(*line));
    return answer == "s" || answer == "sim" || answer == "y" || answer == "yes";
}

bool confirm(AnswerReader& in, int count) {
    // With nothing to remove, no question is printed and no input consumed.
    if (count == 0) return true;
    writeStdout("Deseja remover " + itoa(count) + " item(ns)? [s/N] ");
    return askYesNo(in);
}
