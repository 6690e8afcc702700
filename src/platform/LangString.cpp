#include "platform/LangString.h"

#include <memory>
#include <mutex>
#include <utility>

namespace qlx {
namespace {

struct DefaultText {
    int id;
    const char* text;
};

constexpr DefaultText kDefaultTexts[] = {
    {IDS_READ_SPEED, "Read speed :"},
    {IDS_WRITE_SPEED, "Write speed :"},
    {IDS_CHECK_DISK_CAPACITY, "Make sure the disk capacity is adequate !!"},
};

// The provider is swapped as a whole, so a caller on a worker thread keeps a
// complete copy even while the user interface replaces it.
std::mutex g_provider_lock;
std::shared_ptr<const LangStringProvider> g_provider;

std::shared_ptr<const LangStringProvider> CurrentProvider() {
    const std::lock_guard lock(g_provider_lock);
    return g_provider;
}

}  // namespace

void SetLangStringProvider(LangStringProvider provider) {
    auto next = provider ? std::make_shared<const LangStringProvider>(std::move(provider)) : nullptr;
    const std::lock_guard lock(g_provider_lock);
    g_provider = std::move(next);
}

std::string DefaultLangString(int id) {
    for (const auto& entry : kDefaultTexts) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return {};
}

std::string LoadLangString(int id) {
    if (const auto provider = CurrentProvider()) {
        return (*provider)(id);
    }
    return DefaultLangString(id);
}

}  // namespace qlx
