// libquicktime through the byte stream: the probe, the refusals, the routing of the
// library's file access (reads, writes, seeks, stat) to a FileIOInstance.

#include "formats/qt/QTFileAccess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FfmpegOracle.h"
#include "fixtures/FileBytes.h"
#include "fixtures/MjpegStream.h"
#include "fixtures/TempDir.h"
#include "formats/qt/QTBox.h"
#include "formats/qt/QtTestStreams.h"
#include "platform/PathConv.h"

namespace qlx {
namespace {

using fixtures::RunCommand;
using qttest::CountingStream;
using qttest::XorStream;

// The tests compare this text in full against the logged message, so a change of wording in the
// library's refusal shows up as a failure.
constexpr char kOpenFailed[] = "Opening failed (unsupported filetype)";

// The result is dereferenced unchecked, so a path that cannot be converted must not be passed
// here. A std::string from Path() converts to a filesystem path on the way in.
std::u16string U16(const std::filesystem::path& path) { return *PathToUtf16(path); }

// The library's global log, errors of the domain "core" only.
std::vector<std::string>& CoreErrors() {
    // The collector is installed with a null data pointer, so the messages gather in one list for
    // the whole process. SetUp empties it before each test.
    static std::vector<std::string> errors;
    return errors;
}

// The level is tested first, so the domain is only turned into a string for errors. Warnings and
// errors of other domains are dropped, which lets the tests demand an exact list.
void CollectLog(lqt_log_level_t level, const char* domain, const char* text, void*) {
    if (level == LQT_LOG_ERROR && std::string(domain) == "core") {
        CoreErrors().push_back(text);
    }
}

class QTFileAccessTest : public ::testing::Test {
protected:
    // The clips are made once per suite, since running ffmpeg for each test would be slow.
    // QTProbeTest inherits this function and runs it again as a suite of its own, with a fresh
    // directory.
    static void SetUpTestSuite() {
        // This has to come first, because Path() dereferences dir_ and is used by the Make calls
        // below.
        dir_ = std::make_unique<fixtures::TempDir>();
        // Ten pictures a second, cut to one second by "-t 1", give the 10 frames that the block
        // reading test expects of movie.mov.
        const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10"};
        const std::vector<std::string> sound = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000"};
        Make({video, {"-t", "1", "-c:v", "mjpeg", Path("tiny.avi")}});
        Make({video, sound, {"-t", "1", "-c:v", "mjpeg", "-c:a", "pcm_s16le", Path("movie.mov")}});
        Make({video, {"-t", "1", "-c:v", "libx264", "-an", "-f", "mp4", Path("movie.mp4")}});
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // The list is cleared before the callback goes in, so a test sees only the errors it caused
    // itself.
    void SetUp() override {
        CoreErrors().clear();
        lqt_set_log_callback(CollectLog, nullptr);
    }
    // The callback is global to the library and would otherwise go on collecting after the test
    // has ended.
    void TearDown() override { lqt_set_log_callback(nullptr, nullptr); }

    static std::string Path(const std::string& name) { return (dir_->path() / name).string(); }

    // Joins the parts into one ffmpeg command line. Their order matters, as ffmpeg applies options
    // to the next file named: inputs come first, then the output options, then the output path.
    static void Make(const std::vector<std::vector<std::string>>& parts) {
        std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
        for (const auto& part : parts) {
            argv.insert(argv.end(), part.begin(), part.end());
        }
        // The assertion leaves only this function, so the suite setup goes on to the next clip
        // after a failure. The last argument is the output path, which tells which clip failed.
        ASSERT_TRUE(RunCommand(argv).ok()) << argv.back();
    }

    static std::unique_ptr<fixtures::TempDir> dir_;
};

std::unique_ptr<fixtures::TempDir> QTFileAccessTest::dir_;

// One row of the probe table. The track counts are compared only when the file opens, so the zeros
// in refused rows have no effect.
struct ProbeCase {
    const char* file;
    int probe;
    bool opens;
    int videoTracks;
    int audioTracks;
    const char* logText;  // the one core error logged, or null for none
};

// GoogleTest finds this by argument-dependent lookup and prints the file and probe setting for a
// failing row.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.file << (c.probe == kQtProbeOn ? " probe on" : " probe off"); }

class QTProbeTest : public QTFileAccessTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(QTProbeTest, OpensOrRefusesAsTheProbeSays) {
    const ProbeCase& c = GetParam();
    // The stream is declared before the movie so that it is destroyed after it: closing the movie
    // may still use the stream. The other tests keep the same order.
    DiskFileIO stream;
    QuicktimePtr movie(quicktime_open(U16(Path(c.file)), 1, 0, &stream, c.probe));
    ASSERT_EQ(movie != nullptr, c.opens);
    if (movie) {
        EXPECT_EQ(quicktime_video_tracks(movie.get()), c.videoTracks);
        EXPECT_EQ(quicktime_audio_tracks(movie.get()), c.audioTracks);
    } else {
        // A refused open must not leave the caller's stream open, whether the file was rejected or
        // could not be found.
        EXPECT_FALSE(stream.IsOpen());
    }
    if (c.logText != nullptr) {
        // Comparing whole lists checks the number of messages too, so the same error logged twice
        // would fail.
        EXPECT_EQ(CoreErrors(), std::vector<std::string>{c.logText});
    } else {
        EXPECT_TRUE(CoreErrors().empty());
    }
}

// The probe setting reverses the outcome: with it on, the two movies open and the AVI is refused;
// with it off, the AVI opens, reporting no tracks, and the movies are refused. A file that does
// not exist fails either way but logs nothing, which sets it apart from an unsupported type.
INSTANTIATE_TEST_SUITE_P(
    Files, QTProbeTest,
    ::testing::Values(ProbeCase{"tiny.avi", kQtProbeOn, false, 0, 0, kOpenFailed},
                      ProbeCase{"tiny.avi", kQtProbeOff, true, 0, 0, nullptr},
                      ProbeCase{"movie.mov", kQtProbeOn, true, 1, 1, nullptr},
                      ProbeCase{"movie.mov", kQtProbeOff, false, 0, 0, kOpenFailed},
                      ProbeCase{"movie.mp4", kQtProbeOn, true, 1, 0, nullptr},
                      ProbeCase{"movie.mp4", kQtProbeOff, false, 0, 0, kOpenFailed},
                      ProbeCase{"missing.mov", kQtProbeOn, false, 0, 0, nullptr},
                      ProbeCase{"missing.mov", kQtProbeOff, false, 0, 0, nullptr}));

TEST_F(QTFileAccessTest, ReadingAndWritingAtOnceIsRefusedBeforeTheStreamOpens) {
    CountingStream stream;
    EXPECT_EQ(quicktime_open(U16(Path("both.mov")), 1, 1, &stream, kQtProbeOn), nullptr);
    EXPECT_EQ(CoreErrors(), std::vector<std::string>{"read/write mode is not supported"});
    // The null result alone could also come from a failed open. The open count of zero and the
    // absent file show that the refusal came before any access.
    EXPECT_EQ(stream.opens, 0);
    EXPECT_FALSE(std::filesystem::exists(Path("both.mov")));
}

TEST_F(QTFileAccessTest, OpenWithLogSendsItsOwnMessagesToTheCallback) {
    std::vector<std::string> messages;
    // The lambda captures nothing, so it can serve as a plain function pointer; the list reaches
    // it through the data argument instead.
    const auto collect = [](lqt_log_level_t, const char*, const char* text, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(text);
    };
    DiskFileIO stream;
    EXPECT_EQ(lqt_open_read_with_log(U16(Path("tiny.avi")), collect, &messages, &stream), nullptr);
    EXPECT_EQ(messages, std::vector<std::string>{kOpenFailed});
    // The collector from SetUp is still installed here, so an empty list shows that the message
    // went to the caller's callback alone.
    EXPECT_TRUE(CoreErrors().empty());
}

// Writes frames through the stream with the library's own calls; the frame bytes.
std::vector<std::vector<uint8_t>> WriteMjpegMovie(FileIOInstance& stream, const std::u16string& path, int frames) {
    // An empty result stands for failure, either in making the pictures or in opening the movie,
    // so callers check the frame count before going on. The movie closes on return, and only then
    // is the file complete.
    fixtures::MjpegOptions options;
    options.width = 160;
    options.height = 120;
    options.frames = frames;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    if (!pictures) {
        return {};
    }
    QuicktimePtr movie(quicktime_open(path, 0, 1, &stream, kQtProbeOn));
    if (!movie) {
        return {};
    }
    // A writable array is used because the library takes the compressor name as a non-const char
    // pointer.
    char compressor[] = "jpeg";
    quicktime_set_video(movie.get(), 1, options.width, options.height, 10.0, compressor);
    // Each picture is copied because the library wants a non-const buffer, while the originals are
    // returned for comparison.
    for (auto picture : *pictures) {
        quicktime_write_frame(movie.get(), picture.data(), static_cast<int64_t>(picture.size()), 0);
    }
    return *pictures;
}

// ffprobe's name of the file's container ("mov,mp4,m4a,3gp,3g2,mj2" for a movie).
std::string FormatName(const std::string& path) {
    // The exit status is not looked at. If ffprobe cannot identify the file its output simply
    // lacks the format name, which is what the scrambled file's check relies on.
    return RunCommand({"ffprobe", "-v", "error", "-show_entries", "format=format_name", "-of", "csv=p=0", path})
        .text();
}

std::vector<std::vector<uint8_t>> ReadAllFrames(quicktime_t* movie) {
    std::vector<std::vector<uint8_t>> frames;
    const long count = quicktime_video_length(movie, 0);
    for (long i = 0; i < count; ++i) {
        // The read call takes no buffer size, so the buffer must be sized from the frame's stored
        // size beforehand.
        std::vector<uint8_t> frame(static_cast<size_t>(quicktime_frame_size(movie, i, 0)));
        // The read call takes no frame number either; it reads at the track's current position.
        quicktime_set_video_position(movie, i, 0);
        // EXPECT is used since ASSERT works only in functions returning void. A short read is
        // reported and the loop continues.
        EXPECT_EQ(quicktime_read_frame(movie, frame.data(), 0), static_cast<long>(frame.size()));
        frames.push_back(std::move(frame));
    }
    return frames;
}

TEST_F(QTFileAccessTest, MovieRoundTripsThroughADecipheringStream) {
    const std::string path = Path("scrambled.mov");
    XorStream writer;
    const auto written = WriteMjpegMovie(writer, U16(path), 12);
    ASSERT_EQ(written.size(), 12u);
    EXPECT_FALSE(writer.IsOpen());

    // The bytes on disk must not be recognisable as a movie, or the stream would not have changed
    // them and the rest would prove nothing.
    EXPECT_EQ(FormatName(path).find("mov"), std::string::npos);
    auto stored = *fixtures::ReadFileBytes(path);
    // Applying the scrambling again from offset 0 undoes it, so ffprobe can judge the plain file
    // independently of the library that wrote it.
    XorStream::Scramble(stored.data(), 0, static_cast<uint32_t>(stored.size()));
    ASSERT_TRUE(fixtures::WriteFileBytes(Path("plain.mov"), stored));
    const auto probed = fixtures::FfprobeStream(Path("plain.mov"), {"codec_name", "nb_frames"});
    ASSERT_TRUE(probed.has_value());
    EXPECT_NE(FormatName(Path("plain.mov")).find("mov"), std::string::npos);
    EXPECT_EQ(probed->at("codec_name"), "mjpeg");
    EXPECT_EQ(probed->at("nb_frames"), "12");

    XorStream reader;
    QuicktimePtr movie(quicktime_open(U16(path), 1, 0, &reader, kQtProbeOn));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(ReadAllFrames(movie.get()), written);
}

TEST_F(QTFileAccessTest, SmallMovieReachesTheStreamInOneWriteAtClose) {
    const std::string path = Path("counted.mov");
    CountingStream stream;
    fixtures::MjpegOptions options;
    options.width = 160;
    options.height = 120;
    const auto pictures = fixtures::MakeMjpegFrames(options);
    ASSERT_TRUE(pictures.has_value());
    QuicktimePtr movie(quicktime_open(U16(path), 0, 1, &stream, kQtProbeOn));
    ASSERT_NE(movie, nullptr);
    char compressor[] = "jpeg";
    quicktime_set_video(movie.get(), 1, options.width, options.height, 10.0, compressor);
    // Taken after the track is set up, so writes made while opening do not count against the
    // frames.
    const size_t writesAtOpen = stream.writes.size();
    int64_t sampleBytes = 0;
    for (auto picture : *pictures) {
        quicktime_write_frame(movie.get(), picture.data(), static_cast<int64_t>(picture.size()), 0);
        sampleBytes += static_cast<int64_t>(picture.size());
    }
    // No new write means that the frames are still buffered. Closing the movie below is what sends
    // them to the stream.
    EXPECT_EQ(stream.writes.size(), writesAtOpen);
    movie.reset();
    EXPECT_FALSE(stream.IsOpen());

    DiskFileIO file;
    ASSERT_NE(file.Open(U16(path), u"rb"), 0);
    const auto mdat = FindQtBox(file, QtBoxType("mdat"), 0, file.Position(FILEIO_LENGTH));
    ASSERT_TRUE(mdat.has_value());
    ASSERT_GE(mdat->PayloadSize(), sampleBytes);
    int covering = 0;
    for (const auto& write : stream.writes) {
        // Smaller writes, such as header updates, are passed over. A large one must span all the
        // samples: with a payload at 48 and 9000 sample bytes, a write of 9500 at position 0
        // passes, as 0 <= 48 and 9500 >= 9048.
        if (write.size >= sampleBytes) {
            ++covering;
            EXPECT_LE(write.position, mdat->PayloadStart());
            EXPECT_GE(write.position + write.size, mdat->PayloadStart() + sampleBytes);
        }
    }
    EXPECT_EQ(covering, 1);
}

TEST_F(QTFileAccessTest, TheLibraryReadsTheStreamInLargeBlocks) {
    CountingStream stream;
    QuicktimePtr movie(quicktime_open(U16(Path("movie.mov")), 1, 0, &stream, kQtProbeOn));
    ASSERT_NE(movie, nullptr);
    const long frames = quicktime_video_length(movie.get(), 0);
    ASSERT_EQ(frames, 10);
    // Reset after the open, so that reads spent on parsing the headers are left out.
    stream.reads = 0;
    int64_t bytes = 0;
    for (long i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame(static_cast<size_t>(quicktime_frame_size(movie.get(), i, 0)));
        quicktime_set_video_position(movie.get(), i, 0);
        ASSERT_EQ(quicktime_read_frame(movie.get(), frame.data(), 0), static_cast<long>(frame.size()));
        bytes += static_cast<int64_t>(frame.size());
    }
    // One stream read per byte would be one per frame byte.
    EXPECT_GT(bytes, 10000);
    // For 10 frames this allows at most 19 stream reads, against more than 10000 frame bytes.
    EXPECT_LT(stream.reads, 2 * frames);
}

TEST_F(QTFileAccessTest, RouteReadsTheWholeStreamAndRefusesSeeksPastItsEnd) {
    const auto bytes = *fixtures::ReadFileBytes(Path("movie.mov"));
    DiskFileIO stream;
    // The pseudo path works only while this object lives, so it must outlast the files opened
    // through it.
    const QTStreamRoute route(stream, U16(Path("movie.mov")));

    struct stat status {};
    ASSERT_EQ(stat(route.PseudoPath(), &status), 0);
    EXPECT_EQ(status.st_size, static_cast<off_t>(bytes.size()));

    std::FILE* file = std::fopen(route.PseudoPath(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(stream.IsOpen());
    // Ten bytes more than the file holds, so the read has to stop at the end of the stream by
    // itself instead of at the end of the buffer.
    std::vector<uint8_t> read(bytes.size() + 10);
    EXPECT_EQ(std::fread(read.data(), 1, read.size(), file), bytes.size());
    read.resize(bytes.size());
    EXPECT_EQ(read, bytes);

    ASSERT_EQ(fseeko(file, 100, SEEK_SET), 0);
    // The stream's position may differ from 100 because of buffering, so it is recorded here and
    // compared after the failed seek.
    const int64_t streamAt = stream.Tell();
    // Far enough that glibc's block-aligned seek lies beyond the end as well.
    EXPECT_NE(fseeko(file, static_cast<off_t>(bytes.size()) + (1 << 20), SEEK_SET), 0);
    EXPECT_EQ(ftello(file), 100);
    EXPECT_EQ(stream.Tell(), streamAt);
    EXPECT_EQ(fseeko(file, 0, SEEK_END), 0);
    EXPECT_EQ(ftello(file), static_cast<off_t>(bytes.size()));

    // A second reader shares the open stream and keeps its own position.
    std::FILE* second = std::fopen(route.PseudoPath(), "rb");
    ASSERT_NE(second, nullptr);
    uint8_t head[8] = {};
    ASSERT_EQ(std::fread(head, 1, sizeof(head), second), sizeof(head));
    EXPECT_TRUE(std::equal(head, head + 8, bytes.begin()));
    // Closing one of two readers must leave the stream open for the other; closing the last one
    // closes it.
    std::fclose(second);
    EXPECT_TRUE(stream.IsOpen());
    std::fclose(file);
    EXPECT_FALSE(stream.IsOpen());
}

TEST_F(QTFileAccessTest, UnknownPseudoPathGivesNoFile) {
    DiskFileIO stream;
    std::string path;
    {
        const QTStreamRoute route(stream, U16(Path("movie.mov")));
        // The name is copied into a string so that it is still valid once the route is gone.
        path = route.PseudoPath();
    }
    // Cleared so that a leftover value from an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    struct stat status {};
    errno = 0;
    EXPECT_EQ(stat(path.c_str(), &status), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(stream.IsOpen());
}

TEST_F(QTFileAccessTest, RealPathsStillReachTheCLibrary) {
    const std::string path = Path("movie.mov");
    const auto size = static_cast<off_t>(std::filesystem::file_size(path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    // The 64-bit variants are separate symbols with their own definitions in the program, so they
    // are exercised separately from the plain ones.
    file = fopen64(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, size);
    struct stat64 status64 {};
    ASSERT_EQ(stat64(path.c_str(), &status64), 0);
    EXPECT_EQ(status64.st_size, size);
    errno = 0;
    EXPECT_EQ(std::fopen(Path("missing.mov").c_str(), "rb"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(quicktime_get_file_length(U16(path)), size);
    EXPECT_EQ(quicktime_get_file_length(U16(Path("missing.mov"))), -1);
}

// Without the exported definitions the library would bind to the C library and
// every routed open would fail.
TEST_F(QTFileAccessTest, ProgramExportsTheRoutedFunctions) {
    if (!fixtures::HaveProgram("nm")) {
        GTEST_SKIP() << "nm is missing";
    }
    // The link is resolved here because within the nm process /proc/self/exe would name nm itself.
    // Only the dynamic table matters, as that is where a shared library's calls are bound.
    const auto result = RunCommand({"nm", "-D", "--defined-only", std::filesystem::read_symlink("/proc/self/exe")});
    ASSERT_TRUE(result.ok());
    const std::string symbols = result.text();
    // The leading " T " demands a global function in the code section, and the newline ends the
    // name, so fopen64 cannot pass for fopen.
    for (const char* name : {" T fopen\n", " T fopen64\n", " T stat\n", " T stat64\n"}) {
        EXPECT_NE(symbols.find(name), std::string::npos) << name;
    }
}

TEST_F(QTFileAccessTest, StreamLengthKeepsThePosition) {
    DiskFileIO stream;
    ASSERT_NE(stream.Open(U16(Path("movie.mov")), u"rb"), 0);
    // Position 40 is neither the start nor the end, so a length query that rewinds or stays at the
    // end would be noticed.
    ASSERT_EQ(stream.Seek(40, FILEIO_SEEK_SET), 40);
    EXPECT_EQ(GetStreamLength(stream), static_cast<int64_t>(std::filesystem::file_size(Path("movie.mov"))));
    EXPECT_EQ(stream.Tell(), 40);
}

TEST_F(QTFileAccessTest, MakeStreamablePutsTheMovieHeaderFirst) {
    DiskFileIO writer;
    const auto written = WriteMjpegMovie(writer, U16(Path("late.mov")), 5);
    ASSERT_EQ(written.size(), 5u);
    DiskFileIO input;
    ASSERT_EQ(quicktime_make_streamable(U16(Path("late.mov")), U16(Path("early.mov")), &input), 0);
    EXPECT_FALSE(input.IsOpen());

    DiskFileIO result;
    ASSERT_NE(result.Open(U16(Path("early.mov")), u"rb"), 0);
    const int64_t length = result.Position(FILEIO_LENGTH);
    const auto moov = FindQtBox(result, QtBoxType("moov"), 0, length);
    const auto mdat = FindQtBox(result, QtBoxType("mdat"), 0, length);
    ASSERT_TRUE(moov && mdat);
    // A header ahead of the media data lets a player start before the whole file has arrived.
    EXPECT_LT(moov->start, mdat->start);
    result.Close();

    DiskFileIO reader;
    QuicktimePtr movie(quicktime_open(U16(Path("early.mov")), 1, 0, &reader, kQtProbeOn));
    ASSERT_NE(movie, nullptr);
    // Moving the header shifts the media data, so the frame offsets must have been adjusted for
    // these bytes to match.
    EXPECT_EQ(ReadAllFrames(movie.get()), written);
}

}  // namespace
}  // namespace qlx
