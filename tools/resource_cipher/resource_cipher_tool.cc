// Enciphers and deciphers resource files with the SDK's own resource cipher, so a
// publisher can edit the bundle's texts and ship them enciphered.
//
//   resource_cipher encipher [--json] IN [-o OUT]   plain file -> enciphered file
//   resource_cipher decipher [--json] IN [-o OUT]   enciphered file -> plain file
//   resource_cipher check [--plain] IN              says what IN holds
//
// Without -o the result goes to standard output. OUT is replaced only once the whole
// result is written (a temporary file renamed into place), so a failed run leaves an
// existing file as it was. --json: the plain side must be a JSON object or list (checked
// with the SDK's strict parser), which catches a broken text before it is shipped and
// a wrong key or a file that was not enciphered after deciphering. `decipher` refuses a
// file that is already plain JSON, since deciphering it would only scramble it. `check`
// exits 0 when IN is plain JSON or enciphered JSON (with --plain: only plain JSON) and 1
// otherwise.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/foundation/json.h"
#include "sdk/base/resource_cipher.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

bool isJson(const Bytes& bytes) {
  return platform::parseJson(std::span<const std::uint8_t>(bytes)).has_value();
}

bool writeBytes(const std::string& path, const Bytes& bytes) {
  if (path.empty()) {
    std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return written == bytes.size() && std::fflush(stdout) == 0;
  }
  std::filesystem::path target(path);
  std::filesystem::path temp = target;
  temp += ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) std::filesystem::remove(temp, ec);
  return !ec;
}

int fail(const std::string& message) {
  std::cerr << "resource_cipher: " << message << "\n";
  return 1;
}

int usage() {
  std::cerr << "usage: resource_cipher encipher|decipher [--json] IN [-o OUT]\n"
               "       resource_cipher check [--plain] IN\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  bool json = false;
  bool plainOnly = false;
  std::string in, out;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--json") {
      json = true;
    } else if (arg == "--plain" && command == "check") {
      plainOnly = true;
    } else if (arg == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return usage();
    } else if (in.empty()) {
      in = arg;
    } else {
      return usage();
    }
  }
  if (in.empty()) return usage();
  auto bytes = readBytes(in);
  if (!bytes) return fail("cannot read " + in);

  if (command == "encipher") {
    if (json && !isJson(*bytes)) return fail(in + " is not valid JSON; nothing written");
    auto enciphered = sdk::encipherResource(*bytes);
    if (!enciphered) return fail("the secure random generator failed; nothing written");
    if (!writeBytes(out, *enciphered)) return fail("cannot write " + (out.empty() ? "the output" : out));
    return 0;
  }
  if (command == "decipher") {
    if (isJson(*bytes)) return fail(in + " is already plain JSON; nothing written");
    if (bytes->size() < sdk::kResourceKeySize) return fail(in + " is too short to be enciphered");
    Bytes plain = sdk::decipherResource(*bytes);
    if (json && !isJson(plain)) return fail(in + " does not decipher into JSON; nothing written");
    if (!writeBytes(out, plain)) return fail("cannot write " + (out.empty() ? "the output" : out));
    return 0;
  }
  if (command == "check") {
    if (!out.empty()) return usage();
    if (isJson(*bytes)) {
      std::cout << in << ": plain JSON\n";
      return 0;
    }
    if (sdk::decipherJson(*bytes)) {
      std::cout << in << ": enciphered JSON\n";
      return plainOnly ? 1 : 0;
    }
    std::cout << in << ": neither JSON nor enciphered JSON\n";
    return 1;
  }
  return usage();
}
