#include "task_definition.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

const std::string kNs(kTaskNamespace);

std::string task(const std::string& inside, const std::string& attributes = "xmlns=\"" + kNs + "\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" " + attributes + ">\n" + inside + "\n</Task>\n";
}

std::string actions(const std::string& execs) { return "<Actions Context=\"Author\">" + execs + "</Actions>"; }

std::string exec(const std::string& command, const std::string& arguments = "") {
    return "<Exec><Command>" + command + "</Command>" + (arguments.empty() ? "" : "<Arguments>" + arguments + "</Arguments>") +
           "</Exec>";
}

std::string utf16le(const std::string& text, bool bom = true) {
    std::string bytes = bom ? "\xFF\xFE" : "";
    for (char16_t u : utf8ToUtf16(text)) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

std::string utf16be(const std::string& text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t u : utf8ToUtf16(text)) {
        bytes += static_cast<char>(u >> 8);
        bytes += static_cast<char>(u & 0xFF);
    }
    return bytes;
}

}  // namespace

TEST(TaskDefinition, ReadsTheExecActionsOfTheTaskNamespace) {
    const std::string two = task("<RegistrationInfo><Author>x</Author></RegistrationInfo>" +
                                 actions(exec("C:\\A B\\a.exe", "-x \"y\"") + exec("\"C:\\b.exe\"")));
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> commands;
    } cases[] = {
        {"UTF-16 as the service writes", utf16le(two), {"\"C:\\A B\\a.exe\" -x \"y\"", "\"C:\\b.exe\""}},
        {"UTF-16 without a mark", utf16le(two, false), {"\"C:\\A B\\a.exe\" -x \"y\"", "\"C:\\b.exe\""}},
        {"UTF-16 big-endian", utf16be(two), {"\"C:\\A B\\a.exe\" -x \"y\"", "\"C:\\b.exe\""}},
        {"UTF-8", two, {"\"C:\\A B\\a.exe\" -x \"y\"", "\"C:\\b.exe\""}},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + two, {"\"C:\\A B\\a.exe\" -x \"y\"", "\"C:\\b.exe\""}},
        {"references, CDATA, comments and line ends",
         task(actions("<Exec>\r\n<Command>C:\\Jo&#xE3;o\\<![CDATA[a&b]]><!-- c -->.exe</Command>"
                      "<Arguments>&lt;&quot;&amp;&#65;</Arguments></Exec>")),
         {"\"C:\\João\\a&b.exe\" <\"&A"}},
        {"the task namespace by a prefix",
         "<t:Task xmlns:t=\"" + kNs + "\"><t:Actions><t:Exec><t:Command>p.exe</t:Command></t:Exec></t:Actions></t:Task>",
         {"\"p.exe\""}},
        {"an empty Exec", task(actions("<Exec/>")), {""}},
        {"no actions", task("<Settings/>"), {}},
        // Not the task's actions: each would have been taken as one.
        {"Exec in a foreign namespace", task(actions("<Exec xmlns=\"urn:x\"><Command>a.exe</Command></Exec>")), {}},
        {"Exec by a foreign prefix",
         task(actions("<o:Exec><o:Command>a.exe</o:Command></o:Exec>"), "xmlns=\"" + kNs + "\" xmlns:o=\"urn:x\""),
         {}},
        {"Command in a foreign namespace", task(actions("<Exec><Command xmlns=\"urn:x\">a.exe</Command></Exec>")), {""}},
        {"the default namespace taken back", task(actions("<Exec xmlns=\"\"><Command>a.exe</Command></Exec>")), {}},
        {"Actions inside RegistrationInfo", task("<RegistrationInfo>" + actions(exec("a.exe")) + "</RegistrationInfo>"), {}},
        {"Exec straight under Task", task(exec("a.exe")), {}},
        {"Exec inside another Exec's Arguments' sibling",
         task(actions("<Exec><Command>b.exe</Command><Data>" + exec("a.exe") + "</Data></Exec>")),
         {"\"b.exe\""}},
    };
    for (const auto& c : cases) {
        const auto commands = taskExecCommands(c.bytes);
        ASSERT_TRUE(commands) << c.name << ": " << commands.error().text();
        EXPECT_EQ(*commands, c.commands) << c.name;
    }
}

