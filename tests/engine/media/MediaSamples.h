#pragma once
// The media player's sample recordings as tests use them: manifest entries by
// variant, and private copies (loading a list may convert files in place, so
// tests never load the shared samples themselves).

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixtures/Samples.h"
#include "fixtures/TempDir.h"

namespace qlx::test {

// Manifest entries of a variant, in manifest order.
inline std::vector<nlohmann::json> SamplesOfVariant(const std::string& variant) {
    std::vector<nlohmann::json> entries;
    for (const auto& entry : fixtures::SampleFiles()) {
        if (entry.value("variant", "") == variant) {
            entries.push_back(entry);
        }
    }
    return entries;
}

// Copies the samples (keeping their permissions) into dir / sub; the copies.
inline std::vector<std::filesystem::path> CopySamples(const fixtures::TempDir& dir,
                                                      const std::vector<nlohmann::json>& entries,
                                                      const std::string& sub = "clips") {
    std::vector<std::filesystem::path> copies;
    std::error_code error;
    std::filesystem::create_directories(dir / sub, error);
    for (const auto& entry : entries) {
        const std::filesystem::path from = fixtures::SamplesDir() / entry["path"].get<std::string>();
        const std::filesystem::path to = dir / sub / from.filename();
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
        EXPECT_FALSE(error) << from << ": " << error.message();
        copies.push_back(to);
    }
    return copies;
}

}  // namespace qlx::test
