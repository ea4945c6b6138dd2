// embed_assets <front-end folder> <output .cpp>
//
// Run by the build: compresses every file of the web interface's build output
// with Brotli and writes them, a perfect hash over their keys and the script
// hash as constant tables of one C++ file. The same input always gives the
// same bytes, and an unchanged output file is left alone so nothing rebuilds.

#include "app/perfect_hash.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

struct File {
    std::string key;
    Bytes raw;
    Bytes stored;
};

void warn(std::string const& message) {
    std::cerr << "embed_assets: warning: " << message << "\n";
}

Result<Bytes> read_file(fs::path const& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("failed to open " + path.string());
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::unexpected("failed to read " + path.string());
    return bytes;
}

Result<Bytes> compress(File const& file) {
    Bytes stored(BrotliEncoderMaxCompressedSize(file.raw.size()));
    std::size_t stored_size = stored.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, file.raw.size(),
                               file.raw.data(), &stored_size, stored.data()))
        return std::unexpected("failed to compress " + file.key);
    stored.resize(stored_size);

    // What the application will decode must be exactly what was read.
    Bytes check(file.raw.size() + 1);
    std::size_t check_size = check.size();
    if (BrotliDecoderDecompress(stored.size(), stored.data(), &check_size, check.data()) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        check_size != file.raw.size() || !std::equal(file.raw.begin(), file.raw.end(), check.begin()))
        return std::unexpected("compressed bytes of " + file.key + " do not decode to the file");
    return stored;
}

// Every regular file below `root`, sorted by key, or none when the folder is
// absent: the core must build before the web interface has been built.
Result<std::vector<File>> collect(fs::path const& root) {
    std::vector<File> files;
    std::error_code error;
    if (!fs::is_directory(root, error)) {
        warn(root.string() + " is not a folder; embedding no web interface (build ui first)");
        return files;
    }
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error) return std::unexpected("failed to list " + root.string() + ": " + error.message());
    for (fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) return std::unexpected("failed to list " + root.string() + ": " + error.message());
        if (!walk->is_regular_file(error)) continue;
        auto raw = read_file(walk->path());
        if (!raw) return std::unexpected(raw.error());
        files.push_back({"/" + walk->path().lexically_relative(root).generic_string(), std::move(*raw), {}});
    }
    if (error) return std::unexpected("failed to list " + root.string() + ": " + error.message());
    if (files.empty()) warn(root.string() + " holds no files; embedding no web interface (build ui first)");
    std::sort(files.begin(), files.end(), [](File const& a, File const& b) { return a.key < b.key; });
    return files;
}

bool is_script_bundle(std::string_view key) {
    return key.starts_with("/assets/") && key.ends_with(".js");
}

// "'sha256-" + padded standard Base64 of the digest + "'": 53 characters.
Result<std::string> script_hash(Bytes const& decoded) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_size = 0;
    if (!EVP_Digest(decoded.data(), decoded.size(), digest, &digest_size, EVP_sha256(), nullptr))
        return std::unexpected(std::string("failed to compute SHA-256"));
    std::string encoded(4 * ((digest_size + 2) / 3), '\0');
    int const written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(digest_size));
    encoded.resize(static_cast<std::size_t>(written));
    return "'sha256-" + encoded + "'";
}

// A C++ string literal of any bytes; three-digit octal escapes cannot run into
// the next character the way hexadecimal ones do.
std::string literal(std::string_view text) {
    std::string out = "std::string_view(\"";
    for (char c : text) {
        auto const byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\' && c != '?') {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
    }
    return out + "\", " + std::to_string(text.size()) + ")";
}

std::string render(std::vector<File> const& files, app::PerfectHashLayout const& layout,
                   std::vector<std::string> const& global_hashes) {
    std::ostringstream out;
    out << "// Generated by tools/embed_assets from the web interface's build output. Do not edit.\n"
           "#include \"app/asset_table.hpp\"\n\n"
           "#include <cstdint>\n#include <string_view>\n\n"
           "namespace app {\nnamespace {\n\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        out << "// " << literal(files[i].key) << ": " << files[i].raw.size() << " bytes, stored as "
            << files[i].stored.size() << ".\n";
        out << "constexpr std::uint8_t stored_" << i << "[] = {";
        for (std::size_t b = 0; b < files[i].stored.size(); ++b) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x,", files[i].stored[b]);
            out << (b % 16 == 0 ? "\n    " : " ") << hex;
        }
        out << "\n};\n\n";
    }

    std::vector<std::size_t> by_slot(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) by_slot[layout.slots[i]] = i;
    if (!files.empty()) {
        out << "constexpr AssetEntry entries[] = {\n";
        for (std::size_t i : by_slot) out << "    {" << literal(files[i].key) << ", stored_" << i << "},\n";
        out << "};\n\nconstexpr Displacement displacements[] = {\n";
        for (auto const& d : layout.displacements) out << "    {" << d.d1 << "U, " << d.d2 << "U},\n";
        out << "};\n\n";
    }
    if (!global_hashes.empty()) {
        out << "constexpr std::string_view global_hashes[] = {\n";
        for (auto const& hash : global_hashes) out << "    " << literal(hash) << ",\n";
        out << "};\n\n";
    }

    out << "constexpr AssetTable table{\n";
    if (files.empty()) {
        out << "    .entries = {},\n    .lookup = {},\n";
    } else {
        out << "    .entries = entries,\n    .lookup = {" << layout.key << "ULL, displacements},\n";
    }
    out << "    .global_hashes = " << (global_hashes.empty() ? "{}" : "global_hashes") << ",\n";
    // No page carries hashes of its own.
    out << "    .page_hashes = {},\n};\n\n}  // namespace\n\n"
           "AssetTable const& embedded_asset_table() { return table; }\n\n}  // namespace app\n";
    return out.str();
}

Status write_if_changed(fs::path const& path, std::string const& text) {
    if (auto existing = read_file(path);
        existing && existing->size() == text.size() &&
        std::equal(text.begin(), text.end(), existing->begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
        return {};
    std::error_code error;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
    if (error) return std::unexpected("failed to create " + path.parent_path().string() + ": " + error.message());
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!out.flush()) return std::unexpected("failed to write " + temporary.string());
    }
    fs::rename(temporary, path, error);
    if (error) return std::unexpected("failed to replace " + path.string() + ": " + error.message());
    return {};
}

Status run(fs::path const& root, fs::path const& output) {
    auto files = collect(root);
    if (!files) return std::unexpected(files.error());

    std::vector<std::string> keys;
    std::vector<std::string> global_hashes;
    for (File& file : *files) {
        auto stored = compress(file);
        if (!stored) return std::unexpected(stored.error());
        file.stored = std::move(*stored);
        keys.push_back(file.key);
        if (is_script_bundle(file.key)) {
            auto hash = script_hash(file.raw);
            if (!hash) return std::unexpected(hash.error());
            global_hashes.push_back(std::move(*hash));
        }
    }
    if (!files->empty() && global_hashes.empty()) warn("no script bundle under assets/; no script hash");

    auto layout = app::build_perfect_hash(keys);
    if (!layout) return std::unexpected(layout.error());
    return write_if_changed(output, render(*files, *layout, global_hashes));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets <front-end folder> <output .cpp>\n";
        return 2;
    }
    if (auto done = run(argv[1], argv[2]); !done) {
        std::cerr << "embed_assets: error: " << done.error() << "\n";
        return 1;
    }
    return 0;
}
