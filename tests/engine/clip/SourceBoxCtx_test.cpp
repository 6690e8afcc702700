// The clip worker's thread: the job hand-over, exactly one terminal message
// per job, stops and the cancellable sent message, and the file jobs (unlock
// and delete of recording files).

#include "engine/clip/SourceBoxCtx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ClipTestSupport.h"
#include "engine/clip/SourceBoxHelpers.h"
#include "engine/media/SideDataConversion.h"
#include "platform/FileAttributes.h"

namespace qlx {
namespace {

using namespace cliptest;
using namespace std::chrono_literals;

// Drives the clip worker through whole jobs and judges them by the messages its owner records and
// by what happened to the files. A test stores a ClipJob with SetJob, Start runs it on the
// worker's thread, and WaitForJobEnd waits for the terminal message before it calls Stop, which
// frees the worker for another job. FileSession supplies the worker, player and scratch
// recordings, while FakeAttr replaces the file attributes and can hold a job at a known point. The
// remaining tests call the cancellable send and the small conversion helpers directly, without a
// worker.
constexpr intptr_t kFailed = KV_JOB_FAILED_CODE;

// A media player over copies of a sample AVI recording in a folder of its own.
class FileSession {
public:
    // Works on copies, so unlock and delete jobs never touch the sample itself. The container type
    // is set before the list is loaded, and the worker gets the player last. With files = 0 the
    // player's list stays empty, which the empty-list test relies on.
    explicit FileSession(int files = 3) {
        m_player = std::make_unique<MediaPlayCtrl>(&m_owner);
        m_player->SetContainerType(CONTAINER_AVI);
        std::vector<fs::path> paths;
        const fs::path sample = fixtures::SamplesDir() / "avi/h264.avi";
        for (int i = 0; i < files; ++i) {
            const fs::path copy = m_dir / ("REC" + std::to_string(i) + ".avi");
            if (fs::copy_file(sample, copy)) {
                paths.push_back(copy);
            }
        }
        m_player->LoadFileList(paths);
        m_worker = std::make_unique<CSourceBoxCtx>(m_owner);
        m_worker->SetPlayer(m_player.get());
    }
    // The worker holds a raw pointer to the player, so it must go first. The owner and the
    // temporary directory are members declared earlier and are destroyed after both.
    ~FileSession() {
        m_worker.reset();
        m_player.reset();
    }

