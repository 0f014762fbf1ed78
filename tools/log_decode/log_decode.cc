// Decodes the SDK's day log files (scrambled, Base64-encoded lines) to readable text,
// with the same code the SDK writes and reads them with.
//
//   log_decode [options]              every day, newest first, each under a header line
//   log_decode [options] --day DATE   one day (DATE as 2026-01-31, or a day file's name)
//   log_decode [options] FILE...      the given files (no app bundle or string table
//                                     needed: decoding uses no texts)
//
// Options:
//   --dir DIR        the log folder (default: <container>/Library/Caches/FileLogDestination)
//   --container DIR  the app container (default: as the app finds it: GS_CONTAINER_DIR,
//                    else $XDG_DATA_HOME/GameShell or ~/.local/share/GameShell)
//   --app DIR        the app bundle (GameShell.app) whose string table gives the file-name
//                    and header formats (default: GameShell.app beside this tool's folder)
//   --strings FILE   that string-table file itself, plain or enciphered
//   --raw            print the stored form (lines stay scrambled)
//   --plain          the files hold plain lines (a file destination with encoding off)
//
// Exit status: 0 when something was printed, 1 when there was nothing to print (no
// files, no such day, an unreadable file), 2 on a usage error or an unusable string table.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "platform/foundation/date_format.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/json.h"
#include "sdk/base/resource_bundle_loader.h"
#include "sdk/base/sdk_bundle_marker.h"
#include "sdk/log/file_log_destination.h"
#include "sdk/log/logger.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::optional<fs::path> dir;
  std::optional<fs::path> container;
  std::optional<fs::path> app;
  std::optional<fs::path> strings;
  std::optional<std::string> day;
  bool raw = false;
  bool plain = false;
  std::vector<fs::path> files;
};

int usage() {
  std::cerr << "usage: log_decode [--dir DIR | --container DIR] [--app DIR | --strings FILE] [--raw] [--plain]\n"
               "                  [--day DATE | FILE...]\n";
  return 2;
}

int fail(const std::string& message, int status = 1) {
  std::cerr << "log_decode: " << message << "\n";
  return status;
}

bool print(const std::string& text) {
  if (text.empty()) return true;
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

std::optional<Options> parseArguments(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--raw") {
      o.raw = true;
    } else if (arg == "--plain") {
      o.plain = true;
    } else if (arg == "--dir" || arg == "--container" || arg == "--app" || arg == "--strings" || arg == "--day") {
      if (!(v = value())) return std::nullopt;
      if (arg == "--dir") o.dir = *v;
      else if (arg == "--container") o.container = *v;
      else if (arg == "--app") o.app = *v;
      else if (arg == "--strings") o.strings = *v;
      else o.day = *v;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) o.files.emplace_back(argv[i]);
    } else if (!arg.empty() && arg[0] == '-') {
      return std::nullopt;
    } else {
      o.files.emplace_back(arg);
    }
  }
  if (o.day && !o.files.empty()) return std::nullopt;
  if (o.dir && o.container) return std::nullopt;
  if (o.app && o.strings) return std::nullopt;
  return o;
}

fs::path toolDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

// A container for the environment when the logs are read from elsewhere, so that
// nothing is created in the user's real container; removed at exit.
class ScratchContainer {
 public:
  ScratchContainer() {
    std::string tmpl = (fs::temp_directory_path() / "log_decode-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchContainer() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> parsed = parseArguments(argc, argv);
  if (!parsed) return usage();
  const Options& o = *parsed;

  sdk::SdkBundleMarker::load();
  ScratchContainer scratch;
  platform::EnvironmentOptions envOptions;
  if (o.container) envOptions.containerDir = *o.container;
  else if (o.dir || !o.files.empty()) envOptions.containerDir = scratch.path();
  envOptions.bundleDir = o.app ? *o.app : toolDir().parent_path() / "GameShell.app";
  platform::Environment env(envOptions);

  // The texts: the given string-table file, else the app bundle's.
  sdk::Logger& logger = env.shared<sdk::Logger>();
  if (o.strings) {
    std::optional<platform::Json> table = sdk::ResourceBundleLoader::loadResourceFile(*o.strings);
    if (!table || !table->is_object())
      return fail(o.strings->string() + " is neither a JSON string table nor an enciphered one", 2);
    logger.useStringTable(*table);
  } else if (o.files.empty() && !sdk::ResourceBundleLoader::stringTableDictionary(&env).is_object()) {
    // Days and headers are named by the string table's formats; single files are not.
    return fail("no string table in " + envOptions.bundleDir.string() + " (use --app or --strings)", 2);
  }
  std::shared_ptr<const sdk::LogTexts> texts = logger.texts();

  fs::path dir = o.dir ? *o.dir : env.cachesDir() / sdk::FileLogDestination::kTypeName;
  sdk::FileLogDestination logs(env, texts, dir);
  logs.setEncodeLines(!o.plain);

  std::string out;
  if (!o.files.empty()) {
    bool unreadable = false;
    for (const fs::path& file : o.files) {
      std::optional<std::string> stored = logs.readStoredFile(file);
      if (!stored) {
        fail("cannot read " + file.string());
        unreadable = true;
        continue;
      }
      out += o.raw ? *stored : logs.readFile(file);
    }
    if (!print(out)) return fail("cannot write the output");
    return unreadable || out.empty() ? 1 : 0;
  }

  if (o.day) {
    // A day as 2026-01-31 or as a file name the file-name format reads.
    std::optional<double> date = logs.fileNameFormatter().parse(*o.day);
    if (!date) date = platform::DateFormatter("yyyy-MM-dd").parse(*o.day);
    if (!date) return fail("not a day: " + *o.day, 2);
    fs::path file = logs.fileUrlForDate(*date);
    if (file.empty()) return fail("the string table's file-name format names no file", 2);
    if (o.raw) out = logs.readStoredFile(file).value_or("");
    else out = logs.fileTextForDate(*date);
    if (out.empty()) return fail("nothing logged on " + *o.day + " in " + dir.string());
    return print(out) ? 0 : fail("cannot write the output");
  }

  out = o.raw ? logs.allFilesRaw() : logs.allFilesText();
  if (out.empty()) return fail("no log files in " + dir.string());
  return print(out) ? 0 : fail("cannot write the output");
}
