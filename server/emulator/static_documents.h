#pragma once
// The emulator's static documents: the files of one folder (the agreement texts, pages
// the web screens open), served as they are under GET /static/<name>. Only plain names
// of regular files in that folder are served (no separators, no "..", no hidden files,
// no symbolic links); anything else is answered 404, as is a missing file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace server {

// The path under which the documents are served.
inline constexpr std::string_view kStaticDocumentsPath = "/static/";

struct StaticDocument {
  std::string body;
  std::string contentType;
};

// Whether `name` may name a document: not empty, no "/" or "\", no NUL, does not start
// with "." (so neither "." nor ".." nor hidden files), holds no "..".
bool isPlainDocumentName(std::string_view name);
// The content type of a file name's extension (case-insensitive); text types carry
// charset=utf-8; "application/octet-stream" for an unknown one.
std::string contentTypeFor(std::string_view name);
// The document `name` of `folder`; nullopt when the name is not plain, or the folder has
// no regular file (symbolic links are refused) of that name, or it cannot be read.
std::optional<StaticDocument> readStaticDocument(const std::filesystem::path& folder, std::string_view name);

// Routes GET <kStaticDocumentsPath><name> to readStaticDocument(folder, name).
void installStaticDocumentRoutes(httplib::Server& http, std::filesystem::path folder);

}  // namespace server
