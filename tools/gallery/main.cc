// screen_gallery: draws every screen of the SDK in every language of the app bundle,
// every device profile and orientation and every theme (the bundle's own colours and
// each distinct theme of the emulator's scenarios) into PNG files, and writes one HTML
// page (index.html) that shows them in a grid with their fit and contrast warnings, and
// gallery.json with the same in data.
//
//   screen_gallery --out=DIR [--app=DIR] [--scenarios=DIR] [--jobs=N] [--scale=N]
//                  [--screens=a,b] [--languages=en,ru] [--devices=notched-phone,...]
//                  [--orientations=portrait,landscape] [--themes=bundle,...] [--list]
//
// The pictures are drawn by worker processes (--jobs, default 4), each with its own
// worlds. Exit status 0 when every picture was drawn, 1 when one failed (the page
// still shows the rest and the reason), 2 for a bad command line.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/json.h"
#include "sdk/base/resource_bundle_loader.h"
#include "tools/gallery/gallery_page.h"
#include "tools/gallery/gallery_stage.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// Turns the command line into a list of shots, has forked worker processes draw them, and gathers
// what they report into the page and its data file. A shot's index in the list built by main is
// its identity from then on: workers inherit the list through fork and report by index, and the
// page entries and done flags run parallel to it. A worker hands its work back through PNG files,
// a results file of JSON lines and its exit status, and the parent merges these after waiting for
// it. Drawing goes in rounds until no shot is left. The options have to be checked and the output
// folders made before the first round.
struct Options {
  fs::path out;
  fs::path appDir;
  fs::path scenarios;
  int jobs = 4;
  double scale = 1;
  // An empty list means no filter, so everything of that kind is drawn; see keep.
  std::vector<std::string> screens, languages, devices, orientations, themes;
  bool list = false;
};

// Splits at commas, trims spaces and tabs and drops blank items, so " en, ,ru" gives "en" and
// "ru". Serves both the command line lists and the bundle's supportedLanguages text.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    // For a blank item the search gives npos and the whole item is erased; npos + 1 below then
    // wraps to 0, which is a valid position in the empty string.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

// Gives the text after "--name=", or nothing when the argument is another one. An empty value
// counts as no match, so "--out=" ends up as an unknown argument in parse.
std::optional<std::string> valueOf(std::string_view arg, std::string_view name) {
  // The length test comes first because it keeps the later index in range: for "out" an argument
  // needs at least 7 characters, two dashes, the name, '=' and one of value.
  if (arg.size() <= name.size() + 3 || arg.substr(0, 2) != "--" || arg.substr(2, name.size()) != name ||
      arg[2 + name.size()] != '=')
    return std::nullopt;
  return std::string(arg.substr(name.size() + 3));
}

const char* kUsage =
    "usage: screen_gallery --out=DIR [--app=DIR] [--scenarios=DIR] [--jobs=N] [--scale=N] [--screens=a,b]\n"
    "       [--languages=en,ru] [--devices=notched-phone,button-phone,tablet] [--orientations=portrait,landscape]\n"
    "       [--themes=NAMES] [--list]\n";

