/*
 * Writes a KML document to a file piece by piece: Create opens the file and puts down the fixed
 * head around the escaped title, WritePoint adds coordinate lines, and Close adds the fixed tail.
 * That order matters, because the head leaves the coordinates element open and the tail closes it.
 * Output goes through Line to Write, which remembers the first failure in m_ok and drops what
 * follows, so a caller may write point after point and check once at the end.
 */
#include "engine/clip/KmlWriter.h"

#include <charconv>
#include <system_error>

#include "platform/PathConv.h"

namespace qlx {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr int kDegreeDecimals = 6;

constexpr std::string_view kHeadLines[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<kml xmlns='http://www.opengis.net/kml/2.2'>",
    "<Document>",
    "<Folder>",
    "<Placemark>",
    "<visibility>1</visibility>",
};
constexpr std::string_view kStyleLines[] = {
    "<w>48</w>",
    "<h>48</h>",
    "</Icon>",
    "</IconStyle>",
    "<geomScale>10</geomScale>",
    "<geomColor>ff0045ff</geomColor>",
    "</Style>",
    "<LineString>",
    "<coordinates>",
};
constexpr std::string_view kEndLines[] = {
    "</coordinates>", "</LineString>", "</Placemark>", "</Folder>", "</Document>", "</kml>",
};

// The 8-bit title as UTF-8: as it stands when it is UTF-8, else byte by byte
// as Latin-1.
std::string TitleUtf8(std::string_view title) {
    // The conversion serves as a validity test; its UTF-16 result is dropped.
    if (Utf8ToUtf16(title)) {
        return std::string(title);
    }
    std::string text;
    for (const char c : title) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text.push_back(c);
        } else {
            // Latin-1 bytes equal their code points, so two UTF-8 bytes are enough: 0xE9 gives
            // 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return text;
}

}  // namespace

KmlWriter::~KmlWriter() = default;

std::string KmlWriter::FormatDegrees(double value) {
    char text[64];
    // to_chars ignores the locale, so the decimal mark cannot turn into a comma, which separates
    // the coordinates. A value too long for the 64 characters sets ec and comes out as zero.
    const std::to_chars_result result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, kDegreeDecimals);
    if (result.ec != std::errc()) {
        return "0.000000";
    }
    return std::string(text, result.ptr);
}

std::string KmlWriter::EscapeTitle(std::string_view title) {
    std::string escaped;
    for (const char c : TitleUtf8(title)) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&apos;"; break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and turn into spaces. CR and LF do become spaces, which keeps the title on one
            // line.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
                escaped.push_back(' ');
            } else {
                escaped.push_back(c);
            }
            break;
        }
    }
    return escaped;
}

void KmlWriter::Write(std::string_view text) {
    if (m_file && m_ok && std::fwrite(text.data(), 1, text.size(), m_file.get()) != text.size()) {
        m_ok = false;
    }
}

void KmlWriter::Line(std::string_view text) {
    Write(text);
    Write(kLineEnd);
}

bool KmlWriter::Create(const std::filesystem::path& path, std::string_view title) {
    // A file still open from an earlier Create is closed by the reset, without its closing lines.
    m_file.reset(std::fopen(path.c_str(), "wbe"));
    m_ok = m_file != nullptr;
    if (!m_ok) {
        return false;
    }
    const std::string escaped = EscapeTitle(title);
    for (const std::string_view line : kHeadLines) {
        Line(line);
    }
    Line("<name>" + escaped + "</name>");
    Line("<description>" + escaped + "</description>");
    Line("<Style>");
    Line("<IconStyle>");
    Line("<Icon>");
    Line("<href>" + std::string(kKmlIconHref) + "</href>");
    for (const std::string_view line : kStyleLines) {
        Line(line);
    }
    return m_ok;
}

void KmlWriter::WritePoint(double longitude, double latitude) {
    Line(FormatDegrees(longitude) + "," + FormatDegrees(latitude) + "," + std::to_string(kKmlAltitude));
}

bool KmlWriter::Close() {
    if (!m_file) {
        return false;
    }
    for (const std::string_view line : kEndLines) {
        Line(line);
    }
    // release gives up ownership first, so the deleter cannot close the file a second time. fclose
    // writes out what is still buffered, hence its result counts as well.
    const bool closed = std::fclose(m_file.release()) == 0;
    return m_ok && closed;
}

}  // namespace qlx
