// The card batch jobs of the viewer: the questions and the hand-over (a fake
// launcher), the restarted viewer's report and the leftovers (scripted tools),
// and the runner of build/qlxviewer on card images with the real tools, checked
// by fsck.fat and mtools (as root, the runner runs as uid 65534).

#include "app/window/CardBatchJobs.h"

#include "app/services/KORVEXApp.h"
#include "app/services/LangString.h"
#include "app/services/Settings.h"
#include "app/window/KORVEXDlg.h"
#include "formats/card/ProgramCopy.h"
#include "platform/DebugLog.h"

#include "FakeEngine.h"
#include "UiTestSupport.h"
#include "fixtures/Command.h"
#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qlx::ui {
namespace {

namespace fs = std::filesystem;
using cardjob::Kind;
using cardjob::Record;
using cardjob::State;
using qlx::fixtures::TempDir;
using testing::BoxRecorder;
using testing::FakeEngine;
using Args = std::vector<std::string>;

std::string Text(unsigned id) {
    return LoadLangString(id).toStdString();
}

// A listed 3 GiB sparse image with a FAT32 boot sector at 0.
fs::path FatImage(const TempDir& dir, const std::string& name) {
    const fs::path image = dir / name;
    EXPECT_TRUE(cardtest::MakeSparse(image, 3 * cardtest::kGiB));
    std::vector<uint8_t> sector(512, 0);
    // FAT32 keeps its type name at byte 82 and the signature 0x55 0xAA in the last two bytes of
    // the sector. The geometry fields stay zero, so this is enough to be recognised but not a file
    // system that real tools could work on.
    std::memcpy(sector.data() + 82, "FAT32   ", 8);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    EXPECT_TRUE(cardtest::WriteAt(image, 0, sector));
    // The canonical path, so that comparing it with a record's volume also holds when the
    // temporary folder is reached through a symbolic link.
    return fs::canonical(image);
}

// Takes volume and identity from the real target resolver, so the record matches the card as it is
// now. The image must therefore still be listed when this is called; otherwise the expectation
// fails and both fields stay unset.
Record RecordFor(Kind kind, const fs::path& image, State state, const std::string& id) {
    const cardjob::TargetResult target = cardjob::ResolveCardJobTarget(kind, image.string());
    EXPECT_TRUE(target.target) << target.reason;
    Record record;
    record.kind = kind;
    if (target.target) {
        record.volume = target.target->volume;
        record.identity = target.target->identity;
    }
    record.drive_text = image.string();
    record.id = id;
    record.state = state;
    return record;
}

// Tests the viewer's side of a job without starting a process or touching a card: the launcher and
// the tools are replaced by lambdas that note their calls in launched and toolCalls. The
// replacements are set for the whole process and capture this, so TearDown has to take them out
// again.
class CardBatchJobsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(kSettingsDirVariable, dir.path().c_str(), 1);
        SetUiLanguageId(0);
        SetCardJobLauncher([this](const fs::path& record) {
            launched.push_back(record);
            // Read when the launcher is called, so a test can set launchError after SetUp; 0 is
            // success and anything else an errno value.
            return launchError;
        });
        cardjob::JobTools scripted;
        scripted.run = [this](const Args& argv) {
            toolCalls.push_back(argv);
            return toolExit;
        };
        scripted.putProgram = [](const fs::path&) { return true; };
        SetCardJobTools(scripted);
        image = FatImage(dir, "card.img");
    }
    // Undoes everything process-wide, including the report id that StartWith sets, so that no test
    // sees the state of the one before.
    void TearDown() override {
        SetCardJobLauncher(nullptr);
        SetCardJobTools({});
        SetCardJobReportId({});
        theApp.SetMainWindow(nullptr);
        unsetenv(kSettingsDirVariable);
        CardLocator::Instance().RemoveImage(image);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : boxes.Boxes()) {
            texts.push_back(box.text);
        }
        return texts;
    }
    // Starts a window whose initialisation meets the record.
    std::optional<int> StartWith(const Record& record, const std::string& reportId) {
        // Written before the window exists, because the initialisation is what looks for a record.
        EXPECT_TRUE(cardjob::WriteRecord(cardjob::RecordPath(), record));
        SetCardJobReportId(reportId);
        CKORVEXDlg dlg(engine);
        theApp.SetMainWindow(&dlg);
        dlg.OnInitDialog();
        theApp.SetMainWindow(nullptr);
        // Empty when the start went on normally; a value when the window ended itself over the
        // record.
        return dlg.EndResult();
    }
    bool RecordExists() const { return fs::exists(cardjob::RecordPath()); }

    TempDir dir;
    BoxRecorder boxes;
    FakeEngine engine;
    fs::path image;
    std::vector<fs::path> launched;
    int launchError = 0;
    std::vector<Args> toolCalls;
    int toolExit = 0;
};