// Reads the arguments left to right; a flag given twice keeps its last value, lists included. On
// failure it returns nothing and sets `error`; on success `error` is left untouched, which main
// relies on when it reuses the string. Names in the lists are not checked here but in main.
std::optional<Options> parse(int argc, char** argv, std::string* error) {
  Options o;
#ifdef GS_APP_DIR
  // Set before the arguments are read, so that --app replaces the built-in folder.
  o.appDir = GS_APP_DIR;
#endif
#ifdef GS_SCENARIO_DIR
  o.scenarios = GS_SCENARIO_DIR;
#endif
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--list") {
      o.list = true;
    } else if (auto v = valueOf(arg, "out")) {
      o.out = *v;
    } else if (auto v = valueOf(arg, "app")) {
      o.appDir = *v;
    } else if (auto v = valueOf(arg, "scenarios")) {
      o.scenarios = *v;
    } else if (auto v = valueOf(arg, "jobs")) {
      // atoi gives 0 for text that is no number, and the range check below then refuses it.
      o.jobs = std::atoi(v->c_str());
      if (o.jobs < 1 || o.jobs > 64) return *error = "--jobs takes 1 to 64", std::nullopt;
    } else if (auto v = valueOf(arg, "scale")) {
      o.scale = std::atof(v->c_str());
      // Written as a negated range so that NaN, for which every comparison is false, is refused
      // too.
      if (!(o.scale >= 0.5 && o.scale <= 4)) return *error = "--scale takes 0.5 to 4", std::nullopt;
    } else if (auto v = valueOf(arg, "screens")) {
      o.screens = splitList(*v);
    } else if (auto v = valueOf(arg, "languages")) {
      o.languages = splitList(*v);
    } else if (auto v = valueOf(arg, "devices")) {
      o.devices = splitList(*v);
    } else if (auto v = valueOf(arg, "orientations")) {
      o.orientations = splitList(*v);
    } else if (auto v = valueOf(arg, "themes")) {
      o.themes = splitList(*v);
    } else {
      return *error = "unknown argument: " + std::string(arg), std::nullopt;
    }
  }
  // Listing the screens writes no files, so it is the one use that needs no output folder.
  if (o.out.empty() && !o.list) return *error = "--out is needed", std::nullopt;
  return o;
}

// The bundle's languages (the string table's supportedLanguages).
std::vector<std::string> bundleLanguages(const fs::path& appDir) {
  // With the error code a folder that cannot be read gives an empty loop instead of an exception;
  // the empty result then makes main stop with status 2.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(appDir, ec)) {
    if (entry.path().extension() != ".bundle") continue;
    auto strings = sdk::ResourceBundleLoader::loadResourceFile(entry.path() / sdk::ResourceBundleLoader::kStringTableFileName);
    if (strings && strings->is_object() && strings->contains("supportedLanguages") &&
        (*strings)["supportedLanguages"].is_string())
      return splitList((*strings)["supportedLanguages"].get<std::string>());
  }
  return {};
}

// A missing key and a value that is not a string both give nothing, which the theme treats as
// "keep the bundle's colour".
std::optional<std::string> textAt(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The bundle's own colours, then each distinct theme of the scenarios (switches.themeColors),
// named after the first scenario file that has it ("scenarios" when they all send one).
std::vector<gallery::Theme> scenarioThemes(const fs::path& dir, std::string* error) {
  // The bundle's theme always takes index 0 and is not entered in `seen`, so no scenario is merged
  // into it.
  std::vector<gallery::Theme> themes{{"bundle", "the resource bundle's default colours", {}, {}, {}}};
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // Not fatal: the bundle's theme is still returned, and main prints the message and goes on.
  if (ec) *error = "the scenarios folder " + dir.string() + " cannot be read: " + ec.message();
  // Directory order is unspecified. Sorting makes the same file name a shared theme on every run,
  // and with it the picture files.
  std::sort(files.begin(), files.end());
  // Holds indices rather than pointers because push_back may move the themes.
  std::map<std::string, std::size_t> seen;  // the colours' text -> theme index
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string parseError;
    auto scenario = platform::parseJson(text, &parseError);
    if (!scenario) {
      std::cerr << "screen_gallery: skipping " << file << ": " << parseError << "\n";
      continue;
    }
    const Json* colours = nullptr;
    if (scenario->is_object() && scenario->contains("switches") && (*scenario)["switches"].is_object() &&
        (*scenario)["switches"].contains("themeColors") && (*scenario)["switches"]["themeColors"].is_object())
      colours = &(*scenario)["switches"]["themeColors"];
    if (!colours) continue;
    gallery::Theme theme;
    theme.backgroundColor = textAt(*colours, "backgroundColor");
    theme.accentColor = textAt(*colours, "accentColor");
    theme.navButtonColor = textAt(*colours, "navButtonColor");
    const std::string key = theme.backgroundColor.value_or("-") + theme.accentColor.value_or("-") +
                            theme.navButtonColor.value_or("-");
    const std::string stem = file.stem().string();
    if (auto it = seen.find(key); it != seen.end()) {
      // A repeated set of colours adds no pictures, only its scenario's name to the caption of the
      // theme already there.
      themes[it->second].caption += ", " + stem;
      continue;
    }
    theme.name = "scenario-" + stem;
    // Theme names go into file names, where '_' is not among the allowed characters:
    // dark_blue.json becomes "scenario-dark-blue". The caption keeps the stem as it is.
    std::replace(theme.name.begin(), theme.name.end(), '_', '-');
    theme.caption = "background " + theme.backgroundColor.value_or("(bundle)") + ", accent " +
                    theme.accentColor.value_or("(bundle)") + ", buttons " + theme.navButtonColor.value_or("(bundle)") +
                    ", from the scenarios " + stem;
    // Has to come before the push_back, while the size is still the index the new theme will get.
    seen[key] = themes.size();
    themes.push_back(std::move(theme));
  }
  // One theme shared by every scenario is simply theirs.
  if (themes.size() == 2) themes[1].name = "scenarios";
  return themes;
}

