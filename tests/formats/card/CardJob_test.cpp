// The card batch jobs' logic: argument lists, the exit table, the record and its
// refusals, the targets on images and the fake kernel, and carrying a job out
// with scripted tools.

#include "formats/card/CardJob.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"
#include "formats/card/FakeKernel.h"

namespace qlx::cardjob {
namespace {

using namespace cardtest;
using Args = std::vector<std::string>;

// A FAT32 boot sector at 0 (the fields the job looks at).
void WriteFatBootSector(const fs::path& image) {
    std::vector<uint8_t> sector(512, 0);
    // The type text at 82 and the signature below are the only non-zero bytes. The geometry fields
    // stay 0, so this sector can be recognised as FAT32 but no layout can be computed from it.
    std::memcpy(sector.data() + 82, "FAT32   ", 8);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    ASSERT_TRUE(WriteAt(image, 0, sector));
}

// A partition table with one FAT32 partition at 1 MiB.
void WriteMbr(const fs::path& image) {
    std::vector<uint8_t> sector(512, 0);
    // The first table entry starts at 446: its type byte is at +4 and its start sector at +8,
    // little-endian. The bytes 00 08 give 0x0800 = 2048 sectors, and 2048 * 512 bytes is 1 MiB.
    // The sector count stays 0.
    sector[446 + 4] = 0x0C;
    sector[446 + 8] = 0x00;
    sector[446 + 9] = 0x08;
    sector[510] = 0x55;
    sector[511] = 0xAA;
    ASSERT_TRUE(WriteAt(image, 0, sector));
}

TEST(CardJobTools, ArgumentListsKeepTheVolumeOneArgument) {
    // The blank and both kinds of quotes would split or change the path if it went through a
    // shell. As one element of the argument list it has to arrive byte for byte.
    const fs::path volume = "/tmp/a card/it's \"x\".img";
    EXPECT_EQ(RepairArguments(volume), (Args{"fsck.fat", "-a", "-w", volume.string()}));
    EXPECT_EQ(RepairCheckArguments(volume), (Args{"fsck.fat", "-n", volume.string()}));
    EXPECT_EQ(FormatArguments(volume), (Args{"mkfs.fat", "-F", "32", "-s", "64", volume.string()}));
    EXPECT_EQ(DcimArguments(volume), (Args{"mmd", "-i", volume.string(), "::/DCIM"}));
}

TEST(CardJobTools, ExitTable) {
    struct Case {
        Kind kind;
        std::vector<int> exits;
        bool done;
    };
    // A repair that ends with 1 counts only when the check run after it ends with 0, so {1} alone
    // and {1, 1} both fail. A format needs three zeros, one each for the file system, the DCIM
    // folder and the program copy; {0, 0} stopped too early.
    const Case cases[] = {
        {Kind::Repair, {0}, true},       {Kind::Repair, {1, 0}, true},   {Kind::Repair, {1, 1}, false},
        {Kind::Repair, {1}, false},      {Kind::Repair, {2}, false},     {Kind::Repair, {6}, false},
        {Kind::Repair, {-1}, false},     {Kind::Format, {0, 0, 0}, true}, {Kind::Format, {0, 0}, false},
        {Kind::Format, {1}, false},      {Kind::Format, {0, 1}, false},  {Kind::Format, {0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JobSucceeded(c.kind, c.exits), c.done) << static_cast<int>(c.kind) << " " << c.exits.size();
    }
}

// Values chosen to strain the text form: the model holds a line break and a backslash, which must
// be escaped in a record of one key per line, and the size exceeds a signed 32-bit number. The
// device number 2065 is 8 * 256 + 17, that is 8:17.
Record SampleRecord() {
    Record r;
    r.kind = Kind::Format;
    r.volume = "/dev/sdb1";
    r.identity.rdev = 2065;
    r.identity.disk = "sdb";
    r.identity.model = "Card\nReader \\ 1";
    r.identity.size = 4000000000;
    r.drive_text = "/media/u/CARD";
    r.start_folder = "/home/u/my folder";
    r.id = "00ff";
    r.state = State::Denied;
    r.error = 13;
    return r;
}

TEST(CardJobRecord, RoundTripAndRefusedTexts) {
    const Record r = SampleRecord();
    const auto back = ParseRecord(FormatRecord(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->identity, r.identity);
    EXPECT_EQ(back->volume, r.volume);
    EXPECT_EQ(back->start_folder, r.start_folder);
    EXPECT_EQ(back->state, State::Denied);
    EXPECT_EQ(back->error, 13);
    const std::string text = FormatRecord(r);
    // The cases derive from the accepted text or stand empty. Cutting up to the first line break
    // drops one whole key, and the unknown kind takes the place of that same line, so kind has to
    // stay the first key written for that case to test the kind.
    const std::pair<const char*, std::string> refused[] = {
        {"an unknown key", text + "shell=rm -rf /\n"},
        {"a repeated key", text + "id=1\n"},
        {"a missing key", text.substr(text.find('\n') + 1)},
        {"an unknown kind", "kind=erase\n" + text.substr(text.find('\n') + 1)},
        {"a bad escape", text + "x=\\q\n"},
        {"empty", ""},
    };
    for (const auto& [what, bad] : refused) {
        EXPECT_FALSE(ParseRecord(bad)) << what;
    }
}

class CardJobRecordFile : public ::testing::Test {
protected:
    fixtures::TempDir dir;
    // The fixture only names the folder and doesn't create it, so the first write has to make it
    // with its mode. The three members must keep this order, since each path is built from the one
    // before it.
    fs::path folder = dir / "state";
    fs::path file = folder / kRecordName;
};

TEST_F(CardJobRecordFile, WrittenUserOnlyAndLockedByItsHolder) {
    ASSERT_TRUE(WriteRecord(file, SampleRecord()));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 07777 covers the set-id and sticky bits too, so the mode must match exactly.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary left";

    // The second load comes from the same process and must still find the record locked. A lock
    // owned by the process as a whole, as with plain fcntl record locks, would let it through.
    LoadedRecord held = LoadRecord(file, true);
    ASSERT_EQ(held.status, LoadStatus::Ok);
    EXPECT_EQ(held.record.id, "00ff");
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Locked);
    held.lock.Reset();
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Ok);
    EXPECT_TRUE(DeleteRecord(file));
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Missing);