TEST_F(CardBatchJobsTest, CancelOnTheQuestionWritesNothing) {
    boxes.SetAnswer(IDCANCEL);
    CKORVEXDlg dlg(engine);
    theApp.SetMainWindow(&dlg);
    EXPECT_EQ(ScheduleDiskRepair(&dlg, QString::fromStdString(image.string())), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    const MessageBoxRequest ask = boxes.Boxes()[0];
    EXPECT_EQ(ask.caption, image.string());
    EXPECT_EQ(ask.style & MB_TYPEMASK, MB_OKCANCEL);
    // rfind with position 0 finds a match at the very start or nowhere, so this tests that the
    // text begins with string 228 and a line break.
    EXPECT_EQ(ask.text.rfind(Text(228) + "\n", 0), 0u) << ask.text;
    EXPECT_NE(ask.text.find(image.string()), std::string::npos) << "the device is named";
    // Sizes are shown in decimal units: 3 GiB is 3221225472 bytes, so 3.2 GB.
    EXPECT_NE(ask.text.find("3.2 GB"), std::string::npos) << ask.text;
    EXPECT_FALSE(RecordExists());
    EXPECT_TRUE(launched.empty());
    EXPECT_FALSE(dlg.EndResult());
}

// On OK the viewer writes the record, launches the runner with its path and ends; the job itself
// is left to the runner, which is why the state is still Confirmed here.
TEST_F(CardBatchJobsTest, OkRecordsLaunchesOnceAndEnds) {
    boxes.SetAnswer(IDOK);
    CKORVEXDlg dlg(engine);
    theApp.SetMainWindow(&dlg);
    EXPECT_EQ(ScheduleDiskRepair(&dlg, QString::fromStdString(image.string())), 1);
    EXPECT_EQ(Texts().back(), Text(232));
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], cardjob::RecordPath());
    // Passing false reads the record without holding it, unlike the test of a held record below.
    const cardjob::LoadedRecord loaded = cardjob::LoadRecord(cardjob::RecordPath(), false);
    ASSERT_EQ(loaded.status, cardjob::LoadStatus::Ok);
    EXPECT_EQ(loaded.record.kind, Kind::Repair);
    EXPECT_EQ(loaded.record.state, State::Confirmed);
    EXPECT_EQ(loaded.record.volume, image);
    EXPECT_EQ(loaded.record.start_folder, fs::current_path().string());
    EXPECT_EQ(dlg.EndResult(), CKORVEXDlg::IDOK);
    EXPECT_TRUE(toolCalls.empty()) << "the viewer runs no tool itself";
}

TEST_F(CardBatchJobsTest, AFailedLaunchKeepsTheWindowAndNoRecord) {
    boxes.SetAnswer(IDOK);
    // The launcher's errno value has to come back to the user as text, in the last of three boxes:
    // the question, string 238 and the system's message.
    launchError = ENOEXEC;
    CKORVEXDlg dlg(engine);
    theApp.SetMainWindow(&dlg);
    EXPECT_EQ(ScheduleCardFormat(&dlg, QString::fromStdString(image.string())), 0);
    const auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].text.rfind(FillLangString(LoadLangString(240), {QString::fromStdString(image.string())})
                                    .toStdString(), 0), 0u);
    EXPECT_EQ(all[1].text, Text(238));
    EXPECT_EQ(all[2].caption, "ERROR");
    EXPECT_EQ(all[2].text, std::strerror(ENOEXEC));
    // A record left behind would be asked about at the next start, so a failed launch has to
    // remove it.
    EXPECT_FALSE(RecordExists());
    EXPECT_FALSE(dlg.EndResult());
}

