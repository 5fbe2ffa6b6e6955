// The map file found damaged last in the process: every reader of map files
// (tables, road-network levels) that finds its file breaking the format's
// rules refuses what it cannot read and notes the file here, so that a tool
// or a log can name it.
#pragma once

#include <string>

// The name of the last file found damaged ("" none).
std::u16string lastDamagedFile();
void noteDamagedFile(const std::u16string& file);
void clearDamagedFile();
