/*
 * Turns script text into a list of steps and runs none of them. GameScript::parse cuts the text
 * into lines, looks up each line's first word in the command table and passes the remainder to
 * parseArgs, which reads it by the argument shape in the table row. A bad argument comes back as a
 * reason text, to which parse adds the line number and the line itself before giving up. The
 * helpers work on views into the caller's text, while the finished steps own copies.
 */
#include "host/engine/game_script.h"

#include <charconv>
#include <cmath>


namespace host {
namespace {

using Kind = GameStep::Kind;

// The shapes an argument list can have, several of them shared between steps. A new shape needs
// its own case in parseArgs: without one, the final return there would accept any arguments.
enum class Args { none, optionalRest, rest, pay, number, event, type, status, broadcast, json, storePay, sheet, buy, webConfirm };

struct Command {
  std::string_view name;
  Kind kind;
  Args args;
};

// A name cannot contain a space, since parse ends the name at the first one. Matching is exact,
// including case.
constexpr Command kCommands[] = {
    {"initialize", Kind::initialize, Args::none},
    {"init-url", Kind::initUrl, Args::none},
    {"login", Kind::login, Args::optionalRest},
    {"logout", Kind::logout, Args::optionalRest},
    {"pay", Kind::pay, Args::pay},
    {"create-role", Kind::createRole, Args::optionalRest},
    {"login-role", Kind::loginRole, Args::optionalRest},
    {"enter-zone", Kind::enterZone, Args::optionalRest},
    {"level-up", Kind::levelUp, Args::optionalRest},
    {"reserve", Kind::reserve, Args::optionalRest},
    {"wait", Kind::wait, Args::number},
    {"wait-for", Kind::waitFor, Args::event},
    {"wait-for-text", Kind::waitForText, Args::rest},
    {"wait-gone", Kind::waitGone, Args::rest},
    {"wait-for-broadcast", Kind::waitForBroadcast, Args::broadcast},
    {"watch-windows", Kind::watchWindows, Args::none},
    {"timeout", Kind::timeout, Args::number},
    {"tap", Kind::tap, Args::rest},
    {"type", Kind::type, Args::type},
    {"screenshot", Kind::screenshot, Args::rest},
    {"open-url", Kind::openUrl, Args::rest},
    {"background", Kind::background, Args::none},
    {"foreground", Kind::foreground, Args::none},
    {"orientations", Kind::orientations, Args::none},
    {"texts", Kind::texts, Args::none},
    {"quit", Kind::quit, Args::status},
    {"store-knobs", Kind::storeKnobs, Args::json},
    {"store-pay", Kind::storePay, Args::storePay},
    {"store-sheet", Kind::storeSheet, Args::sheet},
    {"buy", Kind::buy, Args::buy},
    {"choose-channel", Kind::chooseChannel, Args::rest},
    {"web-confirm", Kind::webConfirm, Args::webConfirm},
    {"web-pay", Kind::webPay, Args::none},
    {"wait-store-empty", Kind::waitStoreEmpty, Args::none},
};

// The carriage return counts as space so that files with CRLF line ends parse: "login\r" is
// trimmed to "login". The newline is absent because parse has already split on it.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the first word of `rest` (a "quoted" one may hold spaces; \" and \\ escape inside
// quotes). False when the quotes do not close.
bool takeToken(std::string_view& rest, std::string& token) {
  rest = trim(rest);
  token.clear();
  // An empty token with true means that nothing was left, or that the word was a quoted "".
  // Callers that need a value test for an empty token themselves.
  if (rest.empty()) return true;
  if (rest.front() != '"') {
    std::size_t end = 0;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    token.assign(rest.substr(0, end));
    rest.remove_prefix(end);
    return true;
  }
  for (std::size_t i = 1; i < rest.size(); ++i) {
    char c = rest[i];
    // A backslash before any other character is kept as it is, so "a\b" in quotes stays three
    // characters long.
    if (c == '\\' && i + 1 < rest.size() && (rest[i + 1] == '"' || rest[i + 1] == '\\')) {
      token.push_back(rest[++i]);
    } else if (c == '"') {
      // What follows the closing quote stays in `rest`, even without a space between: "a"b gives
      // a, then b.
      rest.remove_prefix(i + 1);
      return true;
    } else {
      token.push_back(c);
    }
  }
  return false;
}

// The rest of the line as one text: unquoted when the whole of it is one quoted word.
bool restText(std::string_view rest, std::string& out) {
  rest = trim(rest);
  if (!rest.empty() && rest.front() == '"') {
    std::string_view copy = rest;
    std::string token;
    // Works on a copy so that `rest` is intact if the quoted word is not the whole text. "Buy now"
    // loses its quotes, but "a" or "b" keeps all of them, and so does a text with an unclosed
    // quote.
    if (takeToken(copy, token) && trim(copy).empty()) {
      out = std::move(token);
      return true;
    }
  }
  out.assign(rest);
  return true;
}

bool parseNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // The whole text must be used up, so "2s" is refused. from_chars also accepts "inf" and "nan",
  // which the last test keeps out.
  return ec == std::errc() && ptr == end && std::isfinite(out);
}

bool parseInt(std::string_view text, int& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  // A number too large for int, such as 99999999999, sets the error code and is refused rather
  // than wrapped.
  return ec == std::errc() && ptr == end;
}

// Fills the step from the arguments; answers an error text, empty when fine.
std::string parseArgs(const Command& command, std::string_view rest, GameStep& step) {
  std::string token;
  switch (command.args) {
    case Args::none:
      return trim(rest).empty() ? "" : "takes no arguments";
    case Args::optionalRest:
      restText(rest, step.text);
      return "";
    case Args::rest:
      restText(rest, step.text);
      // Tested after unquoting, so `tap ""` is refused just like a bare `tap`.
      return step.text.empty() ? "needs an argument" : "";
    case Args::number:
      if (!takeToken(rest, token) || !trim(rest).empty()) return "takes one number";
      // A bare `wait` gets this far with an empty token, which parseNumber refuses.
      if (!parseNumber(token, step.number) || step.number < 0) return "needs a number of seconds, not '" + token + "'";
      // `wait 0` is fine, but a limit of 0 is not.
      if (command.kind == Kind::timeout && step.number == 0) return "needs a limit above 0";
      return "";
    case Args::event:
      if (!takeToken(rest, token) || !trim(rest).empty()) return "takes one event name";
      if (token != "initialized" && token != "login" && token != "logout")
        return "waits for initialized, login or logout, not '" + token + "'";
      step.text = token;
      return "";
    case Args::type:
      if (!takeToken(rest, step.target)) return "has an unclosed quote";
      if (step.target.empty()) return "needs a field and a text";
      // Only the field is unquoted. Quotes in the text are kept, so `type "Full name" "Ann"`
      // stores "Ann" with its quotes.
      step.text.assign(trim(rest));
      return "";
    case Args::broadcast:
      if (!takeToken(rest, step.target)) return "has an unclosed quote";
      if (step.target.empty()) return "needs a broadcast name";
      step.text.assign(trim(rest));
      // The value is parsed only to check it, and the step keeps the text. Quotes must survive
      // here, because a JSON string such as "x" is not valid without them.
      if (!step.text.empty() && !parseScriptValue(step.text)) return "needs a JSON value, not '" + step.text + "'";
      return "";
    case Args::status:
      if (!takeToken(rest, token) || !trim(rest).empty()) return "takes one exit status";
      // A bare `quit` keeps the step's default status, 0.
      if (token.empty()) return "";
      if (!parseInt(token, step.status) || step.status < 0 || step.status > 255)
        return "needs an exit status from 0 to 255, not '" + token + "'";
      return "";
    case Args::json: {
      step.text.assign(trim(rest));
      std::optional<platform::Json> value = parseScriptValue(step.text);
      // Unlike the broadcast value, this must be an object: `[1]` is refused, and so is an empty
      // argument.
      return value && value->is_object() ? "" : "needs a JSON object, not '" + step.text + "'";
    }
    case Args::storePay:
      if (!takeToken(rest, step.productId)) return "has an unclosed quote";
      if (step.productId.empty()) return "needs a product id";
      restText(rest, step.text);
      return "";
    case Args::sheet:
      if (!takeToken(rest, token) || !trim(rest).empty() || (token != "buy" && token != "cancel"))
        return "answers buy or cancel, not '" + token + "'";
      step.text = token;
      return "";
    case Args::buy: {
      if (!takeToken(rest, step.productId)) return "has an unclosed quote";
      if (step.productId.empty()) return "needs a product id";
      step.text.assign(trim(rest));
      // The object is optional; an empty text means none was given.
      if (step.text.empty()) return "";
      std::optional<platform::Json> value = parseScriptValue(step.text);
      return value && value->is_object() ? "" : "needs a JSON object after the product, not '" + step.text + "'";
    }
    case Args::webConfirm:
      if (!takeToken(rest, token) || !trim(rest).empty() || (token != "paid" && token != "not-paid"))
        return "answers paid or not-paid, not '" + token + "'";
      step.text = token;
      return "";
    case Args::pay:
      if (!takeToken(rest, step.orderId) || !takeToken(rest, step.productId) || !takeToken(rest, token))
        return "has an unclosed quote";
      // Testing the amount alone catches any missing word, since takeToken gives an empty token at
      // the end of the line. `pay o1 p1` fills the order and the product and leaves this one
      // empty.
      if (token.empty()) return "needs an order id, a product id and an amount";
      if (!parseNumber(token, step.number)) return "needs an amount, not '" + token + "'";
      step.text.assign(trim(rest));
      return "";
  }
  return "";
}

}  // namespace