// True when `value` passes the filter; an empty filter passes everything. As a plain membership
// test it therefore only works on a list known not to be empty.
template <class T>
bool keep(const std::vector<std::string>& wanted, const T& value) {
  return wanted.empty() || std::find(wanted.begin(), wanted.end(), value) != wanted.end();
}

// Used for the workers' result lines as well as gallery.json. The kind is written by name, and
// readResults turns it back with kindNamed.
Json warningsJson(const std::vector<gallery::ViewWarning>& warnings) {
  Json list = Json::array();
  for (const auto& w : warnings)
    list.push_back({{"kind", std::string(gallery::warningKindName(w.kind))}, {"view", w.view}, {"detail", w.detail}});
  return list;
}

// The reverse of warningKindName, by trying each kind. A new kind has to be added to this list
// too, or readResults drops its warnings without a word.
std::optional<gallery::WarningKind> kindNamed(const std::string& name) {
  for (auto k : {gallery::WarningKind::cutShort, gallery::WarningKind::offScreen, gallery::WarningKind::outsideSafeArea,
                 gallery::WarningKind::lowContrast})
    if (gallery::warningKindName(k) == name) return k;
  return std::nullopt;
}

// When the file cannot be opened the stream is already in a failed state, the write does nothing
// and the result is false.
bool writeFile(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return out.good();
}

// One worker: the shots of `indices`, each announced with a "started" line before it is
// drawn and reported with its result after, one JSON line each, into its results file.
int runWorker(const std::vector<gallery::Shot>& shots, const std::vector<std::size_t>& indices, const Options& o,
              const fs::path& worlds, const fs::path& results) {
  std::ofstream out(results, std::ios::trunc);
  gallery::StageOptions stage{o.appDir, o.scale, worlds};
  for (std::size_t i : indices) {
    // Flushed before drawing starts, because a crash loses whatever is still in the stream's
    // buffer, and this line is how the parent learns which shot was being drawn.
    out << platform::toJsonText(Json{{"index", i}, {"started", true}}) << "\n";
    out.flush();
    gallery::ShotResult r = gallery::takeShot(shots[i], stage);
    const std::string name = gallery::imageFileName(shots[i]);
    // A picture that could not be saved turns into a failed shot, so the page does not point to a
    // file that is not there.
    if (r.ok && !writeFile(o.out / "images" / name, r.png.data(), r.png.size())) {
      r.ok = false;
      r.error = "could not write " + (o.out / "images" / name).string();
    }
    Json line{{"index", i},          {"ok", r.ok},
              {"error", r.error},    {"pixelWidth", r.pixelWidth},
              {"pixelHeight", r.pixelHeight}, {"warnings", warningsJson(r.warnings)}};
    out << platform::toJsonText(line) << "\n";
    out.flush();
  }
  // A stream error stays set, so one failed write anywhere in the loop shows here. The parent
  // reports status 1 as results that could not be written.
  return out.good() ? 0 : 1;
}