    // The write has to fail here, not tighten the folder's mode and go on.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_FALSE(WriteRecord(file, SampleRecord())) << "a folder others may write";
}

TEST_F(CardJobRecordFile, RefusedRecords) {
    ASSERT_TRUE(WriteRecord(file, SampleRecord()));
    // The copy lies outside the record folder with the right content and mode, so in the link case
    // the link itself is the only ground for refusal.
    const fs::path real = dir / "elsewhere";
    fs::copy_file(file, real);
    ::chmod(real.c_str(), 0600);

    // A link at the name, even to a good record.
    fs::remove(file);
    fs::create_symlink(real, file);
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Refused) << "a linked record";
    fs::remove(file);

    fs::copy_file(real, file);
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Refused) << "mode 0644";
    ::chmod(file.c_str(), 0600);
    // The same file loads again once its mode is back, which shows that the mode alone caused the
    // refusal before.
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Ok);

    // Only root can give a file to another user, so an ordinary run skips this case. The owner is
    // put back afterwards, or the last case would be refused for the wrong reason.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Refused) << "another owner";
        ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    }
    std::ofstream(file, std::ios::app) << "command=reboot\n";
    EXPECT_EQ(LoadRecord(file, true).status, LoadStatus::Refused) << "an unknown key";
}

class CardJobImages : public ::testing::Test {
protected:
    fs::path Image(const std::string& name, uint64_t size) {
        const fs::path image = dir / name;
        // EXPECT instead of ASSERT, because ASSERT returns without a value and so can't be used in
        // a function that returns a path.
        EXPECT_TRUE(MakeSparse(image, size));
        return image;
    }
    // The locator's list is shared by the whole process. The images must leave it while the folder
    // still exists, because the listing is read from there; the folder goes only when the fixture
    // is destroyed.
    void TearDown() override {
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            CardLocator::Instance().RemoveImage(entry.path());
        }
    }
    fixtures::TempDir dir;
};

