// The card writer's settings sector: password check, password change, time zone
// and device settings, and the gates every write passes.

#include "formats/card/DiskSystem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fixtures/TempDir.h"
#include "formats/card/CardImageKit.h"

namespace qlx {
namespace {

using namespace cardtest;

// The card tools refuse cards of 2 GiB or less; a sparse image of 2 GiB + 1 MiB
// passes the gate at no cost.
constexpr uint64_t kCard = 2 * kGiB + kMiB;

// Each test starts from a fresh image whose time zone is 9, with the writer under test beside it.
// Tests prepare and inspect the settings sector straight on the image through ReadSettings and
// WriteSettings, so WriteCount reflects the writer's own writes alone.
class CardSettings : public ::testing::Test {
protected:
    void SetUp() override {
        const auto g = LayOutCard(image, kCard, 9);
        ASSERT_TRUE(g);
        geometry = *g;
    }

    void SetPassword(std::u16string_view password) {
        CardSettingsSector sector = ReadSettings(image, geometry);
        const auto field = PasswordField(password);
        std::copy(field.begin(), field.end(), sector.password);
        ASSERT_TRUE(WriteSettings(image, geometry, sector));
    }

    fixtures::TempDir dir;
    fs::path image = dir / "card.img";
    CardGeometry geometry;
    CDiskSystem writer;
};

TEST_F(CardSettings, PasswordCheckTable) {
    struct Case {
        const char16_t* stored;  // null: no password on the card
        const char16_t* given;
        int result;
    };
    // The digest covers the first n bytes of the UTF-16LE text: for "abcd" that is
    // "a\0b\0", so "abzz" opens a card locked with "abcd" (the stored format).
    const Case cases[] = {
        {nullptr, u"", 0},     {nullptr, u"abcd", 0}, {nullptr, u"x", 0},  {u"abcd", u"abcd", 0},
        {u"abcd", u"abzz", 0}, {u"abcd", u"", -4},    {u"abcd", u"x", -4}, {u"abcd", u"abc", -4},
    };
    for (const Case& c : cases) {
        CardSettingsSector sector = ReadSettings(image, geometry);
        // The cases share one image. Without the clearing, the digest of the case before would
        // still lock the card in a case whose stored password is null.
        std::fill(std::begin(sector.password), std::end(sector.password), 0);
        if (c.stored != nullptr) {
            const auto field = PasswordField(c.stored);
            std::copy(field.begin(), field.end(), sector.password);
        }
        ASSERT_TRUE(WriteSettings(image, geometry, sector));
        // The number of bytes hashed follows the length of the given text. "abc" hashes three
        // bytes, a\0b, and so misses the four-byte digest of "abcd", while "abzz" yields the same
        // four bytes and matches.
        EXPECT_EQ(writer.CheckCardPassword(image.string(), c.given), c.result)
            << "stored " << (c.stored != nullptr) << " case " << (&c - cases);
        EXPECT_EQ(writer.WriteCount(), 0u);
    }
}

TEST_F(CardSettings, DigitsStoredAsEightBitTextMatchNothing) {
    Cmd5Capi md5;
    const std::u16string digest = md5.Digest(u"abcd");
    CardSettingsSector sector = ReadSettings(image, geometry);
    // Puts one digit in each byte, so the field begins 'a','a','3','a' where the stored format
    // begins 'a',0,'a',0. Even the right password must then fail with -4, and so must the digest
    // text itself when given as a password.
    for (size_t i = 0; i < 32; ++i) {
        sector.password[i] = static_cast<uint8_t>(digest[i]);
    }
    ASSERT_TRUE(WriteSettings(image, geometry, sector));
    for (const char16_t* given : {u"abcd", u"", u"aa3a791e273bce9c"}) {
        EXPECT_EQ(writer.CheckCardPassword(image.string(), given), -4);
    }
}

TEST_F(CardSettings, StoredFieldIsTheDigestTextInUtf16) {
    ASSERT_EQ(writer.ChangeCardPassword(image.string(), u"", u"abcd"), 0);
    const CardSettingsSector sector = ReadSettings(image, geometry);
    const char* digits = "aa3a791e273bce9c";
    // Sixteen digits at two bytes each fill the 32-byte field, low byte first. For i = 2 the digit
    // '3' stands at byte 4 and its zero high byte at byte 5.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(sector.password[2 * i], digits[i]) << i;
        EXPECT_EQ(sector.password[2 * i + 1], 0) << i;
    }
}

// An empty old password on a locked card gives -2, a wrong one -3. A card without a password also
// answers -3 to the old password "abcd", although CheckCardPassword lets the same text through on
// such a card.
TEST_F(CardSettings, ChangePasswordTable) {
    struct Case {
        const char16_t* stored;
        const char16_t* old_password;
        const char16_t* new_password;
        int result;
        const char16_t* after;  // the password that then opens the card; null: none
    };
    const Case cases[] = {
        {nullptr, u"", u"abcd", 0, u"abcd"},       {u"abcd", u"abcd", u"wxyz", 0, u"wxyz"},
        {u"abcd", u"abcd", u"", 0, nullptr},       {u"abcd", u"wrong", u"new", -3, u"abcd"},
        {u"abcd", u"", u"new", -2, u"abcd"},       {nullptr, u"abcd", u"new", -3, nullptr},
    };
    for (const Case& c : cases) {
        CardSettingsSector sector = ReadSettings(image, geometry);
        std::fill(std::begin(sector.password), std::end(sector.password), 0);
        if (c.stored != nullptr) {
            const auto field = PasswordField(c.stored);
            std::copy(field.begin(), field.end(), sector.password);
        }
        ASSERT_TRUE(WriteSettings(image, geometry, sector));
        EXPECT_EQ(writer.ChangeCardPassword(image.string(), c.old_password, c.new_password), c.result);
        const CardSettingsSector now = ReadSettings(image, geometry);
        // An all-zero field means no password, so the null cases compare against 32 zero bytes.
        // For the refused changes this also shows that the old field is still in place, byte for
        // byte.
        const auto expected = c.after ? PasswordField(c.after) : std::array<uint8_t, 32>{};
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), now.password)) << "case " << (&c - cases);
        EXPECT_EQ(now.zone, 9) << "other fields kept";
    }
}