    // Clearing first keeps an earlier job's terminal message from ending the wait too soon. The
    // worker has been stopped on return, so another job may follow. A refused job or start is
    // recorded as a failure but does not leave the method, which then waits out the full time
    // limit.
    std::vector<WindowMessage> RunJob(ClipJob job) {
        m_owner.Messages().Clear();
        EXPECT_TRUE(m_worker->SetJob(std::move(job)));
        EXPECT_TRUE(m_worker->Start());
        return WaitForJobEnd(m_owner, *m_worker);
    }
    // Returned by value, so a test can keep the path after a job has removed the file. An index
    // past the list throws.
    fs::path PathAt(size_t i) const { return m_player->GetFileList().at(i).file.path; }
    size_t Files() const { return m_player->GetFileList().size(); }
    const fs::path& Dir() const { return m_dir.path(); }
    TestEngineOwner& Owner() { return m_owner; }
    MediaPlayCtrl& Player() { return *m_player; }
    CSourceBoxCtx& Worker() { return *m_worker; }

private:
    fixtures::TempDir m_dir;
    TestEngineOwner m_owner;
    std::unique_ptr<MediaPlayCtrl> m_player;
    std::unique_ptr<CSourceBoxCtx> m_worker;
};

TEST(NmeaToDegrees, ConvertsDegreesAndMinutes) {
    EXPECT_NEAR(NmeaToDegrees(3540, 1234, 4, 'N'), 35.668723, 5e-7);
    EXPECT_NEAR(NmeaToDegrees(3540, 1234, 4, 'S'), -35.668723, 5e-7);
    // With no fraction digits the 12 counts as whole minutes: 40 + 12 = 52.
    EXPECT_DOUBLE_EQ(NmeaToDegrees(3540, 12, 0, 'E'), 35.0 + 52.0 / 60.0);  // 0 digits divide by 1
}

// The job is built by a function because its entries need the session's directory and paths, which
// exist only once the test runs. The function may also change the files before the job starts.
struct TerminalCase {
    const char* name;
    std::function<ClipJob(FileSession&)> job;
    uint32_t terminal;
};

class OneTerminalMessage : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(OneTerminalMessage, PerJob) {
    FileSession session;
    // The cases select entries by index and count on a list of exactly three.
    ASSERT_EQ(session.Files(), 3u);
    const std::vector<WindowMessage> messages = session.RunJob(GetParam().job(session));
    ASSERT_EQ(CountTerminal(messages), 1u);
    const auto terminal = std::find_if(messages.begin(), messages.end(),
                                       [](const WindowMessage& m) { return IsTerminal(m.message); });
    EXPECT_EQ(terminal->message, GetParam().terminal);
    EXPECT_EQ(terminal->wParam, session.Owner().Handle());
    // A failure carries kFailed in lParam, a normal end carries 0.
    EXPECT_EQ(terminal->lParam, GetParam().terminal == WM_KV_JOB_FAILED ? kFailed : 0);
    EXPECT_EQ(terminal - messages.begin(), static_cast<std::ptrdiff_t>(messages.size()) - 1) << "the end comes last";
}

// Having nothing to do counts as success: an empty entry list, or a range starting at 5 in a list
// of three, ends with the done message. Repair and export fail here because the player holds plain
// files and not a card.
const TerminalCase kTerminalCases[] = {
    {"repair_of_files", [](FileSession&) { return JobOf(AVI_EVENT_REPAIR_BY_GROUP, {EntryOf(0, 1)}); },
     WM_KV_JOB_FAILED},
    {"export_of_files", [](FileSession& s) { return JobOf(AVI_EVENT_RECORD_BY_GROUP, {EntryOf(0, 1, s.Dir() / "x")}); },
     WM_KV_JOB_FAILED},
    {"unknown_code", [](FileSession&) { return JobOf(3, {EntryOf(0, 1)}); }, WM_KV_JOB_FAILED},
    {"time_range_job",
     [](FileSession&) {
         ClipJob job;
         job.code = 5;
         job.timeText = u"2024";
         return job;
     },
     WM_KV_JOB_FAILED},
    {"kml_without_entries", [](FileSession&) { return JobOf(AVI_EVENT_KML_BY_GROUP, {}); }, WM_KV_JOB_DONE},
    {"kml_file_not_creatable",
     [](FileSession& s) { return JobOf(AVI_EVENT_KML_BY_GROUP, {EntryOf(0, 1, s.Dir() / "no" / "such")}); },
     WM_KV_JOB_FAILED},
    {"kml_of_files", [](FileSession& s) { return JobOf(AVI_EVENT_KML_BY_GROUP, {EntryOf(0, 3, s.Dir() / "t")}); },
     WM_KV_JOB_DONE},
    {"unlock_without_entries", [](FileSession&) { return JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {}); }, WM_KV_JOB_DONE},
    {"unlock_past_the_list", [](FileSession&) { return JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {EntryOf(5, 2)}); },
     WM_KV_JOB_DONE},
    {"delete_of_files", [](FileSession&) { return JobOf(AVI_EVENT_DELETE_BY_GROUP, {EntryOf(1, 2)}); },
     WM_KV_JOB_DONE},
    {"delete_of_a_file_already_gone",
     [](FileSession& s) {
         // Removed after the list was loaded, so the entry is still selected. One missing file is
         // enough to fail the whole job.
         fs::remove(s.PathAt(1));
         return JobOf(AVI_EVENT_DELETE_BY_GROUP, {EntryOf(0, 3)});
     },
     WM_KV_JOB_FAILED},
    {"gps_log_kml_without_a_card", [](FileSession& s) { return JobOf(AVI_EVENT_KML_BY_GPSLOG, {EntryOf(0, 0, s.Dir())}); },
     WM_KV_JOB_DONE},
};

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OneTerminalMessage, ::testing::ValuesIn(kTerminalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SourceBoxCtx, WithoutAPlayerEveryJobFails) {
    TestEngineOwner owner;
    CSourceBoxCtx worker(owner);
    // The same empty KML job ends as done when a player is set, so the failure can only come from
    // the missing player. Start still succeeds, and the failure arrives as a message.
    ASSERT_TRUE(worker.SetJob(JobOf(AVI_EVENT_KML_BY_GROUP, {})));
    ASSERT_TRUE(worker.Start());
    const auto messages = WaitForJobEnd(owner, worker);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_KV_JOB_FAILED);
    EXPECT_EQ(messages[0].lParam, kFailed);
}