TEST_F(CardJobImages, TargetTable) {
    const fs::path fat = Image("fat.img", 3 * kGiB);
    WriteFatBootSector(fat);
    const fs::path blank = Image("blank.img", 3 * kGiB);
    const fs::path mbr = Image("mbr.img", 3 * kGiB);
    WriteMbr(mbr);
    // Exactly 2 GiB is already too small to format, while a repair of the same image is accepted.
    const fs::path small = Image("small.img", 2 * kGiB);
    WriteFatBootSector(small);
    const fs::path unlisted = Image("unlisted.img", 3 * kGiB);
    WriteFatBootSector(unlisted);
    // The file stays on disk with a good boot sector, so only the missing listing can refuse it.
    CardLocator::Instance().RemoveImage(unlisted);

    struct Case {
        Kind kind;
        fs::path image;
        Refusal refusal;
    };
    // A blank image can be formatted but not repaired, as there is no FAT to mend. A partition
    // table refuses both jobs.
    const Case cases[] = {
        {Kind::Repair, fat, Refusal::None},           {Kind::Format, fat, Refusal::None},
        {Kind::Repair, blank, Refusal::NotFat},       {Kind::Format, blank, Refusal::None},
        {Kind::Repair, mbr, Refusal::Partitioned},    {Kind::Format, mbr, Refusal::Partitioned},
        {Kind::Repair, small, Refusal::None},         {Kind::Format, small, Refusal::TooSmall},
        {Kind::Repair, unlisted, Refusal::NotListed}, {Kind::Format, dir / "none.img", Refusal::NotListed},
    };
    for (const Case& c : cases) {
        const TargetResult result = ResolveCardJobTarget(c.kind, c.image.string());
        EXPECT_EQ(result.refusal, c.refusal) << c.image << " " << result.reason;
        EXPECT_EQ(result.target.has_value(), c.refusal == Refusal::None) << c.image;
        if (result.target) {
            EXPECT_EQ(result.target->volume, fs::canonical(c.image));
            EXPECT_TRUE(result.target->identity.image);
            EXPECT_EQ(result.target->identity.size, fs::file_size(c.image));
        }
    }
}

TEST(CardJobDevices, APartitionMountedAtRootIsNoTarget) {
    FakeKernel kernel;
    kernel.Disk("sdb", "1", "8:16", 8000000);
    kernel.Partition("sdb", "sdb1", 1, "8:17", 7000000);
    kernel.DevRoot();
    const fs::path card = kernel.Folder("media/CARD");
    // The text follows the kernel's mountinfo form: 8:17 ties the mount to sdb1 and the fifth
    // field is the mount point. The two texts differ only in that field, so the change of refusal
    // comes from it.
    kernel.Mounts("40 25 8:17 / / rw - vfat /dev/sdb1 rw\n");
    EXPECT_EQ(ResolveCardJobTarget(Kind::Repair, "/").refusal, Refusal::NotListed);
    kernel.Mounts("40 25 8:17 / " + card.string() + " rw - vfat /dev/sdb1 rw\n");
    // Listed now; the fake node is no block device, so the target still fails, but later.
    EXPECT_EQ(ResolveCardJobTarget(Kind::Repair, card.string()).refusal, Refusal::Unreadable);
}

// Scripted tools: each call recorded, the exits given in order.
struct ScriptedTools {
    // The tests fill these members by position, as in {{}, {1, 0}}, so their order matters.
    std::vector<Args> calls;
    std::vector<int> exits;
    bool programPut = true;
    JobTools Tools() {
        JobTools tools;
        // Both functions hold a pointer to this object, which must outlive the returned tools and
        // stay in place while they are used.
        tools.run = [this](const Args& argv) {
            calls.push_back(argv);
            // Once the list is used up, a call ends with 0. An unplanned extra call therefore
            // succeeds and shows up only in the recorded calls.
            const int exit = exits.empty() ? 0 : exits.front();
            if (!exits.empty()) {
                exits.erase(exits.begin());
            }
            return exit;
        };
        tools.putProgram = [this](const fs::path& volume) {
            // Recorded in the same list as the tool runs, so a test can check the order of the
            // copy among them.
            calls.push_back({"put", volume.string()});
            return programPut;
        };
        return tools;
    }
};

