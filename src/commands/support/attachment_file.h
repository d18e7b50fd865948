// The part of save_attachment that writes to the file system, apart so its
// tests can reach the moment between checking a file and replacing it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/result.h"

namespace quibel::commands {

// Writes the bytes to the file at the path (see attachment_file.cpp for how);
// the path, or the sentence saying why the file was not saved.
Result<std::string> write_attachment_file(const std::string& path, const std::string& bytes);

// Runs between the check of the file to be replaced (given by its resolved
// path) and the copy of its attributes onto the new file, so a test can
// change what the name names just then. The program never sets it.
extern std::function<void(const std::filesystem::path& target)> after_target_checked;

}  // namespace quibel::commands