TEST_F(CardBatchJobsTest, RefusedTargetsAskNothing) {
    TempDir other;
    const fs::path small = other / "small.img";
    // Exactly 2048 MiB and without a boot sector; the images the runner formats further down have
    // 2100 MiB.
    ASSERT_TRUE(cardtest::MakeSparse(small, 2 * cardtest::kGiB));
    const fs::path unlisted = FatImage(other, "unlisted.img");
    // The file stays intact and is merely taken off the list, so the refusal comes from the
    // listing and not from the image's content.
    CardLocator::Instance().RemoveImage(unlisted);
    CKORVEXDlg dlg(engine);
    EXPECT_EQ(ScheduleCardFormat(&dlg, QString::fromStdString(small.string())), 0);
    EXPECT_EQ(ScheduleDiskRepair(&dlg, QString::fromStdString(unlisted.string())), 0);
    const auto all = boxes.Boxes();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].text, Text(332));
    EXPECT_EQ(all[0].caption, "ERROR");
    EXPECT_EQ(all[1].text, Text(227));
    EXPECT_EQ(all[1].caption, "ERRROR");
    EXPECT_FALSE(RecordExists());
    // TearDown knows only the fixture's own image, so this extra one is removed here.
    CardLocator::Instance().RemoveImage(small);
}

TEST_F(CardBatchJobsTest, DiskCheckWithoutACardRoot) {
    CKORVEXDlg dlg(engine);
    dlg.OnDiskCheck();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, Text(227));
    EXPECT_EQ(boxes.Boxes()[0].caption, "ERRROR");
}

TEST_F(CardBatchJobsTest, TheRestartReportsTheOutcome) {
    // One row per outcome the runner can leave: texts lists the string ids of the boxes in order,
    // and runs is how often the viewer itself calls a tool.
    struct Case {
        const char* what;
        Kind kind;
        State state;
        int answer;
        std::vector<unsigned> texts;  // 0: the error box
        size_t runs;
    };
    // A finished job gives one text, 229 for a repair and 239 for a format. Failed and Busy first
    // ask with 231: OK runs the job in this process, where the scripted exit code 0 leads to 229,
    // while Cancel ends with 230 or 237. Denied shows the system error and then 230 without
    // asking.
    const Case cases[] = {
        {"done", Kind::Repair, State::Done, IDOK, {229}, 0},
        {"format done", Kind::Format, State::Done, IDOK, {239}, 0},
        {"failed, OK runs it again", Kind::Repair, State::Failed, IDOK, {231, 229}, 1},
        {"busy, Cancel", Kind::Repair, State::Busy, IDCANCEL, {231, 230}, 0},
        {"format failed, Cancel", Kind::Format, State::Failed, IDCANCEL, {231, 237}, 0},
        {"denied", Kind::Repair, State::Denied, IDOK, {0, 230}, 0},
    };
    for (const Case& c : cases) {
        // A new recorder for each row, so its list starts empty and holds the boxes of this start
        // alone.
        BoxRecorder recorder;
        recorder.SetAnswer(c.answer);
        toolCalls.clear();
        // The record's id equals the report id given to StartWith, which marks this start as the
        // one the runner made.
        Record record = RecordFor(c.kind, image, c.state, "77");
        // Set in every row, but its text is expected in the Denied row alone.
        record.error = EACCES;
        EXPECT_EQ(StartWith(record, "77"), CKORVEXDlg::IDOK) << c.what << ": the start ends";
        std::vector<std::string> expected;
        for (const unsigned id : c.texts) {
            // String 231 has a place for the card's name and is filled in; the other strings are
            // compared as they are.
            expected.push_back(id == 0     ? std::strerror(EACCES)
                               : id == 231 ? FillLangString(LoadLangString(231), {QString::fromStdString(image.string())})
                                                 .toStdString()
                                           : Text(id));
        }
        std::vector<std::string> texts;
        for (const MessageBoxRequest& box : recorder.Boxes()) {
            texts.push_back(box.text);
        }
        // Comparing whole lists checks the order and also that no further box came up.
        EXPECT_EQ(texts, expected) << c.what;
        EXPECT_EQ(toolCalls.size(), c.runs) << c.what;
        if (c.runs > 0) {
            EXPECT_EQ(toolCalls[0], cardjob::RepairArguments(image));
        }
        EXPECT_FALSE(RecordExists()) << c.what;
    }
}

