// Where an elevated run (an administrator's, SYSTEM's, or the copy of a
// relaunch) may append its log: never to a file that another user put in its
// way. (The report needs no such care: it is always written to a new file of
// an unguessable name and renamed over its own.)
#pragma once

#include <string>

#include "base/error.h"
#include "platform/files.h"

// How an elevated run opens the log at `path`: as usual where the file (or,
// for a new one, its folder) and every folder above pass the trust rule (the
// run's own account trusted); elsewhere only as a file it creates itself.
// Something already at such a name is refused, with an error that says
// where others can write.
[[nodiscard]] Result<AppendFile::Creation> elevatedCreation(const std::string& path);

