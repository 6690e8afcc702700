// The card password digest: MD5 of the cut UTF-16LE form of a text.

#include "formats/core/Md5.h"

#include <gtest/gtest.h>

#include <string>

namespace qlx {
namespace {

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

TEST(Cmd5Capi, DigestsOfTheCutUtf16Form)
{
    struct Case {
        std::u16string text;
        const char* digest;
    };
    // Expected values are MD5 of the first n bytes of the UTF-16LE form, computed
    // outside this code.
    const Case cases[] = {
        {u"", "d41d8cd98f00b204e9800998ecf8427e"},
        {u"abc", "70350f6027bce3713f6b76473084309b"},    // 61 00 62, not MD5("abc")
        {u"abcd", "aa3a791e273bce9cf4a2a7caa9028b36"},   // 61 00 62 00
        {u"abzz", "aa3a791e273bce9cf4a2a7caa9028b36"},   // the same four bytes: stored form
        {u"\u20ac", "20a7f30fb9f8e145422b66b3d4f4da70"},  // ac
        {u"\U0001D11E", "5b6a1ba2a965422ce7fafa0ecbe886e7"},  // two units: 34 d8
        {u"p\u00e4ssw\u00f6rd1", "52e03dfd80c67c6bd27124f13242cc03"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(std::u16string(c.digest, c.digest + 32)));
        Cmd5Capi md5;
        EXPECT_FALSE(md5.Ok());
        EXPECT_EQ(Narrow(md5.Digest(c.text)), c.digest);
        EXPECT_TRUE(md5.Ok());
        Cmd5Capi inPlace;
        EXPECT_EQ(Narrow(inPlace.DigestInPlace(c.text)), c.digest);
        EXPECT_EQ(Narrow(Cmd5Capi(c.text).Result()), c.digest);
    }
}

TEST(Cmd5Capi, ResultIsReplacedByTheNextDigest)
{
    Cmd5Capi md5;
    const std::u16string& result = md5.Digest(u"abc");
    EXPECT_EQ(&result, &md5.Result());
    md5.Digest(u"");
    EXPECT_EQ(Narrow(md5.Result()), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5.Result().size(), 32u);
}

}  // namespace
}  // namespace qlx