TEST(TaskDefinition, ItsLengthIsInUtf16UnitsWhateverItsBytes) {
    const std::string text = task(actions(exec("C:\\Jo\u00e3o\\\U0001F600.exe")));
    const std::size_t units = utf8ToUtf16(text).size();
    for (const std::string& bytes : {text, "\xEF\xBB\xBF" + text, utf16le(text), utf16le(text, false), utf16be(text)}) {
        ASSERT_TRUE(taskExecCommands(bytes));
        EXPECT_EQ(taskDefinitionUnits(bytes), units);
    }
}

TEST(TaskDefinition, RefusesWhatIsNoDefinitionOrPastTheBounds) {
    // Elements nested `levels` deep inside the root.
    const auto nested = [](std::size_t levels) {
        std::string open, close;
        for (std::size_t i = 0; i < levels; ++i) open += "<D>", close = "</D>" + close;
        return open + close;
    };
    const std::string longest(kMaxTaskValueUnits, 'a');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"unclosed", "<Task xmlns=\"" + kNs + "\">" + actions(exec("a.exe"))},
        {"unclosed Exec", "<Task xmlns=\"" + kNs + "\"><Actions><Exec><Command>a.exe"},
        {"mismatched end", task("<Actions></Action>")},
        {"a DTD", "<!DOCTYPE Task [<!ENTITY e \"a.exe\">]>" + task(actions(exec("&e;")))},
        {"an unknown entity", task(actions(exec("&e;")))},
        {"a comment past the bound", task("<!--" + longest + "a-->" + actions(exec("a.exe")))},
        {"a comment of some hundred kilobytes", utf16le(task("<!--" + std::string(300 * 1024, 'a') + "-->"))},
        {"text past the bound", task("<Data>" + longest + "a</Data>")},
        {"text past the bound by references", task("<Data>" + longest + "&amp;</Data>")},
        {"an attribute past the bound", task("<Data a=\"" + longest + "a\"/>")},
        {"a name past the bound", task("<" + longest + "a/>")},
        {"CDATA past the bound", task("<Data><![CDATA[" + longest + "a]]></Data>")},
        {"an instruction past the bound", task("<?pi " + longest + "?>")},
        {"a command past the bound in pieces", task(actions(exec(std::string(1500, 'a') + "<!--x-->" + std::string(600, 'a'))))},
        {"too deep", task(nested(kMaxTaskDepth))},
        {"an unbound prefix", task("<o:Data/>")},
        {"a repeated attribute", task("<Data a=\"1\" a=\"2\"/>")},
        {"a repeated namespace", "<Task xmlns=\"urn:x\" xmlns=\"" + kNs + "\"/>"},
        {"two commands", task(actions("<Exec><Command>a.exe</Command><Command>b.exe</Command></Exec>"))},
        {"an element inside Command", task(actions("<Exec><Command>a<b/>.exe</Command></Exec>"))},
        {"another root", "<Tarefa xmlns=\"" + kNs + "\"/>"},
        {"Task of no namespace", "<Task>" + actions(exec("a.exe")) + "</Task>"},
        {"a second root", task("") + "<Task xmlns=\"" + kNs + "\"/>"},
        {"text after the root", task("") + "x"},
        {"no root", "<?xml version=\"1.0\"?>"},
        {"empty", ""},
        {"a NUL", task(actions(exec(std::string("a\0.exe", 6))))},
        {"bad UTF-8", task(actions(exec("a\xC3.exe")))},
        {"an odd UTF-16", utf16le(task("")) + "x"},
        {"an unpaired surrogate", utf16le(task("")).insert(10, "\x00\xD8", 2)},
        {"double hyphens in a comment", task("<!-- a -- b -->")},
        {"larger than the file bound", task("<!--" + std::string(kMaxTaskDefinitionBytes, 'a') + "-->")},
    };
    for (const auto& c : cases) {
        const auto commands = taskExecCommands(c.bytes);
        ASSERT_FALSE(commands) << c.name;
        EXPECT_EQ(commands.error().stableCode(), "badTaskDefinition") << c.name;
    }
    // At the bounds themselves, still a definition.
    const auto atBounds = taskExecCommands(utf16le(task("<!--" + longest + "--><Data a=\"" + longest + "\">" + longest +
                                                        "</Data>" + nested(kMaxTaskDepth - 1) + actions(exec(longest)))));
    ASSERT_TRUE(atBounds) << atBounds.error().text();
    EXPECT_EQ(*atBounds, std::vector<std::string>{"\"" + longest + "\""});
}