// Reads a worker's results into `entries`; returns the shot it had started and not
// finished (its process ended while drawing it), if any.
std::optional<std::size_t> readResults(const fs::path& file, std::vector<gallery::PageEntry>& entries,
                                       std::vector<bool>& done, double scale) {
  std::optional<std::size_t> started;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // A worker killed in the middle of a write can leave half a line; it does not parse and is
    // skipped, so its shot still counts as started.
    auto j = platform::parseJson(line);
    if (!j || !j->is_object() || !(*j)["index"].is_number_unsigned()) continue;
    const auto i = (*j)["index"].get<std::size_t>();
    if (i >= entries.size()) continue;
    if (j->contains("started")) {
      started = i;
      continue;
    }
    // A worker draws one shot at a time, so a result line always closes the latest started line.
    started.reset();
    auto& e = entries[i];
    done[i] = true;
    e.result.ok = (*j)["ok"].get<bool>();
    e.result.error = (*j)["error"].get<std::string>();
    e.result.pixelWidth = (*j)["pixelWidth"].get<int>();
    e.result.pixelHeight = (*j)["pixelHeight"].get<int>();
    for (const auto& w : (*j)["warnings"])
      if (auto kind = kindNamed(w["kind"].get<std::string>()))
        e.result.warnings.push_back({*kind, w["view"].get<std::string>(), w["detail"].get<std::string>()});
    if (e.result.ok) e.image = "images/" + gallery::imageFileName(e.shot);
    // Back from pixels to points: 750 pixels at scale 2 are 375 points.
    e.pointWidth = e.result.pixelWidth / scale;
    e.pointHeight = e.result.pixelHeight / scale;
  }
  return started;
}

