#pragma once
// Points the process's card locator at a fake kernel tree (sysfs, mount table,
// swap list, /dev) for the object's life. No system path counts unless a test
// names one, so that the machine's own disks never meet the fake ones.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/TempDir.h"
#include "formats/card/CardLocator.h"

namespace qlx::cardtest {

class FakeKernel {
public:
    using path = std::filesystem::path;

    FakeKernel() : m_sysfs(m_dir / "sys"), m_mountinfo(m_dir / "mountinfo"), m_swaps(m_dir / "swaps") {
        WriteText(m_mountinfo, "");
        Swaps("");
        CardLocator& locator = CardLocator::Instance();
        locator.SetSysfsRoot(m_sysfs);
        locator.SetMountInfo(m_mountinfo);
        locator.SetSwaps(m_swaps);
        locator.SetSystemPaths(std::vector<path>{});
    }
    ~FakeKernel() {
        CardLocator& locator = CardLocator::Instance();
        locator.SetSysfsRoot("/sys");
        locator.SetMountInfo("/proc/self/mountinfo");
        locator.SetDevRoot("/dev");
        locator.SetSwaps("/proc/swaps");
        locator.SetSystemPaths(std::nullopt);
    }
    FakeKernel(const FakeKernel&) = delete;
    FakeKernel& operator=(const FakeKernel&) = delete;

    static void WriteText(const path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text << '\n';
    }

    void Disk(const std::string& name, const std::string& removable, const std::string& dev, uint64_t sectors,
              const std::string& type = "", const std::string& model = "") {
        const path d = m_sysfs / "block" / name;
        WriteText(d / "removable", removable);
        WriteText(d / "dev", dev);
        WriteText(d / "size", std::to_string(sectors));
        if (!type.empty()) {
            WriteText(d / "device" / "type", type);
        }
        if (!model.empty()) {
            WriteText(d / "device" / "model", model);
        }
    }
    void Partition(const std::string& disk, const std::string& name, int number, const std::string& dev,
                   uint64_t sectors = 0) {
        const path p = m_sysfs / "block" / disk / name;
        WriteText(p / "partition", std::to_string(number));
        WriteText(p / "dev", dev);
        WriteText(p / "size", std::to_string(sectors));
    }
    // A device-mapper (or md) node dm built on node of disk (node == disk: the disk itself).
    void Holder(const std::string& disk, const std::string& node, const std::string& dm, const std::string& dev) {
        const path base = node == disk ? m_sysfs / "block" / disk : m_sysfs / "block" / disk / node;
        std::filesystem::create_directories(base / "holders" / dm);
        WriteText(m_sysfs / "block" / dm / "dev", dev);
        WriteText(m_sysfs / "block" / dm / "removable", "0");
    }
    void Mounts(const std::string& text) { WriteText(m_mountinfo, text); }
    // Lines of /proc/swaps below its heading.
    void Swaps(const std::string& lines) { WriteText(m_swaps, "Filename\tType\tSize\tUsed\tPriority\n" + lines); }
    void SystemPaths(std::vector<path> paths) { CardLocator::Instance().SetSystemPaths(std::move(paths)); }
    // The folder that stands for /dev (nodes named in it are never opened by these tests).
    path DevRoot() {
        const path dev = Folder("dev");
        CardLocator::Instance().SetDevRoot(dev);
        return dev;
    }
    path Folder(const std::string& name) {
        const path f = m_dir / name;
        std::filesystem::create_directories(f);
        return f;
    }

private:
    fixtures::TempDir m_dir;
    path m_sysfs;
    path m_mountinfo;
    path m_swaps;
};

}  // namespace qlx::cardtest
