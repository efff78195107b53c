#include <gtest/gtest.h>

#include <sstream>

#include "options.h"
#include "support.h"

namespace {

std::string usageText() {
    std::ostringstream s;
    usage(s);
    return s.str();
}

}  // namespace

TEST(CommandLine, HelpPrintsUsageAndExitsZero) {
    const SpawnResult r = spawnProgram(programPath(), {"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, usageText());
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, UnknownArgumentExitsTwoWithUsageOnStderr) {
    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--Jo\xC3\xA3o", "--help"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "erro: argumento desconhecido: --Jo\xC3\xA3o\n\n" + usageText());
}