TEST_F(CardBatchJobsTest, ALeftoverIsAskedAgainForTheSameCard) {
    {
        boxes.SetAnswer(IDOK);
        // The empty report id means that no runner started this viewer, so a Confirmed record
        // counts as a leftover. After OK the job runs here at once: question 228, one tool call,
        // then 229.
        EXPECT_EQ(StartWith(RecordFor(Kind::Repair, image, State::Confirmed, "5"), ""), CKORVEXDlg::IDOK);
        const auto texts = Texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind(Text(228) + "\n", 0), 0u);
        EXPECT_EQ(texts[1], Text(229));
        EXPECT_EQ(toolCalls.size(), 1u);
        EXPECT_FALSE(RecordExists());
    }
    {
        BoxRecorder recorder;
        recorder.SetAnswer(IDCANCEL);
        toolCalls.clear();
        EXPECT_FALSE(StartWith(RecordFor(Kind::Format, image, State::Confirmed, "6"), "")) << "the start goes on";
        // At least one and not exactly one, because the start goes on after Cancel and may show
        // boxes of its own; the question has to be the first.
        ASSERT_GE(recorder.Count(), 1u);
        EXPECT_NE(recorder.Boxes()[0].text.find(image.string()), std::string::npos);
        EXPECT_TRUE(toolCalls.empty());
        EXPECT_FALSE(RecordExists()) << "dropped on Cancel";
    }
    {
        BoxRecorder recorder;
        recorder.SetAnswer(IDOK);
        // Built while the image is still listed, since RecordFor has to resolve it; taking it off
        // the list afterwards plays a card that was removed between two starts.
        const Record record = RecordFor(Kind::Repair, image, State::Confirmed, "7");
        CardLocator::Instance().RemoveImage(image);
        EXPECT_FALSE(StartWith(record, ""));
        ASSERT_GE(recorder.Count(), 1u);
        EXPECT_EQ(recorder.Boxes()[0].text,
                  FillLangString(LoadLangString(466), {QString::fromStdString(image.string())}).toStdString());
        EXPECT_TRUE(toolCalls.empty());
        EXPECT_FALSE(RecordExists()) << "dropped without its card";
    }
}

TEST_F(CardBatchJobsTest, ARecordARunnerHoldsStays) {
    ASSERT_TRUE(cardjob::WriteRecord(cardjob::RecordPath(), RecordFor(Kind::Repair, image, State::Done, "8")));
    // Passing true holds the record for as long as this variable lives, as a working runner would.
    // The id matches and the state is Done, so without the hold the outcome would be reported;
    // with it there is no box and the record stays.
    const cardjob::LoadedRecord held = cardjob::LoadRecord(cardjob::RecordPath(), true);
    ASSERT_EQ(held.status, cardjob::LoadStatus::Ok);
    SetCardJobReportId("8");
    CKORVEXDlg dlg(engine);
    EXPECT_FALSE(ResumeCardJob(Kind::Repair, &dlg));
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_TRUE(RecordExists());
}

// --- the runner of build/qlxviewer on images ------------------------------------------

constexpr uid_t kNobody = 65534;

// Runs the real program on real images. A test makes an image, RunRunner writes the record and
// waits for the runner to end, and then Stored() gives the state it recorded and Restarted() the
// arguments it passed to the restart script. The record lies in the fixture's own state folder,
// not in the one the viewer tests use.
class CardJobRunner : public ::testing::Test {
protected:
    void SetUp() override {
        if (qlx::FindProgram("mkfs.fat").empty() || !fixtures::HaveProgram("mdir")) {
            GTEST_SKIP() << "dosfstools or mtools missing";
        }
        // Open to all users, because a runner started from root works here as uid 65534.
        ASSERT_EQ(::chmod(work.path().c_str(), 0777), 0);
        // Matches the XDG_STATE_HOME that RunRunner passes, so the runner finds its state folder
        // in this place.
        state = work / "state" / kStateFolderName;
        ASSERT_TRUE(MakeUserFolders(state));
        script = work / "restart.sh";
        // Plays the restarted viewer: it writes each of its arguments on a line of its own, so
        // "--card-job-report" and "a1b2" become two lines in the file "restarted".
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << (work / "restarted").string() << "'\n";
        ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    }
    void TearDown() override { CardLocator::Instance().RemoveImage(image); }

    void Fat32Image(const std::string& name) {
        image = work / name;
        // With 64 sectors, or 32 KiB, per cluster this makes about 67200 clusters, just above the
        // 65525 that FAT32 needs. A much smaller image would fall below that limit with the same
        // cluster size.
        ASSERT_TRUE(cardtest::MakeSparse(image, 2100 * cardtest::kMiB));
        ASSERT_EQ(Tool({"mkfs.fat", "-F", "32", "-s", "64", "-n", "CARD", image.string()}), 0);
        ASSERT_EQ(Tool({"mmd", "-i", image.string(), "::/DCIM"}), 0);
    }
    static int Tool(const Args& argv) { return qlx::RunProgram(argv); }
    // The bare listing names entries by full path, such as "::/DCIM".
    std::string Dir() const { return fixtures::RunCommand({"mdir", "-b", "-i", image.string(), "::/"}).text(); }