TEST(SourceBoxCtx, FileJobsOnAnEmptyListFail) {
    for (const int32_t code : {AVI_EVENT_UNLOCK_BY_GROUP, AVI_EVENT_DELETE_BY_GROUP}) {
        // A new session for each code, with no files. Unlike a range past the end of a filled
        // list, which ends as done, an empty list is a failure.
        FileSession session(0);
        const auto messages = session.RunJob(JobOf(code, {EntryOf(0, 1)}));
        ASSERT_EQ(messages.size(), 1u) << code;
        EXPECT_EQ(messages[0].message, WM_KV_JOB_FAILED) << code;
    }
}

TEST(SourceBoxCtx, ACardJobDoesNotStartWithoutAnOpenCard) {
    TestEngineOwner owner;
    MediaPlayCtrl player(&owner);
    player.SetContainerType(CONTAINER_CARD);
    CSourceBoxCtx worker(owner);
    worker.SetPlayer(&player);
    // The card file system is one instance for the whole process, so a card left open by another
    // test would defeat this one.
    ASSERT_FALSE(QDiskSystem::Instance().IsOpen());
    for (const int32_t code : {AVI_EVENT_REPAIR_BY_GROUP, AVI_EVENT_UNLOCK_BY_GROUP, AVI_EVENT_RECORD_BY_GROUP}) {
        ASSERT_TRUE(worker.SetJob(JobOf(code, {EntryOf(0, 1)})));
        // The refusal comes straight from Start: no thread exists afterwards and no message is
        // posted. That is why the next round can set a job without calling Stop.
        EXPECT_FALSE(worker.Start()) << code;
        EXPECT_FALSE(worker.IsActive());
    }
    EXPECT_EQ(owner.Messages().Count(), 0u);
}

TEST(SourceBoxCtx, AJobSetWhileAThreadExistsIsRefusedAndTheStoredJobStays) {
    FileSession session;
    CSourceBoxCtx& worker = session.Worker();
    ASSERT_TRUE(worker.SetJob(JobOf(AVI_EVENT_KML_BY_GROUP, {})));
    ASSERT_TRUE(worker.Start());
    // Waits for the message directly instead of using RunJob, which would call Stop and release
    // the thread this test needs to keep.
    ASSERT_TRUE(session.Owner().Messages().WaitFor(WM_KV_JOB_DONE, kJobWaitMs));
    // The thread ended by itself, but it is kept until Stop.
    EXPECT_FALSE(worker.SetJob(JobOf(AVI_EVENT_DELETE_BY_GROUP, {EntryOf(0, 3)})));
    // The refused job would delete all three files, so the stored code and the file still on disk
    // both show that it did not replace the first one.
    EXPECT_EQ(worker.GetJobCode(), AVI_EVENT_KML_BY_GROUP);
    EXPECT_FALSE(worker.Start());
    EXPECT_EQ(session.Owner().Messages().CountOf(WM_KV_JOB_DONE), 1u);
    EXPECT_TRUE(fs::exists(session.PathAt(0)));

    EXPECT_TRUE(worker.Stop(kJobWaitMs));
    // Stop also clears the stored job, leaving code 0, and from then on SetJob is accepted again.
    EXPECT_EQ(worker.GetJobCode(), 0);
    EXPECT_TRUE(worker.SetJob(JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {})));
    EXPECT_EQ(worker.GetJobCode(), AVI_EVENT_UNLOCK_BY_GROUP);
}