TEST_F(CardSettings, TimeZoneIsWrittenOnlyWhenItDiffers) {
    SetPassword(u"abcd");
    EXPECT_EQ(writer.WriteTimeZone(image.string(), 9), 9);
    EXPECT_EQ(writer.WriteCount(), 0u) << "the same zone writes nothing";
    // The result is the zone as an unsigned byte: -5 comes back as 256 - 5 = 251, while the
    // sector's field reads back as the signed -5. A failure's -1 can thus be told from a zone.
    EXPECT_EQ(writer.WriteTimeZone(image.string(), -5), 251);
    EXPECT_EQ(writer.WriteCount(), 1u);
    CardSettingsSector sector = ReadSettings(image, geometry);
    EXPECT_EQ(sector.zone_mark, 'U');
    EXPECT_EQ(sector.zone, -5);
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u"abcd"), 0) << "the digest survives";

    // A zone without its mark counts as not set.
    sector.zone_mark = 0;
    // This write goes round the writer and leaves its count at 1. The count of 2 below therefore
    // proves that the writer wrote again, although the zone itself already matched.
    ASSERT_TRUE(WriteSettings(image, geometry, sector));
    EXPECT_EQ(writer.WriteTimeZone(image.string(), -5), 251);
    EXPECT_EQ(writer.WriteCount(), 2u);
    EXPECT_EQ(ReadSettings(image, geometry).zone_mark, 'U');
}

TEST_F(CardSettings, DeviceSettingBytes) {
    SetPassword(u"abcd");
    struct Case {
        uint8_t resolution, frame_rate, tv_out, microphone, x, y, z;
        uint8_t b39, b42, b43, b44;
    };
    // Resolution and frame rate are stored the other way round: 0 becomes 1, while resolution 2
    // and frame rate 1 become 0. Microphone 3 is stored as 1, so that byte is not simply the value
    // given. The three sensor values go through unchanged, 0 and 255 included.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 2, 3, 0, 1, 1, 0},
        {2, 1, 1, 3, 200, 0, 255, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(writer.WriteDeviceSetting(image.string(), c.resolution, c.frame_rate, c.tv_out, c.microphone, c.x,
                                            c.y, c.z),
                  0);
        const CardSettingsSector s = ReadSettings(image, geometry);
        EXPECT_EQ(s.tv_out, c.b39);
        EXPECT_EQ(s.resolution, c.b42);
        EXPECT_EQ(s.frame_rate, c.b43);
        EXPECT_EQ(s.microphone, c.b44);
        EXPECT_EQ(s.gsensor[0], c.x);
        EXPECT_EQ(s.gsensor[1], c.y);
        EXPECT_EQ(s.gsensor[2], c.z);
        EXPECT_EQ(s.device_mark, 'U');
        EXPECT_EQ(s.zone_mark, 'U');
        EXPECT_EQ(s.zone, 9);
    }
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u"abcd"), 0);
}

