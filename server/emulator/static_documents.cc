/*
 * Serves the files of one folder over HTTP GET. The route takes the rest of the path as a name,
 * readStaticDocument checks the name and the file before reading it, and contentTypeFor picks the
 * type from the extension. Each refusal is a nullopt, so a bad name, a link and a missing file
 * give the client the same 404. Files are read anew for each request, so an edit shows at the next
 * one.
 */
#include "server/emulator/static_documents.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

namespace server {
namespace {

constexpr const char* kUnknownType = "application/octet-stream";

// The parameter is unsigned char because std::tolower is undefined for negative values, which the
// bytes of non-ASCII names can be.
std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

}  // namespace

bool isPlainDocumentName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  // The length 3 is needed: without it the set would end at its NUL and names holding one would
  // pass.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::string contentTypeFor(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {"txt", "text/plain; charset=utf-8"},
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"pdf", "application/pdf"},
  }};
  // Only the part after the last dot counts: "archive.tar.gz" is looked up as "gz", which is not
  // in the table.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return kUnknownType;
  std::string extension = lowered(name.substr(dot + 1));
  for (const auto& [ext, type] : kTypes)
    if (ext == extension) return std::string(type);
  return kUnknownType;
}

std::optional<StaticDocument> readStaticDocument(const std::filesystem::path& folder, std::string_view name) {
  // An empty folder has to be refused, since joining it with a name would give a path relative to
  // the working directory.
  if (folder.empty() || !isPlainDocumentName(name)) return std::nullopt;
  std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  std::error_code ec;
  // symlink_status: a link is not followed, so it cannot lead out of the folder.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) || ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream body;
  body << in.rdbuf();
  // An empty file sets the fail bit of `body`, not of `in`, so it is still served, with an empty
  // body.
  if (in.bad()) return std::nullopt;
  return StaticDocument{body.str(), contentTypeFor(name)};
}

void installStaticDocumentRoutes(httplib::Server& http, std::filesystem::path folder) {
  // The group also matches slashes and nothing at all, so "/static/a/b.txt" and "/static/" reach
  // the handler and are refused by the name check.
  const std::string pattern = std::string(kStaticDocumentsPath) + "(.*)";
  http.Get(pattern, [folder = std::move(folder)](const httplib::Request& req, httplib::Response& res) {
    // The path arrives percent-decoded: an encoded "/" or ".." is refused like a plain one.
    std::string name = req.matches.size() > 1 ? std::string(req.matches[1]) : std::string();
    std::optional<StaticDocument> document = readStaticDocument(folder, name);
    if (!document) {
      res.status = 404;
      res.set_content("Not found", "text/plain; charset=utf-8");
      return;
    }
    res.status = 200;
    res.set_content(std::move(document->body), document->contentType.c_str());
  });
}

}  // namespace server