// Attributes kept in memory; Read can hold the job until the worker is stopped.
class FakeAttr final : public FileAttr {
public:
    // The read is counted before the hold, so a test can see that the job has arrived here. The
    // hold ends when Stop makes IsRunning false, and it runs without the lock so that other
    // threads can still use the map. A path that was never set gives no value.
    std::optional<uint32_t> Read(const fs::path& path) override {
        ++m_reads;
        if (m_holdUntilStopped != nullptr) {
            while (m_holdUntilStopped->IsRunning()) {
                std::this_thread::sleep_for(1ms);
            }
        }
        const std::lock_guard lock(m_lock);
        const auto it = m_attributes.find(path);
        return it == m_attributes.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    // A refused write changes neither the stored attributes nor the count.
    bool Write(const fs::path& path, uint32_t attributes) override {
        const std::lock_guard lock(m_lock);
        if (m_refuse) {
            return false;
        }
        m_attributes[path] = attributes;
        ++m_writes;
        return true;
    }
    // Not counted as a write, so m_writes shows only what the worker did.
    void Set(const fs::path& path, uint32_t attributes) {
        const std::lock_guard lock(m_lock);
        m_attributes[path] = attributes;
    }
    uint32_t Get(const fs::path& path) {
        const std::lock_guard lock(m_lock);
        return m_attributes.at(path);
    }

    // Guards the map, which the worker's thread and the test both use. The counters are atomic
    // because tests read them without the lock, one of them while the job runs.
    std::mutex m_lock;
    std::map<fs::path, uint32_t> m_attributes;
    std::atomic<int> m_reads{0};
    std::atomic<int> m_writes{0};
    // This and m_holdUntilStopped are plain members, so set them before Start.
    bool m_refuse = false;
    // Not owned; null means that Read does not wait.
    CSourceBoxCtx* m_holdUntilStopped = nullptr;
};

TEST(UnlockFiles, ClearsReadOnlyAndSystemOnly) {
    FileSession session;
    auto attr = std::make_shared<FakeAttr>();
    // One file for each case: nothing to clear, read-only to clear, and system to clear while
    // hidden must survive.
    attr->Set(session.PathAt(0), FILE_ATTRIBUTE_ARCHIVE);
    attr->Set(session.PathAt(1), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    attr->Set(session.PathAt(2), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    session.Worker().SetFileAttr(attr);
    const auto messages = session.RunJob(JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {EntryOf(0, 3)}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_KV_JOB_DONE);
    EXPECT_EQ(attr->Get(session.PathAt(0)), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(attr->Get(session.PathAt(1)), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(attr->Get(session.PathAt(2)), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(attr->m_writes, 2);  // the archive-only file is left alone
}

TEST(UnlockFiles, AFileThatStaysLockedFailsTheJob) {
    FileSession session;
    auto attr = std::make_shared<FakeAttr>();
    attr->Set(session.PathAt(0), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
    // From here on Write returns false, so the first file keeps its read-only attribute.
    attr->m_refuse = true;
    session.Worker().SetFileAttr(attr);
    const auto messages = session.RunJob(JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {EntryOf(0, 3)}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_KV_JOB_FAILED);
}

TEST(UnlockFiles, TheSystemAttributesOfARealFile) {
    FileSession session;
    const fs::path file = session.PathAt(0);
    // No FileAttr is set in this test, so the worker uses its own access to the file system. The
    // attribute is read back first, because a file that never became read-only would let the final
    // check pass for nothing.
    ASSERT_TRUE(WriteFileAttributes(file, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    ASSERT_EQ(ReadFileAttributes(file).value_or(0) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    const auto messages = session.RunJob(JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {EntryOf(0, 1)}));
    ASSERT_EQ(CountTerminal(messages), 1u);
    EXPECT_EQ(messages.back().message, WM_KV_JOB_DONE);
    // The fallback is the opposite of the one above: attributes that cannot be read count as still
    // locked here and as not locked there, so either way the check fails.
    EXPECT_EQ(ReadFileAttributes(file).value_or(FILE_ATTRIBUTE_READONLY) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST(DeleteFiles, RemovesTheSelectedFilesOnly) {
    FileSession session;
    // The paths are taken before the job, while the list surely still holds all three files.
    const fs::path kept = session.PathAt(0);
    const fs::path gone1 = session.PathAt(1);
    const fs::path gone2 = session.PathAt(2);
    // The count runs past the end on purpose: 5 entries from index 1 in a list of three come down
    // to indexes 1 and 2.
    const auto messages = session.RunJob(JobOf(AVI_EVENT_DELETE_BY_GROUP, {EntryOf(1, 5)}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, WM_KV_JOB_DONE);
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(gone1));
    EXPECT_FALSE(fs::exists(gone2));
}

TEST(SourceBoxCtx, AStoppedJobEndsWithItsDoneMessageAndGoesNoFurther) {
    FileSession session;
    auto attr = std::make_shared<FakeAttr>();
    for (size_t i = 0; i < 3; ++i) {
        attr->Set(session.PathAt(i), FILE_ATTRIBUTE_READONLY);
    }
    attr->m_holdUntilStopped = &session.Worker();
    session.Worker().SetFileAttr(attr);
    ASSERT_TRUE(session.Worker().SetJob(JobOf(AVI_EVENT_UNLOCK_BY_GROUP, {EntryOf(0, 3)})));
    ASSERT_TRUE(session.Worker().Start());
    // Stop must come while the job is inside the first Read. If it came earlier, the job could end
    // without reading any file, and the count of 1 below would not hold.
    while (attr->m_reads == 0) {
        std::this_thread::sleep_for(1ms);
    }
    // Stopping lets the held Read return, and the job then has to notice the stop before it takes
    // the second file.
    EXPECT_TRUE(session.Worker().Stop(kJobWaitMs));
    const auto messages = session.Owner().Messages().Messages();
    ASSERT_EQ(messages.size(), 1u);
    // A stop is not a failure: the job still posts its one terminal message, and it is the done
    // message.
    EXPECT_EQ(messages[0].message, WM_KV_JOB_DONE);
    // One read means that the second and third files were never looked at; the third is still
    // read-only.
    EXPECT_EQ(attr->m_reads, 1);
    EXPECT_EQ(attr->Get(session.PathAt(2)), FILE_ATTRIBUTE_READONLY);
}

TEST(SendUnlessCancelled, GivesTheHandlersResult) {
    auto target = std::make_shared<RecordingMessageTarget>();
    target->SetSendResult(7);
    const WindowHandle window(target);
    EXPECT_EQ(SendUnlessCancelled(window, WindowMessage{WM_KV_JOB_PROGRESS, 1, 2, {}}, std::make_shared<SendCancel>()),
              7);
    const auto records = target->Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].sent);
    EXPECT_EQ(records[0].message.wParam, 1u);

    auto cancelled = std::make_shared<SendCancel>();
    // Cancelled before the call, so the result is 0 and not the 7 the target would give.
    cancelled->Cancel();
    EXPECT_EQ(SendUnlessCancelled(window, WindowMessage{WM_KV_JOB_PROGRESS, 1, 2, {}}, cancelled), 0);
    EXPECT_EQ(target->Count(), 1u);  // nothing sent once cancelled
    // An empty window handle gives 0 as well, and the cancel object may be null.
    EXPECT_EQ(SendUnlessCancelled(WindowHandle(), WindowMessage{WM_KV_JOB_PROGRESS, 1, 2, {}}, nullptr), 0);
}

TEST(SendUnlessCancelled, ACancelEndsTheWaitAtOnce) {
    auto target = std::make_shared<RecordingMessageTarget>();
    // The handler is still running after the send has returned, so it holds shared copies of both
    // flags instead of references to locals.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto handled = std::make_shared<std::atomic<bool>>(false);
    target->SetSendHandler([release, handled](const WindowMessage&) -> intptr_t {
        while (!*release) {
            std::this_thread::sleep_for(1ms);
        }
        *handled = true;
        return 5;
    });
    const WindowHandle window(target);
    auto cancel = std::make_shared<SendCancel>();
    // The delay lets the send begin waiting first, so the cancel has to wake a waiting call and
    // not just be seen at its start.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(50ms);
        cancel->Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendUnlessCancelled(window, WindowMessage{WM_KV_JOB_PROGRESS, 0, 0, {}}, cancel), 0);
    // The handler waits for a release that is given only further down, so without the cancel the
    // call would not return. The limit is wide to allow for slow machines.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    canceller.join();
    // Still false, which shows that the send gave up the wait and did not receive the handler's 5.
    EXPECT_FALSE(*handled);
    *release = true;
    // Lets the released handler finish before the test ends, so that it does not run on into the
    // next one.
    while (!*handled) {
        std::this_thread::sleep_for(1ms);
    }
}

}  // namespace
}  // namespace qlx

namespace qlx {
namespace {

TEST(SourceBoxHelpers, FormatTheRecorderTime) {
    EXPECT_EQ(FormatRecorderTime(24, 2, 9, 0, 5, 59), "2024-02-09 00:05:59");
    // The year follows a fixed "20" without padding, so 5 gives "205", while the other fields are
    // padded to two digits.
    EXPECT_EQ(FormatRecorderTime(5, 12, 31, 23, 10, 10), "205-12-31 23:10:10");
}

// The chroma planes have half the width and the full height: 4 by 2 luma goes with 2 by 2 for u
// and v. Each row is reversed on its own, so 1 2 3 4 becomes 4 3 2 1 in luma, but 2 1 4 3 in the
// two rows of u.
TEST(SourceBoxHelpers, MirrorAPlanarPictureInPlace) {
    std::vector<uint8_t> luma = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> u = {1, 2, 3, 4};
    std::vector<uint8_t> v = {5, 6, 7, 8};
    ASSERT_TRUE(MirrorPlanarPicture(luma, u, v, 4, 2));
    EXPECT_EQ(luma, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
    EXPECT_EQ(u, (std::vector<uint8_t>{2, 1, 4, 3}));
    EXPECT_EQ(v, (std::vector<uint8_t>{6, 5, 8, 7}));
    // Three rows would need 12 luma bytes and there are 8. The sizes are checked before anything
    // is written, so luma keeps the result of the first call.
    EXPECT_FALSE(MirrorPlanarPicture(luma, u, v, 4, 3)) << "planes too short";
    EXPECT_EQ(luma, (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));
}

TEST(SourceBoxHelpers, OrderRecordsByTheirStartTime) {
    RMFileInfo a;
    RMFileInfo b;
    // The earlier record has the larger day, hour, minute and second, so the order is right only
    // if the month is compared before them.
    a.header.startTime = {24, 2, 29, 23, 59, 59};
    b.header.startTime = {24, 3, 1, 0, 0, 0};
    EXPECT_TRUE(IsRecordEarlier(a, b));
    EXPECT_FALSE(IsRecordEarlier(b, a));
    // Equal times must give false, since std::sort requires a strict order from its comparison.
    EXPECT_FALSE(IsRecordEarlier(a, a));
}

}  // namespace
}  // namespace qlx