// Draws every shot in worker processes, `jobs` at a time. A worker that dies (a crash in
// one screen) costs only the shot it was drawing: that one is reported failed and the
// shots it had not reached go to a new round of workers.
bool drawAll(const std::vector<gallery::Shot>& shots, std::vector<gallery::PageEntry>& entries, const Options& o) {
  // One folder for every world of the run, removed at the end with whatever a crashed
  // worker left in it.
  const fs::path worlds = gallery::makeWorldsDir();
  if (worlds.empty()) std::cerr << "screen_gallery: no folder for the screens' worlds\n";
  std::vector<bool> done(shots.size(), false);
  // Indices of the shots still to be drawn; each round replaces it with those a crash left
  // unreached.
  std::vector<std::size_t> left(shots.size());
  for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
  bool fine = true;
  for (int round = 0; !left.empty(); ++round) {
    // No more workers than shots: with 4 jobs and 3 shots left, 3 are started.
    const int workers = std::max(1, std::min<int>(o.jobs, static_cast<int>(left.size())));
    std::vector<std::vector<std::size_t>> parts(static_cast<std::size_t>(workers));
    // Dealt out in turn, so neighbouring shots, often of the same screen, go to different workers:
    // 7 shots over 3 workers give 0,3,6 and 1,4 and 2,5.
    for (std::size_t k = 0; k < left.size(); ++k) parts[k % parts.size()].push_back(left[k]);
    std::vector<pid_t> pids(parts.size(), -1);
    std::vector<fs::path> files(parts.size());
    // fork copies unflushed stream buffers, and a child that flushed its copy would print the
    // parent's text a second time.
    std::cout.flush();
    std::cerr.flush();
    for (std::size_t w = 0; w < parts.size(); ++w) {
      // The round is part of the name, so a later round does not write over an earlier one's
      // results.
      files[w] = o.out / ".work" / ("round-" + std::to_string(round) + "-worker-" + std::to_string(w) + ".jsonl");
      pids[w] = fork();
      // _exit ends the child without running the exit handlers and static destructors it inherited
      // from the parent. The results file is already closed by then, as its stream is local to
      // runWorker.
      if (pids[w] == 0) _exit(runWorker(shots, parts[w], o, worlds, files[w]));
      if (pids[w] < 0) runWorker(shots, parts[w], o, worlds, files[w]);  // no process to spare: draw here
    }
    std::vector<std::size_t> next;
    // The results are read only after the worker has ended, so the file is complete. Waiting in
    // order costs nothing, since the others go on drawing meanwhile. A part drawn in this process
    // has no positive pid and skips the wait.
    for (std::size_t w = 0; w < parts.size(); ++w) {
      std::string ended;
      if (pids[w] > 0) {
        int status = 0;
        if (waitpid(pids[w], &status, 0) != pids[w]) ended = "its process could not be waited for";
        else if (WIFSIGNALED(status)) ended = "its process ended with signal " + std::to_string(WTERMSIG(status));
        else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) ended = "its process could not write its results";
      }
      // Remembered apart from the shots, so a worker that ended badly after reporting all of its
      // shots still makes the exit status 1.
      if (!ended.empty()) fine = false;
      std::optional<std::size_t> crashed = readResults(files[w], entries, done, o.scale);
      if (crashed) {
        // `ok` is false by default, so setting the reason is enough to report the shot as failed.
        entries[*crashed].result.error = (ended.empty() ? std::string("its process ended") : ended) + " while drawing it";
        done[*crashed] = true;
      }
      // After a crash the shots it had not reached get another worker; otherwise a shot
      // left over was never started and would only come back, so it fails here.
      for (std::size_t i : parts[w]) {
        // Say a worker with shots 0, 3 and 6 dies in 3: 0 has its result, 3 was just marked failed
        // and 6 goes to the next round. A shot is passed on only when another of its part was
        // closed as crashed, so every round leaves fewer shots and the loop ends.
        if (done[i]) continue;
        if (crashed) {
          next.push_back(i);
        } else {
          entries[i].result.error = "its worker process ended before drawing it" + (ended.empty() ? "" : ": " + ended);
          done[i] = true;
        }
      }
    }
    // The parts were dealt out in turn, so joining their leftovers mixes the order; this restores
    // it.
    std::sort(next.begin(), next.end());
    left = std::move(next);
  }
  std::error_code ec;
  // Only now, when every worker has been waited for and none can still be using its world.
  if (!worlds.empty()) fs::remove_all(worlds, ec);
  return fine;
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  auto parsed = parse(argc, argv, &error);
  if (!parsed) {
    std::cerr << "screen_gallery: " << error << "\n" << kUsage;
    return 2;
  }
  Options o = *parsed;
  // Answered before the other checks, so it works without an app bundle or scenarios.
  if (o.list) {
    for (const auto& s : gallery::screenCatalogue()) std::cout << s.name << "\t" << s.group << "\t" << s.title << "\n";
    return 0;
  }
  // Misspelt names are refused before anything is deleted or drawn.
  for (const auto& name : o.screens)
    if (!gallery::findScreen(name)) return std::cerr << "screen_gallery: no screen named " << name << " (--list)\n", 2;
  for (const auto& name : o.devices)
    if (!simulator::deviceNamed(name))
      return std::cerr << "screen_gallery: unknown device " << name << " (notched-phone, button-phone, tablet)\n", 2;
  for (const auto& name : o.orientations)
    if (name != "portrait" && name != "landscape")
      return std::cerr << "screen_gallery: unknown orientation " << name << " (portrait, landscape)\n", 2;

  std::vector<std::string> bundled = bundleLanguages(o.appDir);
  if (bundled.empty()) {
    std::cerr << "screen_gallery: no resource bundle with supportedLanguages in " << o.appDir << "\n";
    return 2;
  }
  // Languages keep the bundle's order, whatever the order on the command line.
  std::vector<std::string> languages;
  for (const auto& l : bundled)
    if (keep(o.languages, l)) languages.push_back(l);
  for (const auto& l : o.languages)
    if (!keep(bundled, l)) return std::cerr << "screen_gallery: the bundle has no language " << l << "\n", 2;

  std::vector<gallery::Theme> themes;
  // `error` is still empty after a successful parse, so any text in it below comes from reading
  // the scenarios.
  for (auto& t : scenarioThemes(o.scenarios, &error))
    if (keep(o.themes, t.name)) themes.push_back(std::move(t));
  if (!error.empty()) std::cerr << "screen_gallery: " << error << "\n";
  if (themes.empty()) return std::cerr << "screen_gallery: no theme left (--themes)\n", 2;

  // Every combination that passes the filters: 2 screens, 2 languages, 3 devices, 2 orientations
  // and 2 themes make 48 shots. The list must not change once drawing starts, as workers report by
  // index into it.
  std::vector<gallery::Shot> shots;
  for (const auto& screen : gallery::screenCatalogue()) {
    if (!keep(o.screens, std::string(screen.name))) continue;
    for (const auto& language : languages)
      for (auto device : {simulator::DeviceKind::notchedPhone, simulator::DeviceKind::buttonPhone,
                          simulator::DeviceKind::tablet}) {
        if (!keep(o.devices, std::string(simulator::deviceName(device)))) continue;
        for (bool landscape : {false, true}) {
          if (!keep(o.orientations, gallery::orientationName(landscape))) continue;
          for (const auto& theme : themes) shots.push_back({screen.name, language, device, landscape, theme});
        }
      }
  }

  // The gallery's own files are replaced; anything else in the folder stays.
  std::error_code ec;
  // Removes the last run's pictures, so none stays behind for a screen, language or theme that is
  // no longer drawn.
  fs::remove_all(o.out / "images", ec);
  fs::remove_all(o.out / ".work", ec);
  fs::create_directories(o.out / "images", ec);
  fs::create_directories(o.out / ".work", ec);
  if (ec) return std::cerr << "screen_gallery: cannot create " << o.out << ": " << ec.message() << "\n", 1;

  // One entry per shot at the same index, complete with its shot before drawing, because
  // readResults derives the image name from it.
  std::vector<gallery::PageEntry> entries(shots.size());
  for (std::size_t i = 0; i < shots.size(); ++i) entries[i].shot = shots[i];
  const bool workersFine = drawAll(shots, entries, o);
  fs::remove_all(o.out / ".work", ec);

  gallery::PageInfo info;
  info.languages = languages;
  info.themes = themes;
  info.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::string page = gallery::galleryPage(entries, info);
  Json manifest = Json::array();
  // `warned` counts pictures and `warnings` the warnings themselves: pictures with 0, 2 and 1
  // warnings give 2 and 3.
  std::size_t failed = 0, warned = 0, warnings = 0;
  for (const auto& e : entries) {
    failed += e.result.ok ? 0 : 1;
    warned += e.result.warnings.empty() ? 0 : 1;
    warnings += e.result.warnings.size();
    // Failed shots are listed as well; `error` is null for a picture that was drawn and holds the
    // reason otherwise.
    manifest.push_back({{"screen", e.shot.screen},
                        {"language", e.shot.language},
                        {"device", simulator::deviceName(e.shot.device)},
                        {"orientation", gallery::orientationName(e.shot.landscape)},
                        {"theme", e.shot.theme.name},
                        {"image", e.image},
                        {"error", e.result.ok ? Json() : Json(e.result.error)},
                        {"warnings", warningsJson(e.result.warnings)}});
  }
  const std::string manifestText = manifest.dump(1);
  if (!writeFile(o.out / "index.html", page.data(), page.size()) ||
      !writeFile(o.out / "gallery.json", manifestText.data(), manifestText.size())) {
    std::cerr << "screen_gallery: cannot write the page into " << o.out << "\n";
    return 1;
  }
  // Adding 0.5 before the cast rounds to the nearest second: 12.6 shows as 13 and 12.4 as 12.
  std::cout << "screen_gallery: " << (entries.size() - failed) << " pictures (" << warned << " with " << warnings
            << " warnings, " << failed << " failed) in " << static_cast<int>(info.seconds + 0.5) << " s: "
            << (o.out / "index.html").string() << "\n";
  for (const auto& e : entries)
    if (!e.result.ok) std::cerr << "  not drawn: " << gallery::imageFileName(e.shot) << ": " << e.result.error << "\n";
  // Both are needed: a worker can end badly without leaving a failed shot, and a shot can fail in
  // a worker that ends normally.
  return failed == 0 && workersFine ? 0 : 1;
}
