// The KML document: its lines, the point lines in the C form under any locale,
// the escaped title, and the file as gpsbabel and xmllint read it.

#include "engine/clip/KmlWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "KmlTestKit.h"
#include "fixtures/CommaLocale.h"
#include "engine/media/SideDataConversion.h"
#include "fixtures/FileBytes.h"
#include "fixtures/TempDir.h"

namespace qlx {
namespace {

using namespace cliptest;

// Writes small KML documents into a temporary directory with KmlWriter and checks the bytes, or
// what gpsbabel and xmllint make of them. A test that reads a document back goes through Create,
// WritePoint for each point and Close in that order, and looks at the file only after Close has
// reported success. Exact text is compared where layout matters, and outside readers are used
// where the document must be valid for others. The last test covers the opposite path, where
// Create or Close has to report failure.
std::string ReadText(const std::filesystem::path& file) {
    const auto bytes = fixtures::ReadFileBytes(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

struct NmeaPoint {
    uint16_t latWhole, latFraction;
    uint8_t latDigits;
    char latHemisphere;
    uint16_t lonWhole, lonFraction;
    uint8_t lonDigits;
    char lonHemisphere;
    const char* line;
};

class KmlPointLine : public ::testing::TestWithParam<NmeaPoint> {};

TEST_P(KmlPointLine, IsLongitudeLatitudeAndThirty) {
    const NmeaPoint& p = GetParam();
    fixtures::TempDir dir;
    KmlWriter kml;
    ASSERT_TRUE(kml.Create(dir / "p.kml", "p"));
    // Longitude goes first, as KML orders coordinates, although NmeaPoint lists latitude first.
    kml.WritePoint(NmeaToDegrees(p.lonWhole, p.lonFraction, p.lonDigits, p.lonHemisphere),
                   NmeaToDegrees(p.latWhole, p.latFraction, p.latDigits, p.latHemisphere));
    ASSERT_TRUE(kml.Close());
    // The line ends on both sides make this a match of the whole line; without them a stray minus
    // sign in front or extra digits after the 30 would go unnoticed.
    EXPECT_NE(ReadText(dir / "p.kml").find(std::string("\r\n") + p.line + "\r\n"), std::string::npos);
}

// South and west only turn the sign. In the last case 12 is added to the 40 minutes, and 52 / 60
// gives .866667.
INSTANTIATE_TEST_SUITE_P(Cases, KmlPointLine,
                         ::testing::Values(NmeaPoint{3540, 1234, 4, 'N', 13945, 5000, 4, 'E', "139.758333,35.668723,30"},
                                           NmeaPoint{3540, 1234, 4, 'S', 13945, 5000, 4, 'W',
                                                     "-139.758333,-35.668723,30"},
                                           // No fraction digits: the fraction counts whole minutes.
                                           NmeaPoint{3540, 12, 0, 'N', 13945, 0, 0, 'E', "139.750000,35.866667,30"}));

TEST(KmlWriter, WritesTheDocumentWithCrLfLineEnds) {
    fixtures::TempDir dir;
    KmlWriter kml;
    ASSERT_TRUE(kml.Create(dir / "d.kml", "2024/02/29"));
    kml.WritePoint(1.5, -2.25);
    ASSERT_TRUE(kml.Close());
    // The title appears twice, as name and as description, and the point gets six decimals and the
    // fixed altitude 30.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<kml xmlns='http://www.opengis.net/kml/2.2'>\r\n"
        "<Document>\r\n<Folder>\r\n<Placemark>\r\n<visibility>1</visibility>\r\n"
        "<name>2024/02/29</name>\r\n<description>2024/02/29</description>\r\n"
        "<Style>\r\n<IconStyle>\r\n<Icon>\r\n<href>car48.png</href>\r\n<w>48</w>\r\n<h>48</h>\r\n"
        "</Icon>\r\n</IconStyle>\r\n<geomScale>10</geomScale>\r\n<geomColor>ff0045ff</geomColor>\r\n"
        "</Style>\r\n<LineString>\r\n<coordinates>\r\n"
        "1.500000,-2.250000,30\r\n"
        "</coordinates>\r\n</LineString>\r\n</Placemark>\r\n</Folder>\r\n</Document>\r\n</kml>\r\n";
    EXPECT_EQ(ReadText(dir / "d.kml"), expected);
}

TEST(KmlWriter, EscapesTheTitleAndWritesItAsUtf8) {
    EXPECT_EQ(KmlWriter::EscapeTitle("A & B <1>"), "A &amp; B &lt;1&gt;");
    EXPECT_EQ(KmlWriter::EscapeTitle("\"x\" 'y'"), "&quot;x&quot; &apos;y&apos;");
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one.
    EXPECT_EQ(KmlWriter::EscapeTitle("Stra\xDF" "e"), "Stra\xC3\x9F" "e");     // Latin-1 in, UTF-8 out
    EXPECT_EQ(KmlWriter::EscapeTitle("Stra\xC3\x9F" "e"), "Stra\xC3\x9F" "e");  // UTF-8 stays
    // XML 1.0 does not allow the character 0x01 even in escaped form, so a space takes its place.
    EXPECT_EQ(KmlWriter::EscapeTitle("a\x01" "b"), "a b");

    fixtures::TempDir dir;
    KmlWriter kml;
    // The Latin-1 bytes matter here: copied unchanged into a document declared as UTF-8, they
    // would make xmllint refuse it.
    ASSERT_TRUE(kml.Create(dir / "t.kml", "A & B <1> \xE9t\xE9"));
    kml.WritePoint(139.758333, 35.668723);
    ASSERT_TRUE(kml.Close());
    EXPECT_TRUE(XmllintAccepts(dir / "t.kml"));
    const auto points = GpsbabelPoints(dir / "t.kml");
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 1u);
    EXPECT_NEAR(points->front().latitude, 35.668723, 1e-6);
    EXPECT_NEAR(points->front().longitude, 139.758333, 1e-6);
    EXPECT_NEAR(points->front().altitude, 30.0, 1e-9);
}

TEST(KmlWriter, WritesTheSameBytesUnderACommaLocale) {
    fixtures::TempDir dir;
    // A failed ASSERT inside the lambda leaves only the lambda, so the test itself goes on to the
    // comparison.
    const auto write = [&](const std::filesystem::path& file) {
        KmlWriter kml;
        ASSERT_TRUE(kml.Create(file, "t"));
        kml.WritePoint(-139.758333, 35.668723);
        kml.WritePoint(0.000001, -0.5);
        ASSERT_TRUE(kml.Close());
    };
    write(dir / "c.kml");
    {
        fixtures::CommaLocale german;
        if (!german.Active()) {
            GTEST_SKIP() << "no de_DE.UTF-8 locale";
        }
        // Proves that plain printf formatting now writes a comma. In a coordinate line that comma
        // could not be told from the separator between the values.
        char text[32];
        std::snprintf(text, sizeof text, "%f", 0.5);
        ASSERT_STREQ(text, "0,500000");  // the locale is in force
        write(dir / "de.kml");
    }
    EXPECT_EQ(ReadText(dir / "de.kml"), ReadText(dir / "c.kml"));
}

TEST(KmlWriter, ReportsAFileThatCannotBeCreatedOrWritten) {
    fixtures::TempDir dir;
    KmlWriter missing;
    EXPECT_FALSE(missing.Create(dir / "no" / "such" / "x.kml", "x"));
    EXPECT_FALSE(missing.Close());
    if (std::filesystem::exists("/dev/full")) {
        KmlWriter full;
        // This device opens normally but fails each write for lack of space, so the error must be
        // kept until Close. The 2000 lines of 22 bytes make 44,000 bytes, more than a usual output
        // buffer holds.
        ASSERT_TRUE(full.Create("/dev/full", "x"));
        for (int i = 0; i < 2000; ++i) {
            full.WritePoint(1, 2);
        }
        EXPECT_FALSE(full.Close());
    }
}

}  // namespace
}  // namespace qlx
