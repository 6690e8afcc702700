#pragma once
// Whether a password fits a candidate source before it is opened: accepted
// when the tree holds no protected movie file or one of them takes the
// password; refused when protected files are there and none takes it, or the
// path cannot be listed. Reads the tree; run it inside a wait job.

#include <filesystem>
#include <string_view>

namespace qlx::ui {

bool VerifySourcePassword(std::filesystem::path path, std::string_view password);

}  // namespace qlx::ui