std::optional<platform::Json> parseScriptValue(std::string_view text) {
  // The strict parser takes only objects and arrays at the top: wrap the value in one.
  std::optional<platform::Json> list = platform::parseJson("[" + std::string(text) + "]");
  // An empty text becomes [] with size 0 and `1,2` becomes an array of size 2, so both are
  // refused; `7` gives one element, 7.
  if (!list || list->size() != 1) return std::nullopt;
  return (*list)[0];
}

std::optional<GameScript> GameScript::parse(std::string_view text, std::string* error, int firstLine) {
  GameScript script;
  // Starts one below because the loop counts up before it uses the number.
  int lineNumber = firstLine - 1;
  for (bool more = true; more;) {
    std::size_t end = text.find('\n');
    // On the last line `end` is npos, and substr then takes all that is left. An empty text makes
    // one pass over an empty line and gives an empty script, not an error.
    std::string_view line = text.substr(0, end);
    more = end != std::string_view::npos;
    if (more) text.remove_prefix(end + 1);
    // Counted before blank and comment lines are skipped, so that messages match the line numbers
    // an editor shows.
    ++lineNumber;
    std::string_view body = trim(line);
    // A # opens a comment only at the start of a line: `login # x` passes "# x" as the argument.
    if (body.empty() || body.front() == '#') continue;

    std::size_t nameEnd = 0;
    while (nameEnd < body.size() && !isSpace(body[nameEnd])) ++nameEnd;
    std::string_view name = body.substr(0, nameEnd);
    const Command* command = nullptr;
    for (const auto& c : kCommands)
      if (c.name == name) command = &c;
    auto fail = [&](const std::string& reason) -> std::optional<GameScript> {
      if (error) *error = "line " + std::to_string(lineNumber) + ": " + reason + " (" + std::string(body) + ")";
      return std::nullopt;
    };
    if (!command) return fail("unknown step '" + std::string(name) + "'");

    GameStep step;
    step.kind = command->kind;
    // Copied because `body` points into the caller's text, which the step may outlive.
    step.source.assign(body);
    step.line = lineNumber;
    if (std::string reason = parseArgs(*command, body.substr(nameEnd), step); !reason.empty())
      return fail(std::string(command->name) + " " + reason);
    script.steps.push_back(std::move(step));
  }
  return script;
}

void GameScript::append(GameScript other) {
  // Line numbers are not adjusted, so the other part must have been parsed with a `firstLine` that
  // continues this one's count.
  for (auto& step : other.steps) steps.push_back(std::move(step));
}

}  // namespace host
