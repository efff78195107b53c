// A task definition that a standard user wrote into the Tasks folder, met by a
// whole run: the run goes on, names it once, and still finds the tasks beside it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "base/text.h"
#include "installation.h"
#include "platform/files.h"
#include "platform/scheduled_tasks.h"
#include "platform/tree_removal.h"

namespace {

using Json = nlohmann::json;

std::string definition(const std::string& inside) {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n" +
           inside +
           "<Actions Context=\"Author\"><Exec><Command>C:\\Corvimbra\\corvimbra-tavrek.exe</Command></Exec></Actions>\n"
           "</Task>\n";
}

}  // namespace

TEST(PlantedTaskDefinitions, AHugeCommentDoesNotEndTheRun) {
    TempDir dir;
    const std::string task = "Teste " + randomHex(10);
    const std::string folder = joinPath({taskDefinitionsFolder(), task});
    makeDirs(folder);
    const std::string huge = joinPath({folder, "Comentario"});
    ASSERT_TRUE(writeFile(huge, utf16File(definition("<!--" + std::string(300 * 1024, 'a') + "-->"))));
    ASSERT_TRUE(writeFile(joinPath({folder, "Assinador"}), utf16File(definition(""))));
    const std::string report = dir / "r.json";

    const SpawnResult r = spawnProgram(programPath(), {"--dry-run", "--log=" + (dir / "run.log"), "--report=" + report},
                                       {.env = isolatedRoots(dir / "empty")});
    EXPECT_TRUE(removeTree(folder));

    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  task: \\" + task + "\\Assinador (tarefa agendada: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Comentario ("), std::string::npos) << r.out;
    const Json doc = Json::parse(readText(report), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << readText(report);
    EXPECT_EQ(doc["result"], "dryRun");
    int naming = 0;
    for (const Json& w : doc["warnings"]) naming += w.get<std::string>().find(huge) != std::string::npos;
    EXPECT_EQ(naming, 1) << doc["warnings"].dump();
}
