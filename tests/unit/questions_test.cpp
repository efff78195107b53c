#include "questions.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(Questions, AskYesNoAnswers) {
    const struct {
        const char* input;
        bool yes;
    } cases[] = {
        {"s\n", true},        {"S\n", true},     {"  sim \t\n", true}, {"Yes\n", true}, {"y\r\n", true},
        {"YES", true},        {"n\n", false},    {"nao\n", false},     {"si\n", false}, {"\n", false},
        {"", false},          {"s i\n", false},  {"sim sim\n", false},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        AnswerReader reader(in);
        EXPECT_EQ(askYesNo(reader), c.yes) << '"' << c.input << '"';
    }
}

TEST(Questions, OneReaderServesBothQuestions) {
    std::istringstream in("s\nsim\n");
    AnswerReader reader(in);
    EXPECT_TRUE(confirm(reader, 0)) << "nothing to confirm: yes without reading";
    EXPECT_TRUE(askYesNo(reader));
    EXPECT_TRUE(askYesNo(reader));
    EXPECT_FALSE(askYesNo(reader)) << "end of input is no";
}
