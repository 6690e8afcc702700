/*
 * Connects the attribute interface to the platform functions, passing arguments and results
 * through unchanged. The object holds no state, and System makes a new one per call.
 */
#include "engine/clip/FileAttr.h"

#include "platform/FileAttributes.h"

namespace qlx {
namespace {

class SystemFileAttr final : public FileAttr {
public:
    std::optional<uint32_t> Read(const std::filesystem::path& path) override { return ReadFileAttributes(path); }
    bool Write(const std::filesystem::path& path, uint32_t attributes) override {
        return WriteFileAttributes(path, attributes);
    }
};

}  // namespace

std::shared_ptr<FileAttr> FileAttr::System() {
    return std::make_shared<SystemFileAttr>();
}

}  // namespace qlx