    // Runs the runner as the viewer would start it (as root: as uid 65534), the
    // viewer already gone; its exit code.
    int RunRunner(const Record& record) {
        const fs::path file = state / cardjob::kRecordName;
        EXPECT_TRUE(cardjob::WriteRecord(file, record));
        const bool root = ::geteuid() == 0;
        if (root) {
            // The runner has to own its state folders, the record and the image, or it could not
            // change them after giving up root.
            for (const fs::path& p : {state.parent_path(), state, file, image}) {
                EXPECT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
            }
        }
        const char* binary = std::getenv("QLX_BINARY_DIR");
        const std::string viewer = std::string(binary != nullptr ? binary : ".") + "/qlxviewer";
        Args argv;
        if (root) {
            argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        }
        // Descriptor 3 is the pipe the runner waits on: its end of file says that the viewer has
        // gone.
        for (const std::string& a : Args{viewer, "--card-job-runner", "--wait-fd", "3", "--record", file.string(),
                                          "--restart", script.string()}) {
            argv.push_back(a);
        }
        // The whole environment of the child; nothing is inherited, so the tester's own settings
        // cannot leak in. QLX_CARD_IMAGES makes the runner list the image.
        Args env = {"HOME=" + work.path().string(), "XDG_STATE_HOME=" + (work / "state").string(),
                    "TMPDIR=" + work.path().string(), "QLX_CARD_IMAGES=" + image.string(), "PATH=/usr/bin:/bin",
                    "QT_QPA_PLATFORM=offscreen"};
        // These arrays point into the strings of argv and env, so neither may change until the
        // process is started. A null pointer ends each array.
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        int fds[2];
        // Close-on-exec keeps the write end out of the child. If the child inherited it, the pipe
        // would never reach its end and the runner would wait for itself.
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate at 3 is without the close-on-exec flag and therefore survives into the
        // runner.
        posix_spawn_file_actions_adddup2(&actions, fds[0], 3);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[0]);
        ::close(fds[1]);  // the viewer is gone
        EXPECT_EQ(spawned, 0);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (root) {
            ::chown(image.c_str(), 0, 0);
        }
        // A runner ended by a signal gives -1, which no exit code can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    cardjob::LoadedRecord Stored() const {
        const fs::path file = state / cardjob::kRecordName;
        if (::geteuid() == 0) {
            ::chown(file.c_str(), 0, 0);
        }
        return cardjob::LoadRecord(file, false);
    }
    std::string Restarted() const {
        // When the script never ran there is no file and the result is an empty string, so a
        // missing restart fails the comparison.
        std::ifstream in(work / "restarted");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempDir work;
    fs::path state;
    fs::path script;
    fs::path image;
};

TEST_F(CardJobRunner, RepairsAnImageAndKeepsWhatItRecovers) {
    // The name has a space in it, so a path split at blanks anywhere on its way to the tools would
    // make this test fail.
    Fat32Image("damaged card.img");
    // A lost chain: clusters 100 -> 101 -> end in both FATs, in no directory.
    std::vector<uint8_t> boot(512);
    {
        std::ifstream in(image, std::ios::binary);
        in.read(reinterpret_cast<char*>(boot.data()), 512);
    }
    // Boot sector fields are little-endian: the reserved sectors at bytes 14 and 15, the number of
    // FATs at 16, and the sectors per FAT at 36 to 39.
    const uint32_t reserved = boot[14] | (boot[15] << 8);
    // The top byte is widened to unsigned first, since shifting it by 24 as an int could reach the
    // sign bit.
    const uint32_t fatSectors = boot[36] | (boot[37] << 8) | (boot[38] << 16) | (uint32_t{boot[39]} << 24);
    for (uint32_t k = 0; k < boot[16]; ++k) {
        // Copy k starts after the reserved sectors and the k copies before it, counted in 512-byte
        // sectors. With 32 reserved sectors the first starts at byte 16384, and the entry of
        // cluster 100 lies 4 * 100 bytes further, at 16784.
        const uint64_t fat = (reserved + k * uint64_t{fatSectors}) * 512;
        // Entry 100 names 101 as the next cluster, and entry 101 gets 0x0FFFFFFF, the end of a
        // chain. Both FATs are written alike, so the lost chain is the damage found and not a
        // difference between the copies.
        ASSERT_TRUE(cardtest::WriteAt(image, fat + 4 * 100, std::vector<uint8_t>{101, 0, 0, 0}));
        ASSERT_TRUE(cardtest::WriteAt(image, fat + 4 * 101, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x0F}));
    }
    // With -n the check changes nothing; exit code 1 says it found errors. This proves the damage
    // is real before the repair runs.
    ASSERT_EQ(Tool({"fsck.fat", "-n", image.string()}), 1);

    const Record record = RecordFor(Kind::Repair, image, State::Confirmed, "a1b2");
    EXPECT_EQ(RunRunner(record), 0);
    EXPECT_EQ(Restarted(), "--card-job-report\na1b2\n");
    const cardjob::LoadedRecord stored = Stored();
    ASSERT_EQ(stored.status, cardjob::LoadStatus::Ok);
    EXPECT_EQ(stored.record.state, State::Done);
    EXPECT_EQ(Tool({"fsck.fat", "-n", image.string()}), 0);
    // The repair turns the lost chain into a file in the root folder instead of freeing its
    // clusters.
    EXPECT_NE(Dir().find("FSCK0000.REC"), std::string::npos) << Dir();
    EXPECT_NE(Dir().find("DCIM"), std::string::npos);
}

