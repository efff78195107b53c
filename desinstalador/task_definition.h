// A reader of task definitions (the Task Scheduler's XML) of our own, with no
// COM and no system XML reader: what a task starts, read from bytes that
// anyone who may create a file in the Tasks folder may have written. It takes
// the little of XML that definitions use, within fixed bounds, and anything
// else makes the bytes no definition.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Definitions are a few kilobytes; a larger file is no task we read.
inline constexpr std::size_t kMaxTaskDefinitionBytes = 1 << 20;
// The longest text, comment, attribute value or name, in UTF-16 units: the
// Task Scheduler writes short ones.
inline constexpr std::size_t kMaxTaskValueUnits = 2048;
// Definitions nest five levels; a deeper one is no task of ours.
inline constexpr std::size_t kMaxTaskDepth = 32;

inline constexpr std::string_view kTaskNamespace = "http://schemas.microsoft.com/windows/2004/02/mit/task";

// The Exec actions of a task definition, each as one command line: the
// program quoted, then its arguments. Only Task/Actions/Exec/Command and
// Arguments of the task namespace count, from the document's root. The bytes
// are UTF-16 (with a byte-order mark, or starting with "<") or UTF-8. No DTD,
// nothing past the bounds, nothing unclosed: any of those is an error.
[[nodiscard]] Result<std::vector<std::string>> taskExecCommands(std::string_view definition);

// The length in UTF-16 units of a definition that taskExecCommands took: what
// the task service hands over as text.
std::size_t taskDefinitionUnits(std::string_view definition);
