#pragma once
// ffmpeg and ffprobe as oracles of the QuickTime tests, and the conversions they
// need: stored samples to start-code form, MD5s of our frames.

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/Command.h"
#include "fixtures/FileBytes.h"
#include "fixtures/Samples.h"

namespace qlx::qttest {

// The movies of the QuickTime sample generator ("mov/..." and the card's
// "card/DCIM/..."), whose entries carry its fields (sound, records, seeks).
inline nlohmann::json QtMovSamples() {
    nlohmann::json ours = nlohmann::json::array();
    for (const auto& entry : fixtures::SamplesOfKind("mov")) {
        const std::string path = entry.value("path", "");
        if (path.starts_with("mov/") || path.starts_with("card/DCIM/")) {
            ours.push_back(entry);
        }
    }
    return ours;
}

inline std::string Md5Hex(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 15]);
    }
    return text;
}

// The last field of every line of a framemd5 listing.
inline std::vector<std::string> FrameMd5Column(const std::string& listing) {
    std::vector<std::string> md5s;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        md5s.push_back(line.substr(line.find_last_of(", ") + 1));
    }
    return md5s;
}

// ffmpeg's MD5 of each stored video sample, as a copy without decoding.
inline std::optional<std::vector<std::string>> PacketMd5s(const std::filesystem::path& file) {
    const auto result = fixtures::RunCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v", "-c", "copy", "-f", "framemd5", "-"});
    if (!result.ok()) {
        return std::nullopt;
    }
    return FrameMd5Column(result.text());
}

// ffprobe -count_frames of the first video stream.
inline int CountVideoFrames(const std::filesystem::path& file) {
    const auto result =
        fixtures::RunCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                              "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    return result.ok() ? std::stoi("0" + result.text()) : -1;
}

// An ffprobe field of the first stream of a kind ("v:0", "a:0").
inline std::string StreamField(const std::filesystem::path& file, const std::string& stream, const std::string& field) {
    const auto result = fixtures::RunCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                              "stream=" + field, "-of", "csv=p=0", file.string()});
    std::string text = result.ok() ? result.text() : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Appends a sample with 4-byte NAL lengths in start-code form.
inline void AppendAnnexB(std::vector<uint8_t>& out, std::span<const uint8_t> sample) {
    for (size_t at = 0; at + 4 <= sample.size();) {
        const size_t length = static_cast<size_t>(sample[at]) << 24 | static_cast<size_t>(sample[at + 1]) << 16 |
                              static_cast<size_t>(sample[at + 2]) << 8 | sample[at + 3];
        if (length > sample.size() - at - 4) {
            return;
        }
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), sample.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   sample.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        at += 4 + length;
    }
}

// The parameter sets of an "avcC" payload in start-code form.
inline std::vector<uint8_t> AvcConfigAnnexB(std::span<const uint8_t> avcC) {
    std::vector<uint8_t> out;
    if (avcC.size() < 7) {
        return out;
    }
    size_t at = 5;
    for (int kind = 0; kind < 2 && at < avcC.size(); ++kind) {
        const size_t count = kind == 0 ? (avcC[at] & 0x1F) : avcC[at];
        ++at;
        for (size_t i = 0; i < count && at + 2 <= avcC.size(); ++i) {
            const size_t length = static_cast<size_t>(avcC[at]) << 8 | avcC[at + 1];
            at += 2;
            if (length > avcC.size() - at) {
                return out;
            }
            out.insert(out.end(), {0, 0, 0, 1});
            out.insert(out.end(), avcC.begin() + static_cast<std::ptrdiff_t>(at),
                       avcC.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
        }
    }
    return out;
}

// Access units of a stream in start-code form with access unit delimiters (NAL
// type 9), each from its delimiter's start code (3 or 4 bytes) to the next.
inline std::vector<std::vector<uint8_t>> SplitAtDelimiters(std::span<const uint8_t> stream) {
    constexpr uint8_t kNalAud = 9;
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == kNalAud) {
            starts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);
        }
    }
    starts.push_back(stream.size());
    std::vector<std::vector<uint8_t>> units;
    for (size_t u = 0; u + 1 < starts.size(); ++u) {
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[u]),
                           stream.begin() + static_cast<std::ptrdiff_t>(starts[u + 1]));
    }
    return units;
}

}  // namespace qlx::qttest