TEST_F(CardJobImages, CarryOutRunsTheToolsOnTheConfirmedVolumeOnly) {
    const fs::path image = Image("card one.img", 3 * kGiB);
    WriteFatBootSector(image);
    const TargetResult target = ResolveCardJobTarget(Kind::Repair, image.string());
    ASSERT_TRUE(target.target);
    Record record;
    record.kind = Kind::Repair;
    record.volume = target.target->volume;
    record.identity = target.target->identity;
    record.id = "1";
    const std::string v = record.volume.string();

    // The repair ends with 1 and the check after it with 0, which counts as done. In the next case
    // a 2 ends the job at once, so a single call is recorded.
    ScriptedTools repaired{{}, {1, 0}};
    EXPECT_EQ(CarryOut(record, repaired.Tools()).state, State::Done);
    EXPECT_EQ(repaired.calls, (std::vector<Args>{RepairArguments(v), RepairCheckArguments(v)}));

    ScriptedTools broken{{}, {2}};
    EXPECT_EQ(CarryOut(record, broken.Tools()).state, State::Failed);
    EXPECT_EQ(broken.calls.size(), 1u);

    record.kind = Kind::Format;
    // Two exits are enough for three steps, because the program copy reports through programPut
    // and not through an exit.
    ScriptedTools formatted{{}, {0, 0}};
    EXPECT_EQ(CarryOut(record, formatted.Tools()).state, State::Done);
    EXPECT_EQ(formatted.calls, (std::vector<Args>{FormatArguments(v), DcimArguments(v), {"put", v}}));
    ScriptedTools noProgram{{}, {0, 0}, false};
    EXPECT_EQ(CarryOut(record, noProgram.Tools()).state, State::Failed);

    // A changed identity: nothing runs.
    Record changed = record;
    // One sector more than the image really has. The record is altered, not the file, and the
    // volume's path still resolves.
    changed.identity.size += 512;
    // With no script each tool would succeed, so a failed state here can only come from the check
    // before the tools. The object serves both cases since its list must stay empty.
    ScriptedTools untouched;
    EXPECT_EQ(CarryOut(changed, untouched.Tools()).state, State::Failed);
    EXPECT_TRUE(untouched.calls.empty());
    // An image no longer listed: nothing runs.
    CardLocator::Instance().RemoveImage(image);
    EXPECT_EQ(CarryOut(record, untouched.Tools()).state, State::Failed);
    EXPECT_TRUE(untouched.calls.empty());
}

TEST(CardJobRunnerArguments, OnlyTheExactForm) {
    const char* good[] = {"v", "--card-job-runner", "--wait-fd", "3", "--record", "/s/card-job", "--restart", "/p/v"};
    const auto args = ParseRunnerArguments(8, good);
    ASSERT_TRUE(args);
    EXPECT_EQ(args->wait_fd, 3);
    EXPECT_EQ(args->record, "/s/card-job");
    EXPECT_EQ(args->restart, "/p/v");
    const char* relative[] = {"v", "--card-job-runner", "--wait-fd", "3", "--record", "card-job", "--restart", "/p/v"};
    EXPECT_FALSE(ParseRunnerArguments(8, relative));
    // A lenient number parser would read 3 and ignore the x; the whole text has to be a number.
    const char* badFd[] = {"v", "--card-job-runner", "--wait-fd", "3x", "--record", "/r", "--restart", "/p/v"};
    EXPECT_FALSE(ParseRunnerArguments(8, badFd));
    // The same good list cut off after the descriptor, so the count alone makes it incomplete.
    EXPECT_FALSE(ParseRunnerArguments(4, good));
}

TEST(CardJobIds, RandomHex) {
    const std::string a = NewJobId();
    // 32 hex digits hold 128 bits, so two random ids won't be equal by chance in practice.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, NewJobId());
}

}  // namespace
}  // namespace qlx::cardjob