TEST_F(CardJobRunner, FormatLeavesDcimAndTheProgram) {
    Fat32Image("card.img");
    const fs::path old = work / "OLD.TXT";
    std::ofstream(old) << "old";
    // Something for the format to erase; its absence at the end shows that the card was really
    // made new and not merely added to.
    ASSERT_EQ(Tool({"mcopy", "-i", image.string(), old.string(), "::/OLD.TXT"}), 0);
    const Record record = RecordFor(Kind::Format, image, State::Confirmed, "c3");
    EXPECT_EQ(RunRunner(record), 0);
    EXPECT_EQ(Restarted(), "--card-job-report\nc3\n");
    EXPECT_EQ(Stored().record.state, State::Done);
    EXPECT_EQ(Tool({"fsck.fat", "-n", image.string()}), 0);
    const std::string listing = Dir();
    EXPECT_NE(listing.find("::/DCIM"), std::string::npos) << listing;
    // The runner also copies the program onto the new card, next to an empty start with DCIM.
    EXPECT_NE(listing.find("::/qlxviewer"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("OLD.TXT"), std::string::npos) << listing;
}

TEST_F(CardJobRunner, AnImageWithAPartitionTableStaysUntouched) {
    image = work / "mbr.img";
    ASSERT_TRUE(cardtest::MakeSparse(image, 2100 * cardtest::kMiB));
    std::vector<uint8_t> mbr(512, 0);
    // The first partition entry starts at byte 446. Its byte 4 is the type, 0x0C for FAT32, and
    // bytes 8 to 11 are the start sector in little-endian order, so 0x08 in byte 9 means sector
    // 2048.
    mbr[446 + 4] = 0x0C;
    mbr[446 + 9] = 0x08;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_TRUE(cardtest::WriteAt(image, 0, mbr));
    // The output starts with the 64 hexadecimal digits of the hash; the file name after them is
    // cut off.
    const auto before = fixtures::RunCommand({"sha256sum", image.string()}).text().substr(0, 64);
    // A record written past the viewer's own check.
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // Filled by hand from stat instead of through RecordFor, which would run the viewer's check.
    // Device, inode and size match the file, so the runner cannot refuse it as a different card.
    Record record;
    record.kind = Kind::Format;
    record.volume = fs::canonical(image);
    record.identity.image = true;
    record.identity.dev = st.st_dev;
    record.identity.ino = st.st_ino;
    record.identity.size = static_cast<uint64_t>(st.st_size);
    record.drive_text = image.string();
    record.id = "d4";
    // The exit code is 0 although the job fails: the failure is passed on in the record's state,
    // and the viewer is still restarted to report it.
    EXPECT_EQ(RunRunner(record), 0);
    EXPECT_EQ(Restarted(), "--card-job-report\nd4\n");
    EXPECT_EQ(Stored().record.state, State::Failed);
    // An equal hash means that the refused format left every byte of the image as it was.
    EXPECT_EQ(fixtures::RunCommand({"sha256sum", image.string()}).text().substr(0, 64), before);
}

}  // namespace
}  // namespace qlx::ui