TEST(CardSettingsGate, CardsOfTwoGiBOrLessAreRefused) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, 2 * kGiB));
    CDiskSystem writer;
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u""), -8);
    EXPECT_EQ(writer.WriteTimeZone(image.string(), 1), -1);
    EXPECT_EQ(writer.WriteDeviceSetting(image.string(), 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(writer.ChangeCardPassword(image.string(), u"", u"a"), -1);
    EXPECT_EQ(writer.WriteCount(), 0u);
}

TEST(CardSettingsGate, WritersNeedARecorderCard) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kCard));
    ASSERT_TRUE(WriteAt(image, 43, std::vector<uint8_t>{'N', 'O', 'P', 'E'}));
    CDiskSystem writer;
    EXPECT_EQ(writer.WriteTimeZone(image.string(), 3), -1);
    EXPECT_EQ(writer.WriteDeviceSetting(image.string(), 0, 0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(writer.ChangeCardPassword(image.string(), u"", u"a"), -1);
    EXPECT_EQ(writer.WriteCount(), 0u);

    // No data region: a video partition without its boot sector.
    ASSERT_TRUE(LayOutCard(image, kCard));
    ASSERT_TRUE(WriteAt(image, VBR_START_ADDR + 510, std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u""), -1);
    EXPECT_EQ(writer.WriteTimeZone(image.string(), 3), -1);
    EXPECT_EQ(writer.WriteCount(), 0u);
    EXPECT_EQ(writer.CheckCardPassword((dir / "absent.img").string(), u""), -1);
}

TEST(CardSettingsGate, UnreadableDriveIsAccessDeniedForTheCheck) {
    fixtures::TempDir dir;
    const fs::path image = dir / "card.img";
    ASSERT_TRUE(LayOutCard(image, kCard));
    // The opener belongs to the process-wide locator, so the reset on the last line has to run, or
    // later tests would be denied as well. The EXPECTs after this point let the test reach it even
    // when they fail. EACCES is 13 on Linux, which the check hands back as -13, while the writer
    // gives its general -1.
    CardLocator::Instance().SetOpener([](const char*, int) {
        errno = EACCES;
        return -1;
    });
    CDiskSystem writer;
    EXPECT_EQ(writer.CheckCardPassword(image.string(), u""), -13);
    EXPECT_EQ(writer.WriteTimeZone(image.string(), 3), -1);
    CardLocator::Instance().SetOpener({});
}

TEST(CardUtcOffset, WholeHoursTowardZero) {
    struct Case {
        const char* zone;
        int hours;
    };
    const char* saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    for (const Case c : {Case{"UTC0", 0}, Case{"Asia/Tokyo", 9}, Case{"Asia/Kolkata", 5},
                         Case{"America/St_Johns", -3}, Case{"<-0530>5:30", -5}}) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // Half hours are dropped toward zero. Kolkata's +5:30 gives 5, and "<-0530>5:30" gives -5,
        // not the -6 of rounding down. The sign in a POSIX TZ string counts west, so its 5:30
        // means -5:30 from UTC.
        const int hours = GetUtcOffsetHours();
        // St. John's is -3:30 or -2:30 with daylight saving: both truncate to the same side.
        if (std::string(c.zone) == "America/St_Johns") {
            EXPECT_TRUE(hours == -3 || hours == -2) << hours;
        } else {
            EXPECT_EQ(hours, c.hours) << c.zone;
        }
    }
    ::setenv("TZ", restore.c_str(), 1);
    ::tzset();
}

}  // namespace
}  // namespace qlx
