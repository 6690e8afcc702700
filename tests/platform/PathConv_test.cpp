// UTF-16 <-> UTF-8 conversion that refuses what is not well formed, never throwing.

#include "platform/PathConv.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qlx {
namespace {

// Each row pairs a UTF-16 input with the bytes expected, or with nullopt when a surrogate has no
// partner in the right order. For example, U+20AC needs three bytes: its bits split as 0010,
// 000010, 101100 and give E2 82 AC.
TEST(PathConv, Utf16ToUtf8)
{
    const struct {
        const char* name;
        std::u16string in;
        // The optional keeps a refusal apart from an empty result, since empty input converts
        // successfully to an empty string.
        std::optional<std::string> out;
    } cases[] = {
        {"empty", u"", ""},
        {"ascii", u"/media/card/PICT0001.AVI", "/media/card/PICT0001.AVI"},
        {"two bytes", u"\u00e9t\u00e9", "\xc3\xa9t\xc3\xa9"},
        {"three bytes", u"\u20ac\u6587", "\xe2\x82\xac\xe6\x96\x87"},
        {"pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"last scalar", u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
        {"zero kept in text", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"lone high", std::u16string{u'a', char16_t(0xD800), u'b'}, std::nullopt},
        {"high at the end", std::u16string{u'a', char16_t(0xDBFF)}, std::nullopt},
        {"lone low", std::u16string{char16_t(0xDC00)}, std::nullopt},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, std::nullopt},
        {"two highs", std::u16string{char16_t(0xD83D), char16_t(0xD83D)}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
        // Accepted rows also go back through the inverse, so the two directions must agree; a
        // refused row has no bytes to return.
        if (c.out) {
            EXPECT_EQ(Utf8ToUtf16(*c.out), c.in);
        }
    }
}

// Overlong forms are refused although their bits decode: C0 AF would yield 0x2F, a slash, which
// must be written as one byte. F4 90 80 80 would yield 0x110000, one past the last scalar.
TEST(PathConv, Utf8ToUtf16RefusesMalformedInput)
{
    const struct {
        const char* name;
        // Built from literals without a length, so a row containing a zero byte would be cut
        // there.
        std::string in;
    } cases[] = {
        {"stray continuation", "a\x80"},
        {"overlong slash", "\xc0\xaf"},
        {"overlong two bytes", "\xc1\xbf"},
        {"overlong three bytes", "\xe0\x80\xaf"},
        {"overlong four bytes", "\xf0\x80\x80\xaf"},
        {"encoded high surrogate", "\xed\xa0\x80"},
        {"encoded low surrogate", "\xed\xbf\xbf"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"five-byte lead", "\xf8\x88\x80\x80\x80"},
        {"lead FF", "\xff"},
        {"cut two bytes", "\xc3"},
        {"cut three bytes", "ab\xe2\x82"},
        {"cut four bytes", "\xf0\x9f\x98"},
        {"continuation missing", "\xe2\x28\xa1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToUtf16(c.in), std::nullopt);
    }
}

TEST(PathConv, Paths)
{
    const auto path = PathFromUtf16(u"/home/u/\u00e9v\u00e9nement/PICT0001.AVI");
    // Stops the test here on failure, because dereferencing an empty optional below would be
    // undefined.
    ASSERT_TRUE(path);
    EXPECT_EQ(path->native(), "/home/u/\xc3\xa9v\xc3\xa9nement/PICT0001.AVI");
    EXPECT_EQ(PathToUtf16(*path), u"/home/u/\u00e9v\u00e9nement/PICT0001.AVI");

    // A name of bytes that are not UTF-8 has no UTF-16 form.
    EXPECT_EQ(PathToUtf16(std::filesystem::path("/tmp/\xff\xfe.avi")), std::nullopt);
    EXPECT_EQ(PathFromUtf16(std::u16string{u'/', char16_t(0xD800)}), std::nullopt);
    // A zero inside would cut the name at the system's interface.
    EXPECT_EQ(PathFromUtf16(std::u16string(u"/tmp/a.avi\0/../b", 16)), std::nullopt);
}

}  // namespace
}  // namespace qlx
